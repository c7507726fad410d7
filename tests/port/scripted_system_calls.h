#pragma once
// System calls for the port tests: the real ones, except for what a test scripts —
// modem lines a pseudo-terminal lacks, interrupted calls, a device that fails its reads,
// the driver settings and output queue of a USB adapter — and a journal of the calls made
// on the device, in order, for the tests of what hardware would see.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "port/system_calls.h"

namespace chipfeed::port::test {

class TScriptedSystemCalls : public TSystemCalls {
 public:
  // When set, the modem-line ioctls act on ModemBits (TIOCM_* bits) instead of the device.
  std::atomic<bool> ScriptModemLines{false};
  std::atomic<int> ModemBits{0};
  // When not 0, TIOCMBIS and TIOCMBIC fail with this errno.
  std::atomic<int> ModemChangeError{0};
  // The next n calls of each kind fail with EINTR before reaching the device.
  std::atomic<int> ReadInterruptions{0};
  std::atomic<int> WriteInterruptions{0};
  std::atomic<int> IoctlInterruptions{0};
  // Reads fail with EIO, as on an unplugged USB adapter.
  std::atomic<bool> ReadsFailWithEio{false};
  // When not 0, opening fails with this errno.
  std::atomic<int> OpenError{0};

  // A driver that answers TIOCGSERIAL with SerialFlags; with SerialSetError, TIOCSSERIAL
  // fails with that errno.
  std::atomic<bool> ScriptSerialInfo{false};
  std::atomic<int> SerialFlags{0};
  std::atomic<int> SerialSetError{0};

  // When set, TIOCOUTQ answers the next value of OutputQueue at each call (the last one
  // for good) instead of asking the device.
  std::atomic<bool> ScriptOutputQueue{false};

  void SetOutputQueue(std::vector<int> values);
  // What was done to the device, one word per call: "write", "outq", "tcdrain", "flush-out",
  // "set-attributes", "low-latency-on", "low-latency-off", "release-exclusive", "close".
  std::vector<std::string> Journal() const;

  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t Write(int fd, const void* data, std::size_t size) override;
  int Ioctl(int fd, unsigned long request, int* arg) override;
  int TcSetAttr(int fd, int when, const termios* settings) override;
  int TcFlush(int fd, int queue) override;
  int TcDrain(int fd) override;
  int SerialInfo(int fd, unsigned long request, serial_struct* info) override;

 private:
  static bool TakeOne(std::atomic<int>& counter);
  void Note(int fd, std::string word);

  mutable std::mutex m_lock;
  std::set<int> m_devices;
  std::vector<std::string> m_journal;
  std::vector<int> m_outputQueue;
  std::size_t m_nextQueue = 0;
};

}  // namespace chipfeed::port::test
