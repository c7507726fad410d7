#include "serial_device.h"

#include "posix_call.h"
#include "terminal_mode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace chipfeed::target {

SerialDevice::SerialDevice(std::string path, unsigned baud) : m_path(std::move(path)) {
  const auto speed = speed_from_baud(baud);
  if (!speed) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "unsupported baud rate");
  }
  m_fd.reset(retry_on_eintr([&] { return ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
  if (!m_fd.valid()) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + m_path);
  }
  if (::isatty(m_fd.get()) == 0) {
    throw std::system_error(std::make_error_code(std::errc::inappropriate_io_control_operation),
                            m_path + " is not a terminal device");
  }
  set_raw_mode(m_fd.get(), speed);
}

bool SerialDevice::finish_output() noexcept {
  // Without flow control this takes as long as a few bytes need on the wire.
  retry_on_eintr([&] { return ::tcdrain(m_fd.get()); });
  return false;
}

}  // namespace chipfeed::target
