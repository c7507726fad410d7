// How chipfeed-target ends when nobody needs it any more: the process that started it is
// gone, or its line stays quiet for longer than it was told to wait.

#include "child_process.h"
#include "pipe_collector.h"
#include "pipe_ends.h"
#include "target_process.h"
#include "test_timing.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <charconv>
#include <string>

namespace chipfeed::target::test {
namespace {

constexpr int kExitIdle = 4;
constexpr int kExitTerminated = 128 + SIGTERM;
constexpr int kExitKilled = 128 + SIGKILL;
constexpr std::string_view kPidLine = "target pid ";

// Reads the pid the shell announced on its log; 0 while it has not.
pid_t announced_pid(const std::string& log) {
  const auto at = log.find(kPidLine);
  if (at == std::string::npos) {
    return 0;
  }
  pid_t pid = 0;
  const char* digits = log.data() + at + kPidLine.size();
  std::from_chars(digits, log.data() + log.size(), pid);
  return pid;
}

TEST(TargetLifetime, EndsWhenTheProcessThatStartedItIsKilled) {
  // A shell starts the target and is killed in its place, as a test runner that crashes
  // would be. The target's output and log go to pipes of the test, which end only when
  // the target, their last writer, has ended.
  PipeEnds output = make_pipe();
  PipeEnds log = make_pipe();
  ChildProcess shell(
      {"/bin/sh", "-c", "\"$0\" --exit-with-parent $$ & echo \"target pid $!\" >&2; wait", CHIPFEED_TARGET_PATH},
      ChildProcess::Streams{-1, output.m_write.get(), log.m_write.get()});
  output.m_write.reset();
  log.m_write.reset();
  PipeCollector target_output(std::move(output.m_read));
  PipeCollector target_log(std::move(log.m_read));
  pid_t target = 0;
  // Whatever happens, the shell and the target are gone before the pipes are read to their end.
  struct EndBoth {
    ChildProcess& m_shell;
    const pid_t& m_target;
    PipeCollector& m_log;
    ~EndBoth() {
      m_shell.kill_and_reap();
      if (m_target > 0 && !m_log.wait_for_end(std::chrono::milliseconds::zero())) {
        ::kill(m_target, SIGKILL);
      }
    }
  } end_both{shell, target, target_log};

  ASSERT_TRUE(target_log.wait_for(kPidLine, kGenerousWait)) << target_log.text();
  target = announced_pid(target_log.text());
  ASSERT_GT(target, 0) << target_log.text();
  // The path comes after the target has tied itself to the shell.
  ASSERT_TRUE(target_output.wait_for("\n", kGenerousWait)) << target_log.text();

  shell.send_signal(SIGKILL);
  ASSERT_EQ(shell.wait_for_exit(kExitWait), kExitKilled);
  EXPECT_TRUE(target_log.wait_for_end(kExitWait)) << "the target outlived its parent:\n" << target_log.text();
  EXPECT_NE(target_log.text().find("stopped by a signal while waiting for the handshake"), std::string::npos)
      << target_log.text();
}

TEST(TargetLifetime, EndsAtOnceWhenTheGivenParentIsNotItsParent) {
  // What a target finds when its parent died before it could tie itself to it: another
  // process (here the init process) as its parent.
  TargetProcess target({"--exit-with-parent", "1"});
  EXPECT_EQ(target.wait_for_exit(), kExitTerminated) << target.log();
  EXPECT_NE(target.log().find("the parent process 1 has already ended"), std::string::npos) << target.log();
  EXPECT_EQ(target.output(), "") << "nothing may be served";
}

TEST(TargetLifetime, EndsWhenNothingArrivesWithinTheIdleLimit) {
  TargetProcess target({"--idle-limit", "1"});
  ASSERT_FALSE(target.wait_for_path().empty()) << target.log();
  EXPECT_EQ(target.wait_for_exit(), kExitIdle) << target.log();
  EXPECT_NE(target.log().find("no byte arrived on the line for 1 s (--idle-limit) while waiting for the handshake"),
            std::string::npos)
      << target.log();
}

}  // namespace
}  // namespace chipfeed::target::test
