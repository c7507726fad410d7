/*
 * Writes value through a volatile pointer, so the compiler must keep every single store.
 */
#include "bound/secure_wipe.h"

namespace chipfeed::bound {

void SecureFill(void* memory, std::size_t size, unsigned char value) noexcept {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = value;
  }
}

}  // namespace chipfeed::bound
