#pragma once

#include "event_log.h"
#include "serial_line.h"
#include "session_outcome.h"
#include "target_options.h"

namespace chipfeed::target {

// The target loader's side of the handshake: wait for a handshake byte and answer it.
// There is no time limit, as on a real target that waits after its reset.
class LoaderHandshake {
 public:
  LoaderHandshake(SerialLine& line, EventLog& log, const TargetOptions& options) noexcept;

  // success once the answer has been sent.
  StepResult run();

 private:
  SerialLine& m_line;
  EventLog& m_log;
  const TargetOptions& m_options;
};

}  // namespace chipfeed::target
