#include "stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace chipfeed::target {

namespace {

// A signal handler can reach nothing else: these two are its whole world.
volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_wake_fd = -1;

extern "C" void on_stop_signal(int number) {
  const int saved_errno = errno;
  if (g_stop_signal == 0) {
    g_stop_signal = number;
  }
  const char byte = 1;
  // The pipe is non-blocking: when it is full, the earlier bytes already wake everyone.
  [[maybe_unused]] const auto written = ::write(g_wake_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

StopSignal::StopSignal() {
  if (g_wake_fd != -1) {
    throw std::logic_error("only one StopSignal may exist");
  }
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create the signal pipe");
  }
  m_read_end.reset(ends[0]);
  m_write_end.reset(ends[1]);
  for (const int fd : ends) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot configure the signal pipe");
    }
  }
  g_stop_signal = 0;
  g_wake_fd = m_write_end.get();

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (::sigaction(SIGINT, &action, &m_previous_interrupt) != 0 ||
      ::sigaction(SIGTERM, &action, &m_previous_terminate) != 0) {
    const int error = errno;
    ::sigaction(SIGINT, &m_previous_interrupt, nullptr);
    g_wake_fd = -1;
    throw std::system_error(error, std::generic_category(), "cannot install the signal handlers");
  }
}

StopSignal::~StopSignal() {
  ::sigaction(SIGTERM, &m_previous_terminate, nullptr);
  ::sigaction(SIGINT, &m_previous_interrupt, nullptr);
  g_wake_fd = -1;
}

int StopSignal::signal_number() const noexcept { return g_stop_signal; }

}  // namespace chipfeed::target
