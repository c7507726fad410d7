// The loop of chipfeed-cli on POSIX systems: what every loop does, the Upload command on it,
// and the descriptors it watches besides (the signal pipe).

#include "upload/poll_event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/upload/own_event_loop.h"
#include "tests/upload/upload_command_fixture.h"

namespace chipfeed::upload::test {
namespace {

using namespace std::chrono_literals;

// Runs every OwnEventLoop case on a fresh TPollEventLoop, with PollLoop as its name in the test
// names.
INSTANTIATE_TEST_SUITE_P(Poll, OwnEventLoop,
                         ::testing::Values(TLoopKind{"PollLoop", [] { return std::make_unique<TPollEventLoop>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Runs the UploadCommand cases the same way, with a poll loop handed to each command.
INSTANTIATE_TEST_SUITE_P(Poll, UploadCommand,
                         ::testing::Values(TCommandLoop{"PollLoop", [] { return std::make_unique<TPollEventLoop>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

class TPipe {
 public:
  // Non-blocking ends let the action's read loop stop at an empty pipe instead of blocking the
  // loop thread. Close-on-exec keeps the ends out of any child process.
  TPipe() { EXPECT_EQ(::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~TPipe() {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  int ReadEnd() const { return m_fds[0]; }
  int WriteEnd() const { return m_fds[1]; }

 private:
  int m_fds[2] = {-1, -1};
};

TEST(PollEventLoop, AWatchedDescriptorWakesRunAndItsActionRunsOnTheLoopThread) {
  TPollEventLoop loop;
  // Quits a Run that no write ever wakes, so a broken watch fails the checks below instead of
  // hanging the test.
  const auto patience = loop.NewTimer([&loop] { loop.Quit(); });
  patience->Start(std::chrono::duration_cast<std::chrono::milliseconds>(60s));
  TPipe pipe;
  std::string read;
  bool onLoopThread = false;
  // The action drains the pipe, records whether it ran on the loop thread, and only then quits
  // Run.
  loop.WatchReadable(pipe.ReadEnd(), [&] {
    char byte = 0;
    while (::read(pipe.ReadEnd(), &byte, 1) == 1) read += byte;
    onLoopThread = loop.OnLoopThread();
    loop.Quit();
  });
  // Because the write comes from another thread, only the watched descriptor can wake Run, whether
  // Run is already waiting or not yet started.
  std::thread writer([&] {
    const char byte = 's';
    EXPECT_EQ(::write(pipe.WriteEnd(), &byte, 1), 1);
  });
  loop.Run();
  writer.join();
  EXPECT_EQ(read, "s");
  EXPECT_TRUE(onLoopThread);
}

}  // namespace
}  // namespace chipfeed::upload::test
