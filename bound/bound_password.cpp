#include "bound/bound_password.h"

#include "bound/bound_password_config.h"

namespace chipfeed::bound {

std::string DefaultBoundPassword() {
  // The last byte is a terminator added by the generator so the array is never empty.
  return std::string(reinterpret_cast<const char*>(generated::kBoundPasswordBytes),
                     sizeof generated::kBoundPasswordBytes - 1);
}

}  // namespace chipfeed::bound
