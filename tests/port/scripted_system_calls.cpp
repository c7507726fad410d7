#include "scripted_system_calls.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace chipfeed::port::test {

bool TScriptedSystemCalls::TakeOne(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

ssize_t TScriptedSystemCalls::Read(int fd, void* buffer, std::size_t size) {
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
  return TSystemCalls::Write(fd, data, size);
}

int TScriptedSystemCalls::Ioctl(int fd, unsigned long request, int* arg) {
  if (TakeOne(IoctlInterruptions)) {
    errno = EINTR;
    return -1;
  }
  if (ScriptModemLines && (request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC)) {
    if (request == TIOCMGET) *arg = ModemBits;
    if (request == TIOCMBIS) ModemBits |= *arg;
    if (request == TIOCMBIC) ModemBits &= ~*arg;
    return 0;
  }
  return TSystemCalls::Ioctl(fd, request, arg);
}

}  // namespace chipfeed::port::test
