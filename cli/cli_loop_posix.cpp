#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "cli/cli_loop.h"
#include "upload/poll_event_loop.h"

namespace chipfeed::cli {

namespace {

// The write end of the signal pipe for the handler; lock-free, so the handler may read it.
std::atomic<int> g_signalPipeWrite{-1};

// SIGTERM and SIGINT reach the loop through a pipe: the handler may do almost nothing, so it
// writes one byte, and the loop reads it on its own thread.
class TTerminationPipe {
 public:
  TTerminationPipe() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "The signal pipe cannot be made");
    }
    m_read = fds[0];
    m_write = fds[1];
    g_signalPipeWrite.store(m_write);
    struct sigaction action {};
    action.sa_handler = &TTerminationPipe::Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_previousTerm);
    ::sigaction(SIGINT, &action, &m_previousInt);
  }

  ~TTerminationPipe() {
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    g_signalPipeWrite.store(-1);
    ::close(m_read);
    ::close(m_write);
  }

  TTerminationPipe(const TTerminationPipe&) = delete;
  TTerminationPipe& operator=(const TTerminationPipe&) = delete;

  int ReadEnd() const { return m_read; }

  void Drain() const {
    char bytes[16];
    while (::read(m_read, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  static void Handle(int) {
    const int savedErrno = errno;
    const int fd = g_signalPipeWrite.load();
    const char byte = 1;
    // A full pipe already holds news that has not been read.
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
  }

  int m_read = -1;
  int m_write = -1;
  struct sigaction m_previousTerm {};
  struct sigaction m_previousInt {};
};

}  // namespace

class TCliLoop::TSystemPart {
 public:
  upload::TPollEventLoop Loop;
  TTerminationPipe Termination;
};

TCliLoop::TCliLoop() : m_system(std::make_unique<TSystemPart>()) {}

TCliLoop::~TCliLoop() = default;

upload::TEventLoop& TCliLoop::Loop() { return m_system->Loop; }

void TCliLoop::OnStopRequest(std::function<void()> stop) {
  TTerminationPipe& termination = m_system->Termination;
  m_system->Loop.WatchReadable(termination.ReadEnd(), [&termination, stop = std::move(stop)] {
    termination.Drain();
    stop();
  });
}

}  // namespace chipfeed::cli
