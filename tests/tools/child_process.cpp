#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace chipfeed::target::test {

namespace {

constexpr int kSignalStatusBase = 128;

int decode(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return kSignalStatusBase + WTERMSIG(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, Streams streams)
{
    if (command.empty()) {
        throw std::runtime_error("empty command");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.m_input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.m_input, STDIN_FILENO);
    }
    if (streams.m_output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.m_output, STDOUT_FILENO);
    }
    if (streams.m_error >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.m_error, STDERR_FILENO);
    }
    std::vector<char*> arguments;
    for (const auto& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const int error = ::posix_spawnp(&m_pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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

ChildProcess::~ChildProcess()
{
    kill_and_reap();
}

void ChildProcess::send_signal(int number) const
{
    if (!m_status && m_pid > 0) {
        ::kill(m_pid, number);
    }
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout)
{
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
    m_status = decode(status);
    return m_status;
}

void ChildProcess::kill_and_reap()
{
    if (m_status || m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_status = decode(status);
}

}  // namespace chipfeed::target::test
