/*
 * Runs chipfeed-target as a child with its standard output and log sent into pipes, each read by a
 * collector. The constructor puts the tie options before the caller's. The destructor kills and
 * reaps the child before dropping the collectors. WaitForExit drains both pipes once the child has
 * ended, so Log and Output then hold everything it wrote.
 */
#include "tests/tools/target_process.h"

#include "tests/tools/pipe_ends.h"
#include "tests/tools/target_ties.h"
#include "tests/tools/test_timing.h"

namespace chipfeed::target::test {

TTargetProcess::TTargetProcess(const std::vector<std::string>& options) {
  std::vector<std::string> command{CHIPFEED_TARGET_PATH};
  const auto ties = TargetTies();
  command.insert(command.end(), ties.begin(), ties.end());
  command.insert(command.end(), options.begin(), options.end());
  TPipeEnds output = MakePipe();
  TPipeEnds log = MakePipe();
  m_child = std::make_unique<TChildProcess>(command, TChildProcess::TStreams{-1, output.Write.Get(), log.Write.Get()});
  // Only the child holds the write ends now, so the pipes end when it does.
  output.Write.Reset();
  log.Write.Reset();
  m_output = std::make_unique<TPipeCollector>(std::move(output.Read));
  m_log = std::make_unique<TPipeCollector>(std::move(log.Read));
}

TTargetProcess::~TTargetProcess() {
  // The child is reaped first, so no writer of either pipe is left when the collectors are
  // dropped.
  m_child->KillAndReap();
  m_output.reset();
  m_log.reset();
}

std::string TTargetProcess::WaitForPath() {
  if (!m_output->WaitFor("\n", kGenerousWait)) {
    return {};
  }
  const std::string text = m_output->Text();
  return text.substr(0, text.find('\n'));
}

bool TTargetProcess::WaitForLog(std::string_view text, std::size_t count) {
  return m_log->WaitFor(text, kGenerousWait, count);
}

std::optional<int> TTargetProcess::WaitForExit() {
  const auto status = m_child->WaitForExit(kExitWait);
  if (status) {
    // Everything the target wrote is collected before anyone looks at it.
    m_output->WaitForEnd(kGenerousWait);
    m_log->WaitForEnd(kGenerousWait);
  }
  return status;
}

}  // namespace chipfeed::target::test
