/*
 * Installs one handler for SIGINT and SIGTERM that records the first signal and writes a byte into
 * a non-blocking pipe, whose read end a poll can watch. The constructor creates and configures the
 * pipe, publishes its write end for the handler and only then installs the handlers. The
 * destructor puts the earlier handlers back and withdraws the write end.
 */
#include "tools/target/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace chipfeed::target {

namespace {

// A signal handler can reach nothing else: these two are its whole world.
volatile std::sig_atomic_t g_stopSignal = 0;
volatile std::sig_atomic_t g_wakeFd = -1;

extern "C" void OnStopSignal(int number) {
  // The write may change errno under code the signal interrupted, so it is put back before
  // returning.
  const int savedErrno = errno;
  // Only the first signal counts: a SIGTERM after a SIGINT still reports SIGINT.
  if (g_stopSignal == 0) {
    g_stopSignal = number;
  }
  const char byte = 1;
  // The pipe is non-blocking: when it is full, the earlier bytes already wake everyone.
  [[maybe_unused]] const auto written = ::write(g_wakeFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

TStopSignal::TStopSignal() {
  if (g_wakeFd != -1) {
    throw std::logic_error("only one StopSignal may exist");
  }
  int ends[2] = {-1, -1};
  if (::pipe(ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create the signal pipe");
  }
  m_readEnd.Reset(ends[0]);
  m_writeEnd.Reset(ends[1]);
  for (const int fd : ends) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot configure the signal pipe");
    }
  }
  g_stopSignal = 0;
  g_wakeFd = m_writeEnd.Get();

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (::sigaction(SIGINT, &action, &m_previousInterrupt) != 0 ||
      ::sigaction(SIGTERM, &action, &m_previousTerminate) != 0) {
    const int error = errno;
    ::sigaction(SIGINT, &m_previousInterrupt, nullptr);
    g_wakeFd = -1;
    throw std::system_error(error, std::generic_category(), "cannot install the signal handlers");
  }
}

TStopSignal::~TStopSignal() {
  ::sigaction(SIGTERM, &m_previousTerminate, nullptr);
  ::sigaction(SIGINT, &m_previousInterrupt, nullptr);
  g_wakeFd = -1;
}

int TStopSignal::SignalNumber() const noexcept { return g_stopSignal; }

}  // namespace chipfeed::target
