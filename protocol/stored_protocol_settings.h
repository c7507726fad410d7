#pragma once
// The settings of the protocols this program does not carry out (Zmodem, Kermit, ASCII). The
// component keeps them so that they read back as they were written and travel with Assign;
// nothing else uses them.

#include "port/ticks.h"

namespace chipfeed::protocol {

inline constexpr unsigned kDefaultKermitMaxLen = 80;
inline constexpr unsigned kDefaultKermitTimeoutSecs = 5;
inline constexpr unsigned kDefaultAsciiEOFTimeout = static_cast<unsigned>(port::SecondsToTicks(20));

struct TStoredProtocolSettings {
  bool ZmodemOptionOverride = false;
  bool ZmodemSkipNoFile = false;
  unsigned ZmodemFileOption = 0;
  bool ZmodemRecover = false;
  bool Zmodem8K = false;
  unsigned ZmodemFinishRetry = 0;
  bool ZmodemEscControl = false;
  // Kermit's customary values: 80-character packets, 5 s time-out, CR after a packet, '#'
  // before control characters, 'Y' (binary quoting when asked), '~' before repeats.
  unsigned KermitMaxLen = kDefaultKermitMaxLen;
  unsigned KermitMaxWindows = 0;
  unsigned KermitSWCTurnDelay = 0;
  unsigned KermitTimeoutSecs = kDefaultKermitTimeoutSecs;
  char KermitPadCharacter = ' ';
  unsigned KermitPadCount = 0;
  char KermitTerminator = '\r';
  char KermitCtlPrefix = '#';
  char KermitHighbitPrefix = 'Y';
  char KermitRepeatPrefix = '~';
  unsigned AsciiCharDelay = 0;
  unsigned AsciiLineDelay = 0;
  char AsciiEOLChar = '\r';
  unsigned AsciiCRTranslation = 0;
  unsigned AsciiLFTranslation = 0;
  unsigned AsciiEOFTimeout = kDefaultAsciiEOFTimeout;  // ticks
};

}  // namespace chipfeed::protocol
