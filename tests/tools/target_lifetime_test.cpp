// How chipfeed-target ends when nobody needs it any more: the process that started it is
// gone, or its line stays quiet for longer than it was told to wait.

#include "tests/tools/child_process.h"
#include "tests/tools/pipe_collector.h"
#include "tests/tools/pipe_ends.h"
#include "tests/tools/target_process.h"
#include "tests/tools/test_timing.h"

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
pid_t AnnouncedPid(const std::string& log) {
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
  TPipeEnds output = MakePipe();
  TPipeEnds log = MakePipe();
  TChildProcess shell(
      {"/bin/sh", "-c", "\"$0\" --exit-with-parent $$ & echo \"target pid $!\" >&2; wait", CHIPFEED_TARGET_PATH},
      TChildProcess::TStreams{-1, output.Write.Get(), log.Write.Get()});
  output.Write.Reset();
  log.Write.Reset();
  TPipeCollector targetOutput(std::move(output.Read));
  TPipeCollector targetLog(std::move(log.Read));
  pid_t target = 0;
  // Whatever happens, the shell and the target are gone before the pipes are read to their end.
  struct TEndBoth {
    TChildProcess& Shell;
    const pid_t& Target;
    TPipeCollector& Log;
    ~TEndBoth() {
      Shell.KillAndReap();
      if (Target > 0 && !Log.WaitForEnd(std::chrono::milliseconds::zero())) {
        ::kill(Target, SIGKILL);
      }
    }
  } endBoth{shell, target, targetLog};

  ASSERT_TRUE(targetLog.WaitFor(kPidLine, kGenerousWait)) << targetLog.Text();
  target = AnnouncedPid(targetLog.Text());
  ASSERT_GT(target, 0) << targetLog.Text();
  // The path comes after the target has tied itself to the shell.
  ASSERT_TRUE(targetOutput.WaitFor("\n", kGenerousWait)) << targetLog.Text();

  shell.SendSignal(SIGKILL);
  ASSERT_EQ(shell.WaitForExit(kExitWait), kExitKilled);
  EXPECT_TRUE(targetLog.WaitForEnd(kExitWait)) << "the target outlived its parent:\n" << targetLog.Text();
  EXPECT_NE(targetLog.Text().find("stopped by a signal while waiting for the handshake"), std::string::npos)
      << targetLog.Text();
}

TEST(TargetLifetime, EndsAtOnceWhenTheGivenParentIsNotItsParent) {
  // What a target finds when its parent died before it could tie itself to it: another
  // process (here the init process) as its parent.
  TTargetProcess target({"--exit-with-parent", "1"});
  EXPECT_EQ(target.WaitForExit(), kExitTerminated) << target.Log();
  EXPECT_NE(target.Log().find("the parent process 1 has already ended"), std::string::npos) << target.Log();
  EXPECT_EQ(target.Output(), "") << "nothing may be served";
}

TEST(TargetLifetime, EndsWhenNothingArrivesWithinTheIdleLimit) {
  TTargetProcess target({"--idle-limit", "1"});
  ASSERT_FALSE(target.WaitForPath().empty()) << target.Log();
  EXPECT_EQ(target.WaitForExit(), kExitIdle) << target.Log();
  EXPECT_NE(target.Log().find("no byte arrived on the line for 1 s (--idle-limit) while waiting for the handshake"),
            std::string::npos)
      << target.Log();
}

}  // namespace
}  // namespace chipfeed::target::test
