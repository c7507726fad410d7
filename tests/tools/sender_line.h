#pragma once

#include "scoped_fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chipfeed::target::test {

// The sender's end of the line, as a test drives it by hand: the path the target printed,
// opened raw. Every read has a deadline.
class SenderLine {
 public:
  // Throws std::runtime_error when the path cannot be opened.
  explicit SenderLine(const std::string& path);

  // Takes an already open terminal (for instance the master of a test's own pty).
  explicit SenderLine(ScopedFd fd);

  // True when every byte was written within the generous wait.
  bool send(std::span<const std::uint8_t> bytes);
  bool send_byte(std::uint8_t byte);
  std::optional<std::uint8_t> read_byte(std::chrono::milliseconds timeout);
  // Reads count bytes, each within the timeout; fewer when one does not come.
  std::vector<std::uint8_t> read_bytes(std::size_t count, std::chrono::milliseconds timeout);
  // True when a byte is there to be read at this moment.
  bool has_pending() const;
  void close() { m_fd.reset(); }
  int fd() const noexcept { return m_fd.get(); }

 private:
  ScopedFd m_fd;
};

}  // namespace chipfeed::target::test
