#pragma once
// System calls for the port tests: the real ones, except for what a test scripts —
// modem lines a pseudo-terminal lacks, interrupted calls, a device that fails its reads.

#include <atomic>

#include "port/system_calls.h"

namespace chipfeed::port::test {

class TScriptedSystemCalls : public TSystemCalls {
 public:
  // When set, the modem-line ioctls act on ModemBits (TIOCM_* bits) instead of the device.
  std::atomic<bool> ScriptModemLines{false};
  std::atomic<int> ModemBits{0};
  // The next n calls of each kind fail with EINTR before reaching the device.
  std::atomic<int> ReadInterruptions{0};
  std::atomic<int> WriteInterruptions{0};
  std::atomic<int> IoctlInterruptions{0};
  // Reads fail with EIO, as on an unplugged USB adapter.
  std::atomic<bool> ReadsFailWithEio{false};

  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t Write(int fd, const void* data, std::size_t size) override;
  int Ioctl(int fd, unsigned long request, int* arg) override;

 private:
  static bool TakeOne(std::atomic<int>& counter);
};

}  // namespace chipfeed::port::test
