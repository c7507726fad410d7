#pragma once
// The operating-system calls the port makes, behind one seam. The port holds a shared
// instance; tests hand it a derived class that injects failures (interrupted calls, lost
// devices) or scripts modem lines that a pseudo-terminal does not have. Each call has the
// system call's own contract: a negative result with errno set on failure.

#include <linux/serial.h>
#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <memory>

namespace chipfeed::port {

class TSystemCalls {
 public:
  virtual ~TSystemCalls() = default;

  virtual int Open(const char* path, int flags);
  virtual int Close(int fd);
  virtual ssize_t Read(int fd, void* buffer, std::size_t size);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs);
  // An ioctl whose argument is an int or absent (`arg` null): modem lines, exclusive use.
  virtual int Ioctl(int fd, unsigned long request, int* arg);
  virtual int Flock(int fd, int operation);
  virtual int TcGetAttr(int fd, termios* settings);
  virtual int TcSetAttr(int fd, int when, const termios* settings);
  virtual int TcFlush(int fd, int queue);
  virtual int TcDrain(int fd);
  // TIOCGSERIAL and TIOCSSERIAL: the driver's settings, among them its low-latency flag.
  virtual int SerialInfo(int fd, unsigned long request, serial_struct* info);
  virtual int EventFd(unsigned initialValue, int flags);
};

// The plain system calls, shared by every port that is not given others.
std::shared_ptr<TSystemCalls> PosixSystemCalls();

}  // namespace chipfeed::port
