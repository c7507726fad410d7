#pragma once

#include <cstddef>

namespace chipfeed::bound {

// Fills memory in a way the optimiser may not drop, for key material about to be freed.
void SecureFill(void* memory, std::size_t size, unsigned char value) noexcept;

}  // namespace chipfeed::bound
