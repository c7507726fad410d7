#pragma once

#include <string>

namespace chipfeed::bound {

// The password of bound entries, fixed when the program is built
// (CMake cache variable CHIPFEED_BOUND_PASSWORD).
std::string DefaultBoundPassword();

}  // namespace chipfeed::bound
