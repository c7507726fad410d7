#include "target_process.h"

#include "pipe_ends.h"
#include "target_ties.h"
#include "test_timing.h"

namespace chipfeed::target::test {

TargetProcess::TargetProcess(const std::vector<std::string>& options) {
  std::vector<std::string> command{CHIPFEED_TARGET_PATH};
  const auto ties = target_ties();
  command.insert(command.end(), ties.begin(), ties.end());
  command.insert(command.end(), options.begin(), options.end());
  PipeEnds output = make_pipe();
  PipeEnds log = make_pipe();
  m_child = std::make_unique<ChildProcess>(command, ChildProcess::Streams{-1, output.m_write.get(), log.m_write.get()});
  // Only the child holds the write ends now, so the pipes end when it does.
  output.m_write.reset();
  log.m_write.reset();
  m_output = std::make_unique<PipeCollector>(std::move(output.m_read));
  m_log = std::make_unique<PipeCollector>(std::move(log.m_read));
}

TargetProcess::~TargetProcess() {
  m_child->kill_and_reap();
  m_output.reset();
  m_log.reset();
}

std::string TargetProcess::wait_for_path() {
  if (!m_output->wait_for("\n", kGenerousWait)) {
    return {};
  }
  const std::string text = m_output->text();
  return text.substr(0, text.find('\n'));
}

bool TargetProcess::wait_for_log(std::string_view text, std::size_t count) {
  return m_log->wait_for(text, kGenerousWait, count);
}

std::optional<int> TargetProcess::wait_for_exit() {
  const auto status = m_child->wait_for_exit(kExitWait);
  if (status) {
    // Everything the target wrote is collected before anyone looks at it.
    m_output->wait_for_end(kGenerousWait);
    m_log->wait_for_end(kGenerousWait);
  }
  return status;
}

}  // namespace chipfeed::target::test
