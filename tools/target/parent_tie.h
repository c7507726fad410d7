#pragma once

#include <sys/types.h>

namespace chipfeed::target {

// Asks the kernel to send SIGTERM when the parent ends (PR_SET_PDEATHSIG), then checks
// that the parent is still `parent`: a parent that ended before the request was made
// sends nothing, and the target would have been handed to another process. Returns false
// in that case, and when the request is refused.
//
// Linux sends the signal when the thread that started the target ends, so the parent has
// to start it from a thread that lives as long as the target should.
bool TieToParent(pid_t parent) noexcept;

}  // namespace chipfeed::target
