/*
 * Overrides the system-call layer for tests. Each call first consults the public atomic switches,
 * failing with a scripted errno or answering from scripted state, and otherwise forwards to
 * TSystemCalls. Open records each descriptor it returns and Close forgets it. Note journals a word
 * only for descriptors in that set, so calls on other descriptors stay out of the journal. The
 * device set, the journal and the output-queue script are guarded by m_lock.
 */
#include "tests/port/scripted_system_calls.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

namespace chipfeed::port::test {

// Decrements only while the counter is above zero, retrying the compare-and-swap when another
// thread changed it; e.g. with 2 left, two calls return true and the third false.
bool TScriptedSystemCalls::TakeOne(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

void TScriptedSystemCalls::SetOutputQueue(std::vector<int> values) {
  std::lock_guard lock(m_lock);
  m_outputQueue = std::move(values);
  // Starting again at the first value lets a test script a new sequence while the port runs.
  m_nextQueue = 0;
  ScriptOutputQueue = true;
}

std::vector<std::string> TScriptedSystemCalls::Journal() const {
  std::lock_guard lock(m_lock);
  return m_journal;
}

void TScriptedSystemCalls::Note(int fd, std::string word) {
  std::lock_guard lock(m_lock);
  if (m_devices.contains(fd)) m_journal.push_back(std::move(word));
}

int TScriptedSystemCalls::Open(const char* path, int flags) {
  // A scripted error fails before the device is touched, so no descriptor is recorded.
  if (const int error = OpenError; error != 0) {
    errno = error;
    return -1;
  }
  const int fd = TSystemCalls::Open(path, flags);
  if (fd >= 0) {
    std::lock_guard lock(m_lock);
    m_devices.insert(fd);
  }
  return fd;
}

int TScriptedSystemCalls::Close(int fd) {
  // The close is noted before the descriptor leaves the set, since Note ignores unknown
  // descriptors.
  Note(fd, "close");
  {
    std::lock_guard lock(m_lock);
    m_devices.erase(fd);
  }
  return TSystemCalls::Close(fd);
}

ssize_t TScriptedSystemCalls::Read(int fd, void* buffer, std::size_t size) {
  // Interruptions are used up before the EIO switch is consulted, so a test can make the retries
  // come first.
  if (TakeOne(ReadInterruptions)) {
    errno = EINTR;
    return -1;
  }
  if (ReadsFailWithEio) {
    errno = EIO;
    return -1;
  }
  return TSystemCalls::Read(fd, buffer, size);
}

ssize_t TScriptedSystemCalls::Write(int fd, const void* data, std::size_t size) {
  if (TakeOne(WriteInterruptions)) {
    errno = EINTR;
    return -1;
  }
  // Only writes that reach the device are journaled; interrupted ones are not.
  Note(fd, "write");
  return TSystemCalls::Write(fd, data, size);
}

int TScriptedSystemCalls::Ioctl(int fd, unsigned long request, int* arg) {
  if (TakeOne(IoctlInterruptions)) {
    errno = EINTR;
    return -1;
  }
  // Only setting and clearing lines count as changes, so TIOCMGET is never failed by
  // ModemChangeError.
  const bool change = request == TIOCMBIS || request == TIOCMBIC;
  if (change && ModemChangeError != 0) {
    errno = ModemChangeError;
    return -1;
  }
  // TIOCMBIS sets and TIOCMBIC clears the given bits in ModemBits; e.g. setting 0x6 and then
  // clearing 0x2 leaves 0x4.
  if (ScriptModemLines && (request == TIOCMGET || change)) {
    if (request == TIOCMGET) *arg = ModemBits;
    if (request == TIOCMBIS) ModemBits |= *arg;
    if (request == TIOCMBIC) ModemBits &= ~*arg;
    return 0;
  }
  if (request == TIOCOUTQ) {
    Note(fd, "outq");
    if (ScriptOutputQueue) {
      // Past the last value the index is clamped, so the last value repeats; e.g. {300, 0} answers
      // 300 and then 0 on every later call. An empty script answers 0.
      std::lock_guard lock(m_lock);
      *arg = m_outputQueue.empty() ? 0 : m_outputQueue[std::min(m_nextQueue, m_outputQueue.size() - 1)];
      ++m_nextQueue;
      return 0;
    }
  }
  // Of the requests that reach the device, only the release of exclusive use is journaled.
  if (request == TIOCNXCL) Note(fd, "release-exclusive");
  return TSystemCalls::Ioctl(fd, request, arg);
}

int TScriptedSystemCalls::TcSetAttr(int fd, int when, const termios* settings) {
  Note(fd, "set-attributes");
  return TSystemCalls::TcSetAttr(fd, when, settings);
}

int TScriptedSystemCalls::TcFlush(int fd, int queue) {
  if (queue == TCOFLUSH) Note(fd, "flush-out");
  return TSystemCalls::TcFlush(fd, queue);
}

int TScriptedSystemCalls::TcDrain(int fd) {
  Note(fd, "tcdrain");
  return TSystemCalls::TcDrain(fd);
}

int TScriptedSystemCalls::SerialInfo(int fd, unsigned long request, serial_struct* info) {
  // TIOCGSERIAL gets a zeroed struct holding just the scripted flags. Any other request is taken
  // as a set: it fails with SerialSetError when that is set, and otherwise is journaled by its
  // low-latency bit and stored as the new flags.
  if (!ScriptSerialInfo) return TSystemCalls::SerialInfo(fd, request, info);
  if (request == TIOCGSERIAL) {
    *info = serial_struct{};
    info->flags = SerialFlags;
    return 0;
  }
  if (const int error = SerialSetError; error != 0) {
    errno = error;
    return -1;
  }
  Note(fd, (info->flags & ASYNC_LOW_LATENCY) != 0 ? "low-latency-on" : "low-latency-off");
  SerialFlags = info->flags;
  return 0;
}

}  // namespace chipfeed::port::test
