/*
 * Forwards each system call to the POSIX function of the same purpose and returns its result
 * unchanged, with errno as that function left it; PosixSystemCalls hands out one shared instance.
 */
#include "port/system_calls.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace chipfeed::port {

int TSystemCalls::Open(const char* path, int flags) { return ::open(path, flags); }

int TSystemCalls::Close(int fd) { return ::close(fd); }

ssize_t TSystemCalls::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t TSystemCalls::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

int TSystemCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

int TSystemCalls::Ioctl(int fd, unsigned long request, int* arg) {
  // A null argument selects the two-argument ioctl, as requests such as TIOCEXCL and TIOCNXCL take
  // none.
  return arg != nullptr ? ::ioctl(fd, request, arg) : ::ioctl(fd, request);
}

int TSystemCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }

int TSystemCalls::TcGetAttr(int fd, termios* settings) { return ::tcgetattr(fd, settings); }

int TSystemCalls::TcSetAttr(int fd, int when, const termios* settings) { return ::tcsetattr(fd, when, settings); }

int TSystemCalls::TcFlush(int fd, int queue) { return ::tcflush(fd, queue); }

int TSystemCalls::TcDrain(int fd) { return ::tcdrain(fd); }

int TSystemCalls::SerialInfo(int fd, unsigned long request, serial_struct* info) { return ::ioctl(fd, request, info); }

int TSystemCalls::EventFd(unsigned initialValue, int flags) { return ::eventfd(initialValue, flags); }

std::shared_ptr<TSystemCalls> PosixSystemCalls() {
  // A function-local static is built once, on the first call, and every caller shares it.
  static const auto calls = std::make_shared<TSystemCalls>();
  return calls;
}

}  // namespace chipfeed::port
