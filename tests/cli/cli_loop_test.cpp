// The loop of chipfeed-cli and the requests to stop that reach it from outside, as each
// system makes them (cli_loop_posix_test.cpp: SIGINT and SIGTERM; cli_loop_win32_test.cpp:
// Ctrl+C and Ctrl+Break on a console).

#include "cli/cli_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/stop_requests.h"

namespace chipfeed::cli::test {
namespace {

using namespace std::chrono_literals;

class CliLoop : public ::testing::TestWithParam<TStopRequest> {
 protected:
  // Runs the loop until the stop action quits it, or for a minute if it never comes.
  void RunUntilStopped() {
    const std::unique_ptr<upload::TLoopTimer> patience = m_cli.Loop().NewTimer([this] { m_cli.Loop().Quit(); });
    patience->Start(std::chrono::duration_cast<std::chrono::milliseconds>(60s));
    m_cli.Loop().Run();
  }

  void ListenForStop() {
    m_cli.OnStopRequest([this] {
      ++m_stops;
      m_onLoopThread = std::this_thread::get_id() == m_loopThread;
      m_cli.Loop().Quit();
    });
  }

  TCliLoop m_cli;
  const std::thread::id m_loopThread = std::this_thread::get_id();
  int m_stops = 0;
  bool m_onLoopThread = false;
};

TEST_P(CliLoop, ARequestToStopRunsTheStopActionOnTheLoopsThread) {
  ListenForStop();
  if (!GetParam().Ask()) GTEST_SKIP() << "this system does not send " << GetParam().Name;
  RunUntilStopped();
  EXPECT_EQ(m_stops, 1);
  EXPECT_TRUE(m_onLoopThread);
}

TEST_P(CliLoop, ARequestBeforeTheActionIsGivenIsKeptForIt) {
  if (!GetParam().Ask()) GTEST_SKIP() << "this system does not send " << GetParam().Name;
  ListenForStop();
  RunUntilStopped();
  EXPECT_EQ(m_stops, 1);
}

INSTANTIATE_TEST_SUITE_P(Requests, CliLoop, ::testing::ValuesIn(StopRequestsOfThisSystem()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::cli::test
