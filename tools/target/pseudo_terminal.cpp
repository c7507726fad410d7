#include "pseudo_terminal.h"

#include "posix_call.h"
#include "terminal_mode.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace chipfeed::target {

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void add_descriptor_flags(int fd, int fd_flags, int status_flags) {
  const int current_fd_flags = ::fcntl(fd, F_GETFD);
  const int current_status = ::fcntl(fd, F_GETFL);
  if (current_fd_flags < 0 || current_status < 0 || ::fcntl(fd, F_SETFD, current_fd_flags | fd_flags) < 0 ||
      ::fcntl(fd, F_SETFL, current_status | status_flags) < 0) {
    throw_errno("cannot set the descriptor flags of the pseudo-terminal");
  }
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  m_master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
  if (!m_master.valid()) {
    throw_errno("cannot create a pseudo-terminal");
  }
  add_descriptor_flags(m_master.get(), FD_CLOEXEC, O_NONBLOCK);
  if (::grantpt(m_master.get()) != 0 || ::unlockpt(m_master.get()) != 0) {
    throw_errno("cannot unlock the pseudo-terminal");
  }
  const char* name = ::ptsname(m_master.get());
  if (name == nullptr) {
    throw_errno("cannot name the pseudo-terminal");
  }
  m_slave_path = name;
  m_slave.reset(retry_on_eintr([&] { return ::open(m_slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }));
  if (!m_slave.valid()) {
    throw_errno("cannot open the pseudo-terminal slave");
  }
  set_raw_mode(m_slave.get(), std::nullopt);
  set_raw_mode(m_master.get(), std::nullopt);
}

bool PseudoTerminal::finish_output() noexcept {
  m_slave.reset();
  return true;
}

}  // namespace chipfeed::target
