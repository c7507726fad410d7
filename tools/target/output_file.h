#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace chipfeed::target {

// Writes a received file whole or not at all: the bytes go to a temporary file beside the
// destination, which is flushed to disk and then renamed over it, so a reader never sees a
// partly written file and a failure leaves the destination as it was.
class TOutputFile {
 public:
  explicit TOutputFile(std::string path);

  // Returns an empty text on success, else what went wrong.
  std::string WriteWhole(std::span<const std::uint8_t> data) const;

  const std::string& Path() const noexcept { return m_path; }

 private:
  std::string m_path;
};

}  // namespace chipfeed::target
