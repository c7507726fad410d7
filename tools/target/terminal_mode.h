#pragma once

#include <termios.h>

#include <optional>

namespace chipfeed::target {

// The termios speed constant for a baud rate, or nothing for a rate the target does not offer.
std::optional<speed_t> SpeedFromBaud(unsigned baud);

// Puts a terminal into raw 8N1 mode without flow control: every byte passes unchanged in
// both directions, and a read returns as soon as one byte is there. A speed is set only
// when one is given (a pseudo-terminal has no real speed). Throws std::system_error.
void SetRawMode(int fd, std::optional<speed_t> speed);

}  // namespace chipfeed::target
