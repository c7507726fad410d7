#pragma once
// The enumerations and small types that the protocol component publishes. The enumerators
// keep their historical names and numbering because settings and logs refer to them by
// number; they are plain enums with a fixed underlying type so that both `ptXmodem` and
// `TProtocolType::ptXmodem` read well at the call site.

#include <cstdint>
#include <string>

namespace chipfeed::protocol {

enum TProtocolType : std::uint8_t {
  ptNoProtocol,
  ptXmodem,
  ptXmodemCRC,
  ptXmodem1K,
  ptXmodem1KG,
  ptYmodem,
  ptYmodemG,
  ptZmodem,
  ptKermit,
  ptAscii,
};

enum TBlockCheckMethod : std::uint8_t {
  bcmNone,
  bcmChecksum,
  bcmChecksum2,
  bcmCrc16,
  bcmCrc32,
  bcmCrcK,
};

enum TWriteFailAction : std::uint8_t {
  wfWriteNone,
  wfWriteFail,
  wfWriteRename,
  wfWriteAnyway,
  wfWriteResume,
};

// Options of a status notice (the `options` of OnProtocolStatus): the first of a transfer,
// one while it runs, the last.
inline constexpr std::uint16_t kStatusRunning = 0;
inline constexpr std::uint16_t kStatusFirst = 1;
inline constexpr std::uint16_t kStatusLast = 2;

// A file name handed between the component and its events. It is passed whole: a name cut
// to a length limit may name another file.
using TPassString = std::string;

constexpr bool IsXmodemType(TProtocolType type) { return type >= ptXmodem && type <= ptXmodem1KG; }
constexpr bool IsYmodemType(TProtocolType type) { return type == ptYmodem || type == ptYmodemG; }

}  // namespace chipfeed::protocol
