#pragma once

#include <cstddef>
#include <string>

namespace chipfeed::bound {

inline constexpr std::size_t kRandomTagLength = 8;

// kRandomTagLength characters from a-z and 0-9, drawn from the system's random source, so
// that names made from it cannot be guessed ahead by another user.
std::string RandomTag();

}  // namespace chipfeed::bound
