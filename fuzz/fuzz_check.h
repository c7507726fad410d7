#pragma once
// A broken promise of the code under test ends the fuzz run the way a crash does, with a line
// that names the promise; libFuzzer then keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace chipfeed::fuzz {

inline void Require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

}  // namespace chipfeed::fuzz
