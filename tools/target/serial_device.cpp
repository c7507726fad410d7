/*
 * Opens a terminal device for the target's line and sets it raw at the requested speed. An
 * unsupported baud rate is rejected before the device is opened, and a path that is not a terminal
 * is refused after it is opened.
 */
#include "tools/target/serial_device.h"

#include "tools/target/posix_call.h"
#include "tools/target/terminal_mode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace chipfeed::target {

TSerialDevice::TSerialDevice(std::string path, unsigned baud) : m_path(std::move(path)) {
  const auto speed = SpeedFromBaud(baud);
  if (!speed) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "unsupported baud rate");
  }
  // O_NONBLOCK gives the non-blocking descriptor that TLineEndpoint::Fd promises.
  m_fd.Reset(RetryOnEintr([&] { return ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!m_fd.Valid()) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + m_path);
  }
  if (::isatty(m_fd.Get()) == 0) {
    throw std::system_error(std::make_error_code(std::errc::inappropriate_io_control_operation),
                            m_path + " is not a terminal device");
  }
  SetRawMode(m_fd.Get(), speed);
}

bool TSerialDevice::FinishOutput() noexcept {
  // Without flow control this takes as long as a few bytes need on the wire.
  RetryOnEintr([&] { return ::tcdrain(m_fd.Get()); });
  return false;
}

}  // namespace chipfeed::target
