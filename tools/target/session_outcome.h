#pragma once

#include "tools/target/serial_line.h"

#include <string>
#include <string_view>

namespace chipfeed::target {

enum class TOutcome {
  Success,     // the step did what it is there for
  Failed,      // the protocol failed; the line is still good for another session
  Stopped,     // a stop signal arrived
  LineFailed,  // the line itself broke
};

struct TStepResult {
  TOutcome Outcome = TOutcome::Failed;
  std::string Detail;  // what happened, for the log
};

// The result of a step that ended because the line did not give what it waited for.
inline TStepResult LineResult(TLineStatus status, const TSerialLine& line, std::string_view activity) {
  switch (status) {
    case TLineStatus::Ok: return {TOutcome::Success, {}};
    case TLineStatus::Stopped: return {TOutcome::Stopped, "stopped by a signal while " + std::string(activity)};
    case TLineStatus::Timeout:
      return {TOutcome::Failed, "the line took no output while " + std::string(activity) + " (nobody reads it)"};
    case TLineStatus::Failed: break;
  }
  return {TOutcome::LineFailed, line.Failure() + " while " + std::string(activity)};
}

}  // namespace chipfeed::target
