#pragma once

#include <chrono>

namespace chipfeed::target::test {

// The machine is shared and slow at times: every wait for something that must happen is
// long, and only a missing event ever runs into it.
inline constexpr std::chrono::milliseconds kGenerousWait{30'000};
inline constexpr std::chrono::milliseconds kExitWait{60'000};
// Time given to something that must NOT happen; a slow machine only makes it safer.
inline constexpr std::chrono::milliseconds kQuietWait{2'000};

}  // namespace chipfeed::target::test
