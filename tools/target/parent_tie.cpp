/*
 * Applies PR_SET_PDEATHSIG with SIGTERM, then checks whether the parent is still the expected
 * process.
 */
#include "tools/target/parent_tie.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace chipfeed::target {

bool TieToParent(pid_t parent) noexcept {
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    return false;
  }
  return ::getppid() == parent;
}

}  // namespace chipfeed::target
