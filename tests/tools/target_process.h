#pragma once

#include "child_process.h"
#include "pipe_collector.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::target::test {

// chipfeed-target running as a child, its standard output and log collected.
class TargetProcess {
 public:
  // Starts the target with these options, after those that tie it to the test (target_ties()).
  explicit TargetProcess(const std::vector<std::string>& options);
  ~TargetProcess();
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  // The first line of standard output (the path to open), or empty if none came.
  std::string wait_for_path();
  bool wait_for_log(std::string_view text, std::size_t count = 1);
  std::string log() const { return m_log->text(); }
  std::string output() const { return m_output->text(); }
  std::optional<int> wait_for_exit();
  void send_signal(int number) const { m_child->send_signal(number); }

 private:
  std::unique_ptr<PipeCollector> m_output;
  std::unique_ptr<PipeCollector> m_log;
  std::unique_ptr<ChildProcess> m_child;
};

}  // namespace chipfeed::target::test
