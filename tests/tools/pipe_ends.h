#pragma once

#include "tests/tools/scoped_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace chipfeed::target::test {

// Both ends of a new pipe, closed on exec so that only the child they are given to keeps one.
struct TPipeEnds {
  TScopedFd Read;
  TScopedFd Write;
};

inline TPipeEnds MakePipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot create a pipe");
  }
  return {TScopedFd(ends[0]), TScopedFd(ends[1])};
}

}  // namespace chipfeed::target::test
