#pragma once

#include "tests/tools/scoped_fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chipfeed::target::test {

// The sender's end of the line, as a test drives it by hand: the path the target printed,
// opened raw. Every read has a deadline.
class TSenderLine {
 public:
  // Throws std::runtime_error when the path cannot be opened.
  explicit TSenderLine(const std::string& path);

  // Takes an already open terminal (for instance the master of a test's own pty).
  explicit TSenderLine(TScopedFd fd);

  // True when every byte was written within the generous wait.
  bool Send(std::span<const std::uint8_t> bytes);
  bool SendByte(std::uint8_t byte);
  std::optional<std::uint8_t> ReadByte(std::chrono::milliseconds timeout);
  // Reads count bytes, each within the timeout; fewer when one does not come.
  std::vector<std::uint8_t> ReadBytes(std::size_t count, std::chrono::milliseconds timeout);
  // True when a byte is there to be read at this moment.
  bool HasPending() const;
  void Close() { m_fd.Reset(); }
  int Fd() const noexcept { return m_fd.Get(); }

 private:
  TScopedFd m_fd;
};

}  // namespace chipfeed::target::test
