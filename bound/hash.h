#pragma once

#include "bound/protection.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace chipfeed::bound {

class THash : public TProtection {
 public:
  virtual void Reset() = 0;
  virtual void Absorb(const void* data, std::size_t length) = 0;
  virtual void Finish() = 0;
  // Writable on purpose: the cipher encrypts a key digest in place so it never stays in plain.
  virtual std::uint8_t* Digest() = 0;
  virtual std::size_t DigestLength() const = 0;
};

// Stands for a hash class: makes a fresh object of it.
using THashClass = std::unique_ptr<THash> (*)();

}  // namespace chipfeed::bound
