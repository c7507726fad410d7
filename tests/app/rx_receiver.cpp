#include "tests/app/rx_receiver.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/file_names.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {

namespace {

// Exit statuses of the far end before rx runs.
constexpr int kLineFailed = 120;
constexpr int kNoBridge = 127;

void CloseOnExec(int fd) {
  if (::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("fcntl: ") + std::strerror(errno));
  }
}

}  // namespace

QString TRxReceiver::ProgramPath() { return QStandardPaths::findExecutable(QStringLiteral("rx")); }

QString TRxReceiver::BridgePath() { return QStandardPaths::findExecutable(QStringLiteral("socat")); }

TRxReceiver::TRxReceiver() {
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&m_master, &m_slave, nullptr, &raw, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  CloseOnExec(m_master);
  CloseOnExec(m_slave);
  m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
}

TRxReceiver::~TRxReceiver() {
  if (m_child > 0 && !Reap()) {
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
  }
  ::close(m_master);
  ::close(m_slave);
}

void TRxReceiver::Start(const QStringList& options, const QString& folder, const QString& fileName,
                        const QString& logPath) {
  // Everything the child needs is made before the fork: after it, the child of a threaded
  // process may only make async-signal-safe calls.
  const std::string bridge = BridgePath().toStdString();
  const std::string directory = folder.toStdString();
  // socat joins its standard input and output (the line) to rx's, which are a socket pair.
  const QString receiver = QStringList{ProgramPath(), options.join(' '), fileName}.join(' ');
  std::vector<std::string> arguments{bridge, "STDIO", ("EXEC:" + receiver).toStdString()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int log = ::open(logPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("cannot create " + logPath.toStdString());

  const pid_t parent = ::getpid();
  m_child = ::fork();
  if (m_child < 0) {
    ::close(log);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (m_child == 0) {
    // A test process that dies takes its receiver along, instead of leaving it waiting on
    // the line for ever; the check closes the gap in which the parent may already be gone.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(kLineFailed);
    unsigned char byte = 0;
    for (;;) {
      const ssize_t n = ::read(m_master, &byte, 1);
      if (n == 1 && (byte == kFlashHandshake || byte == kEepromHandshake)) break;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(kLineFailed);
    }
    if (::write(m_master, &byte, 1) != 1) ::_exit(kLineFailed);
    if (::dup2(m_master, STDIN_FILENO) < 0 || ::dup2(m_master, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(kLineFailed);
    }
    ::execv(bridge.c_str(), argv.data());
    ::_exit(kNoBridge);
  }
  ::close(log);
}

bool TRxReceiver::Reap() {
  if (m_child <= 0) return true;
  int status = 0;
  const pid_t done = ::waitpid(m_child, &status, WNOHANG);
  if (done != m_child) return false;
  m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m_child = -1;
  return true;
}

bool TRxReceiver::WaitForExit(int patienceMs) {
  return RunUntil([&] { return Reap(); }, patienceMs);
}

}  // namespace chipfeed::app::test
