#include "child_process.h"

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

constexpr int kSignalStatusBase = 128;

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The test's environment with the given entries added or put in place of those of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> entries(changes);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    const bool replaced =
        std::any_of(changes.begin(), changes.end(), [&](const std::string& change) { return name_of(change) == name; });
    if (!replaced) {
      entries.emplace_back(*entry);
    }
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Signal dispositions and mask as a shell gives them to a program it starts; the test's
// own (an ignored SIGPIPE, say) must not change how the child behaves.
class PlainAttributes {
 public:
  PlainAttributes() {
    posix_spawnattr_init(&m_attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&m_attributes, &all);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~PlainAttributes() { posix_spawnattr_destroy(&m_attributes); }
  PlainAttributes(const PlainAttributes&) = delete;
  PlainAttributes& operator=(const PlainAttributes&) = delete;

  const posix_spawnattr_t* get() const noexcept { return &m_attributes; }

 private:
  posix_spawnattr_t m_attributes;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&m_actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  posix_spawn_file_actions_t* get() noexcept { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, Streams streams, const Surroundings& surroundings) {
  if (command.empty()) {
    throw std::runtime_error("empty command");
  }
  FileActions file_actions;
  posix_spawn_file_actions_t& actions = *file_actions.get();
  if (streams.m_input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.m_input, STDIN_FILENO);
  }
  if (streams.m_output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.m_output, STDOUT_FILENO);
  }
  if (streams.m_error >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.m_error, STDERR_FILENO);
  }
  if (!surroundings.m_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, surroundings.m_folder.c_str());
  }
  std::vector<std::string> argument_texts(command);
  const std::vector<char*> arguments = pointers_to(argument_texts);
  std::vector<std::string> environment_texts = environment_with(surroundings.m_environment);
  const std::vector<char*> environment = pointers_to(environment_texts);
  const PlainAttributes attributes;
  const int error =
      ::posix_spawnp(&m_pid, arguments[0], &actions, attributes.get(), arguments.data(), environment.data());
  if (error != 0) {
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(error));
  }
  m_pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
  if (!m_pidfd.valid()) {
    const int open_error = errno;
    kill_and_reap();
    throw std::runtime_error(std::string("pidfd_open failed: ") + std::strerror(open_error));
  }
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

void ChildProcess::send_signal(int number) const {
  if (!m_status && m_pid > 0) {
    ::kill(m_pid, number);
  }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (m_status || m_pid <= 0) {
    return m_status;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{m_pidfd.get(), POLLIN, 0};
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
  reaped(status);
  return m_status;
}

void ChildProcess::reaped(int status) {
  m_signalled = !WIFEXITED(status);
  m_status = m_signalled ? kSignalStatusBase + WTERMSIG(status) : WEXITSTATUS(status);
}

void ChildProcess::kill_and_reap() {
  if (m_status || m_pid <= 0) {
    return;
  }
  ::kill(m_pid, SIGKILL);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  reaped(status);
}

}  // namespace chipfeed::target::test
