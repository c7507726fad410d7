/*
 * Builds a random tag of lowercase letters and digits drawn from std::random_device.
 */
#include "bound/random_name.h"

#include <random>

namespace chipfeed::bound {

std::string RandomTag() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // sizeof counts the terminating null, so 37 - 2 = 35 is the last character's index.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string tag(kRandomTagLength, 'x');
  for (char& c : tag) {
    c = kAlphabet[pick(device)];
  }
  return tag;
}

}  // namespace chipfeed::bound
