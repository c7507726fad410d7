#pragma once
// What the tests of the container reader share: a folder for the executables they write.

#include "bound/extract_from_exe.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace chipfeed::bound::test {

class ContainerTest : public ::testing::Test {
 protected:
  static inline const Bytes kExecutable = ToBytes(
      "\x7f"
      "ELF pretend executable body");

  std::string WriteExecutable(const Bytes& bytes, const std::string& name = "program") {
    const auto path = m_dir / name;
    WriteFile(path, bytes);
    return path.string();
  }

  TExtractFromEXE Reader(const Bytes& bytes) {
    TExtractFromEXE reader;
    reader.SetSourcePath(WriteExecutable(bytes));
    return reader;
  }

  TTempDir m_dir;
};

}  // namespace chipfeed::bound::test
