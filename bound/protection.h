#pragma once

namespace chipfeed::bound {

// Common root of the cipher and hash classes.
class TProtection {
 public:
  TProtection() = default;
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;
  virtual ~TProtection() = default;
};

}  // namespace chipfeed::bound
