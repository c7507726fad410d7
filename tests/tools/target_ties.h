#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace chipfeed::target::test {

// A target idle this long is one nobody talks to any more: no test keeps its line quiet
// for anywhere near as long, even under a sanitizer on a loaded machine.
inline constexpr int kTargetIdleLimitSeconds = 180;

// The options every test gives chipfeed-target ahead of its own, so that a test that dies
// (a crash, a kill at its time-out) takes its targets and their pseudo-terminals along, and
// a target left waiting on a quiet line ends by itself. The target is tied to the calling
// process, so it must be started from a thread that lives as long as the target should.
inline std::vector<std::string> TargetTies() {
  return {"--exit-with-parent", std::to_string(::getpid()), "--idle-limit", std::to_string(kTargetIdleLimitSeconds)};
}

}  // namespace chipfeed::target::test
