/*
 * Gives the bound tests their POSIX helpers: a scoped change of TMPDIR, a way to run a program
 * with its output caught in a file, and the texts, names and file modes the tests compare against.
 * Each TTmpDirOverride restores what its constructor saw, so instances that overlap must end in
 * the reverse order of their start.
 */
#include "tests/bound/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Declared so that posix_spawn hands the child this process's environment, including a TMPDIR set
// by TTmpDirOverride.
extern char** environ;

namespace chipfeed::bound::test {

TTmpDirOverride::TTmpDirOverride(const std::filesystem::path& folder) {
  // A null result means TMPDIR is unset, and m_hadValue stays false so the destructor removes the
  // variable instead of setting it empty.
  if (const char* old = std::getenv("TMPDIR")) {
    m_hadValue = true;
    m_oldValue = old;
  }
  ::setenv("TMPDIR", folder.c_str(), 1);
}

TTmpDirOverride::~TTmpDirOverride() {
  if (m_hadValue) {
    ::setenv("TMPDIR", m_oldValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

int RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& outputPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error is pointed at the file only after standard output is opened on it, so both
  // share one open file and their lines interleave in the order they are written.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The child reads end of file at once instead of waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<char*> argv;
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn does not search PATH, so arguments[0] must name the program by its path.
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int status = 0;
  // A signal can interrupt waitpid with EINTR, and the wait simply starts again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("waitpid failed");
    }
  }
  // A normal exit gives its code from 0 to 255; a child killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path BuildTreePath(const std::string& path) { return path; }

std::string NoSuchFileText() { return std::strerror(ENOENT); }

std::string NameTooLongText() { return std::strerror(ENAMETOOLONG); }

// An effective user id of 1000 gives "chipfeed-1000".
std::string ExpectedPrivateFolderName() { return "chipfeed-" + std::to_string(::geteuid()); }

std::string RunningTestProgramPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void ExpectPrivate(const std::filesystem::path& path, mode_t mode) {
  struct stat status {};
  // lstat checks a symbolic link itself, not its target.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // The mask drops the file type bits: a folder with st_mode 040700 compares as 0700.
  EXPECT_EQ(status.st_mode & 07777, mode) << path;
}

}  // namespace chipfeed::bound::test
