#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "app/termination_signals.h"

namespace chipfeed::app {

namespace {

constexpr int kReadEnd = 0;
constexpr int kWriteEnd = 1;
constexpr std::size_t kDrainChunk = 64;

// The handler cannot be given any context; this is the one place it may look.
std::atomic<int> g_wakeFd{-1};

extern "C" void WakeOnSignal(int) {
  const int savedErrno = errno;
  const int fd = g_wakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

// A signal handler writes one byte into a pipe, and a socket notifier on the pipe's other
// end brings the news into the event loop.
class TTerminationSignals::TSystemWatch {
 public:
  explicit TSystemWatch(TTerminationSignals& owner) {
    if (g_wakeFd.load() >= 0) throw std::logic_error("termination signals are already watched");
    if (::pipe2(m_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the signal pipe");
    g_wakeFd.store(m_pipe[kWriteEnd]);

    m_notifier = new QSocketNotifier(m_pipe[kReadEnd], QSocketNotifier::Read, &owner);
    QObject::connect(m_notifier, &QSocketNotifier::activated, &owner, [this, &owner] {
      char bytes[kDrainChunk];
      while (::read(m_pipe[kReadEnd], bytes, sizeof bytes) > 0) {
      }
      emit owner.Received();
    });

    struct sigaction action {};
    action.sa_handler = WakeOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_previousTerm);
    ::sigaction(SIGINT, &action, &m_previousInt);
  }

  ~TSystemWatch() {
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    g_wakeFd.store(-1);
    delete m_notifier;
    for (int& fd : m_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  TSystemWatch(const TSystemWatch&) = delete;
  TSystemWatch& operator=(const TSystemWatch&) = delete;

 private:
  std::array<int, 2> m_pipe{-1, -1};
  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_previousTerm {};
  struct sigaction m_previousInt {};
};

TTerminationSignals::TTerminationSignals(QObject* parent)
    : QObject(parent), m_watch(std::make_unique<TSystemWatch>(*this)) {}

TTerminationSignals::~TTerminationSignals() = default;

}  // namespace chipfeed::app
