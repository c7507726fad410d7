/*
 * Starts a test's child program with posix_spawnp and follows it until it is reaped. The
 * constructor gathers file actions for redirected streams and the working folder, an environment
 * merged from the test's own and the given changes, and attributes that reset every signal. It
 * then opens a pidfd so that WaitForExit can wait for the end with a timeout. Once the child is
 * reaped, m_status holds its status and later waits, signals and kills do nothing.
 */
#include "tests/tools/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace chipfeed::target::test {

namespace {

// Follows the shell's convention: a child ended by SIGTERM (15) reports 143.
constexpr int kSignalStatusBase = 128;

// An entry without '=' makes find return npos, so its whole text counts as the name.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The test's environment with the given entries added or put in place of those of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  // Changes come first, and each environ entry whose name matches a change is dropped, so
  // {"PATH=/x"} replaces the test's PATH while every other entry is carried over.
  std::vector<std::string> entries(changes);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = NameOf(*entry);
    const bool replaced =
        std::any_of(changes.begin(), changes.end(), [&](const std::string& change) { return NameOf(change) == name; });
    if (!replaced) {
      entries.emplace_back(*entry);
    }
  }
  return entries;
}

// The pointers point into texts, which must outlive them and must not grow; the trailing null ends
// the argv or envp array.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Signal dispositions and mask as a shell gives them to a program it starts; the test's
// own (an ignored SIGPIPE, say) must not change how the child behaves.
class TPlainAttributes {
 public:
  TPlainAttributes() {
    posix_spawnattr_init(&m_attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&m_attributes, &all);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    // Without these flags the default set and the mask given above would not be applied.
    posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~TPlainAttributes() { posix_spawnattr_destroy(&m_attributes); }
  TPlainAttributes(const TPlainAttributes&) = delete;
  TPlainAttributes& operator=(const TPlainAttributes&) = delete;

  const posix_spawnattr_t* Get() const noexcept { return &m_attributes; }

 private:
  posix_spawnattr_t m_attributes;
};

class TFileActions {
 public:
  TFileActions() { posix_spawn_file_actions_init(&m_actions); }
  ~TFileActions() { posix_spawn_file_actions_destroy(&m_actions); }
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;

  posix_spawn_file_actions_t* Get() noexcept { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
};

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& command, TStreams streams,
                             const TSurroundings& surroundings) {
  if (command.empty()) {
    throw std::runtime_error("empty command");
  }
  TFileActions fileActions;
  posix_spawn_file_actions_t& actions = *fileActions.Get();
  if (streams.Input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.Input, STDIN_FILENO);
  }
  if (streams.Output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.Output, STDOUT_FILENO);
  }
  if (streams.Error >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.Error, STDERR_FILENO);
  }
  if (!surroundings.Folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, surroundings.Folder.c_str());
  }
  // Copied because posix_spawnp takes non-const char pointers while command is const.
  std::vector<std::string> argumentTexts(command);
  const std::vector<char*> arguments = PointersTo(argumentTexts);
  std::vector<std::string> environmentTexts = EnvironmentWith(surroundings.Environment);
  const std::vector<char*> environment = PointersTo(environmentTexts);
  const TPlainAttributes attributes;
  const int error =
      ::posix_spawnp(&m_pid, arguments[0], &actions, attributes.Get(), arguments.data(), environment.data());
  if (error != 0) {
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(error));
  }
  // A pidfd becomes readable when the child ends, which lets WaitForExit poll with a timeout
  // instead of blocking in waitpid.
  m_pidfd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
  if (!m_pidfd.Valid()) {
    const int openError = errno;
    // The child is killed and reaped before the throw, because the destructor does not run for a
    // constructor that throws.
    KillAndReap();
    throw std::runtime_error(std::string("pidfd_open failed: ") + std::strerror(openError));
  }
}

TChildProcess::~TChildProcess() { KillAndReap(); }

void TChildProcess::SendSignal(int number) const {
  if (!m_status && m_pid > 0) {
    ::kill(m_pid, number);
  }
}

std::optional<int> TChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (m_status || m_pid <= 0) {
    return m_status;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is worked out again on each pass, so a poll interrupted by EINTR does not
    // stretch the total wait; a negative rest is clamped to 0 for a last check that does not
    // block.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{m_pidfd.Get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) {
      break;
    }
    if (ready == 0) {
      return std::nullopt;
    }
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
  Reaped(status);
  return m_status;
}

void TChildProcess::Reaped(int status) {
  m_signalled = !WIFEXITED(status);
  // For example, exit(3) gives 3 with m_signalled false, and SIGKILL (9) gives 137 with
  // m_signalled true.
  m_status = m_signalled ? kSignalStatusBase + WTERMSIG(status) : WEXITSTATUS(status);
}

void TChildProcess::KillAndReap() {
  // Already reaped or never started, so there is nothing to kill.
  if (m_status || m_pid <= 0) {
    return;
  }
  ::kill(m_pid, SIGKILL);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  Reaped(status);
}

}  // namespace chipfeed::target::test
