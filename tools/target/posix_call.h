#pragma once

#include <cerrno>

namespace chipfeed::target {

// The single place where a system call interrupted by a signal is restarted. The
// stop signals are noticed through their self-pipe, so restarting never hides them.
template <typename Call>
auto RetryOnEintr(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) {
      return result;
    }
  }
}

}  // namespace chipfeed::target
