/*
 * Turns a baud number into a termios speed constant and puts a terminal file descriptor into raw
 * 8N1 mode, setting a speed only when one is given. Failures of the system calls become
 * std::system_error carrying errno.
 */
#include "tools/target/terminal_mode.h"

#include "tools/target/posix_call.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace chipfeed::target {

namespace {

// The rates the target accepts. SpeedFromBaud searches them in order, so a rate not listed here,
// such as 300, yields nothing.
constexpr std::array kSpeeds{
    std::pair<unsigned, speed_t>{1200, B1200},     std::pair<unsigned, speed_t>{2400, B2400},
    std::pair<unsigned, speed_t>{4800, B4800},     std::pair<unsigned, speed_t>{9600, B9600},
    std::pair<unsigned, speed_t>{19200, B19200},   std::pair<unsigned, speed_t>{38400, B38400},
    std::pair<unsigned, speed_t>{57600, B57600},   std::pair<unsigned, speed_t>{115200, B115200},
    std::pair<unsigned, speed_t>{230400, B230400},
};

// Reads errno when it is called, so it must follow the failing call directly.
[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

std::optional<speed_t> SpeedFromBaud(unsigned baud) {
  for (const auto& [rate, constant] : kSpeeds) {
    if (rate == baud) {
      return constant;
    }
  }
  return std::nullopt;
}

void SetRawMode(int fd, std::optional<speed_t> speed) {
  termios mode{};
  // The current settings are read first so that fields not touched below keep their values.
  if (RetryOnEintr([&] { return ::tcgetattr(fd, &mode); }) != 0) {
    ThrowErrno("cannot read the terminal settings");
  }
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  // CRTSCTS is not POSIX, hence the guard. Hardware flow control is cleared wherever the platform
  // defines it.
  mode.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  mode.c_cflag |= CS8 | CREAD | CLOCAL;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (speed && (::cfsetispeed(&mode, *speed) != 0 || ::cfsetospeed(&mode, *speed) != 0)) {
    ThrowErrno("cannot set the line speed");
  }
  if (RetryOnEintr([&] { return ::tcsetattr(fd, TCSANOW, &mode); }) != 0) {
    ThrowErrno("cannot put the terminal into raw mode");
  }
}

}  // namespace chipfeed::target
