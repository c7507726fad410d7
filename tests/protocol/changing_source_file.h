#pragma once
// A source file that lets a test act on the file between the reads of Open, as another
// program could, or make the file end early.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "protocol/source_file.h"

namespace chipfeed::protocol::testing {

class TChangingSourceFile : public TSourceFile {
 public:
  std::function<void()> BeforeFirstRead;
  std::int64_t EndsAt = -1;  // the reads find the end of the file here; -1: where it is

 protected:
  TReadResult ReadImage(TOpenFile& file, void* buffer, std::size_t count, std::int64_t offset) override {
    if (BeforeFirstRead) std::exchange(BeforeFirstRead, nullptr)();
    if (EndsAt >= 0) {
      if (offset >= EndsAt) return {0, 0};
      count = std::min<std::size_t>(count, static_cast<std::size_t>(EndsAt - offset));
    }
    return TSourceFile::ReadImage(file, buffer, count, offset);
  }
};

}  // namespace chipfeed::protocol::testing
