#pragma once

#include "tools/target/event_log.h"
#include "tools/target/serial_line.h"
#include "tools/target/session_outcome.h"
#include "tools/target/target_options.h"

namespace chipfeed::target {

// The target loader's side of the handshake: wait for a handshake byte and answer it.
// There is no time limit, as on a real target that waits after its reset.
class TLoaderHandshake {
 public:
  TLoaderHandshake(TSerialLine& line, TEventLog& log, const TTargetOptions& options) noexcept;

  // TOutcome::Success once the answer has been sent.
  TStepResult Run();

 private:
  TSerialLine& m_line;
  TEventLog& m_log;
  const TTargetOptions& m_options;
};

}  // namespace chipfeed::target
