#pragma once

#include "tests/tools/child_process.h"
#include "tests/tools/pipe_collector.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::target::test {

// chipfeed-target running as a child, its standard output and log collected.
class TTargetProcess {
 public:
  // Starts the target with these options, after those that tie it to the test (TargetTies()).
  explicit TTargetProcess(const std::vector<std::string>& options);
  ~TTargetProcess();
  TTargetProcess(const TTargetProcess&) = delete;
  TTargetProcess& operator=(const TTargetProcess&) = delete;

  // The first line of standard output (the path to open), or empty if none came.
  std::string WaitForPath();
  bool WaitForLog(std::string_view text, std::size_t count = 1);
  std::string Log() const { return m_log->Text(); }
  std::string Output() const { return m_output->Text(); }
  std::optional<int> WaitForExit();
  void SendSignal(int number) const { m_child->SendSignal(number); }

 private:
  std::unique_ptr<TPipeCollector> m_output;
  std::unique_ptr<TPipeCollector> m_log;
  std::unique_ptr<TChildProcess> m_child;
};

}  // namespace chipfeed::target::test
