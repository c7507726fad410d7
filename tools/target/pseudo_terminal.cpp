/*
 * Creates the pseudo-terminal pair the target listens on: the master is the target's line, and the
 * slave's path is handed to senders. The steps must run in this order, since ptsname and opening
 * the slave need a granted and unlocked master. Any failure throws, and descriptors already held
 * are closed by their owners.
 */
#include "tools/target/pseudo_terminal.h"

#include "tools/target/posix_call.h"
#include "tools/target/terminal_mode.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace chipfeed::target {

namespace {

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Read-modify-write, so flags already set are kept; descriptor flags and status flags need
// separate fcntl commands.
void AddDescriptorFlags(int fd, int fdFlags, int statusFlags) {
  const int currentFdFlags = ::fcntl(fd, F_GETFD);
  const int currentStatus = ::fcntl(fd, F_GETFL);
  if (currentFdFlags < 0 || currentStatus < 0 || ::fcntl(fd, F_SETFD, currentFdFlags | fdFlags) < 0 ||
      ::fcntl(fd, F_SETFL, currentStatus | statusFlags) < 0) {
    ThrowErrno("cannot set the descriptor flags of the pseudo-terminal");
  }
}

}  // namespace

TPseudoTerminal::TPseudoTerminal() {
  m_master.Reset(::posix_openpt(O_RDWR | O_NOCTTY));
  if (!m_master.Valid()) {
    ThrowErrno("cannot create a pseudo-terminal");
  }
  AddDescriptorFlags(m_master.Get(), FD_CLOEXEC, O_NONBLOCK);
  if (::grantpt(m_master.Get()) != 0 || ::unlockpt(m_master.Get()) != 0) {
    ThrowErrno("cannot unlock the pseudo-terminal");
  }
  const char* name = ::ptsname(m_master.Get());
  if (name == nullptr) {
    ThrowErrno("cannot name the pseudo-terminal");
  }
  // The name is copied at once, because ptsname returns storage that a later call may reuse.
  m_slavePath = name;
  m_slave.Reset(RetryOnEintr([&] { return ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }));
  if (!m_slave.Valid()) {
    ThrowErrno("cannot open the pseudo-terminal slave");
  }
  SetRawMode(m_slave.Get(), std::nullopt);
  SetRawMode(m_master.Get(), std::nullopt);
}

bool TPseudoTerminal::FinishOutput() noexcept {
  m_slave.Reset();
  return true;
}

}  // namespace chipfeed::target
