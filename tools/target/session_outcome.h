#pragma once

#include "serial_line.h"

#include <string>
#include <string_view>

namespace chipfeed::target {

enum class Outcome {
  success,      // the step did what it is there for
  failed,       // the protocol failed; the line is still good for another session
  stopped,      // a stop signal arrived
  line_failed,  // the line itself broke
};

struct StepResult {
  Outcome m_outcome = Outcome::failed;
  std::string m_detail;  // what happened, for the log
};

// The result of a step that ended because the line did not give what it waited for.
inline StepResult line_result(LineStatus status, const SerialLine& line, std::string_view activity) {
  switch (status) {
    case LineStatus::ok: return {Outcome::success, {}};
    case LineStatus::stopped: return {Outcome::stopped, "stopped by a signal while " + std::string(activity)};
    case LineStatus::timeout:
      return {Outcome::failed, "the line took no output while " + std::string(activity) + " (nobody reads it)"};
    case LineStatus::failed: break;
  }
  return {Outcome::line_failed, line.failure() + " while " + std::string(activity)};
}

}  // namespace chipfeed::target
