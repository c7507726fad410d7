#pragma once
// The XModem transmitter: a notice handler without a thread or a loop of its own. Every call
// (data arrived, a timer or output trigger fired, a cancel request) advances the state
// machine as far as it can without waiting. The receiver's handshake byte chooses the block
// check: NAK checksum, "C" CRC-16, "G" CRC-16 with streaming.

#include <cstdint>

#include "port/custom_com_port.h"
#include "port/ticks.h"
#include "protocol/protocol_types.h"
#include "protocol/transfer_data.h"

namespace chipfeed::protocol {

// Bytes on the line.
inline constexpr std::uint8_t kSoh = 1;  // header of a 128-byte block
inline constexpr std::uint8_t kStx = 2;  // header of a 1024-byte block
inline constexpr std::uint8_t kEot = 4;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kBs = 8;
inline constexpr std::uint8_t kNak = 21;  // also the receiver's request for checksum blocks
inline constexpr std::uint8_t kCan = 24;
inline constexpr std::uint8_t kCrcRequest = 'C';
inline constexpr std::uint8_t kStreamingRequest = 'G';

inline constexpr unsigned kShortBlockSize = 128;
inline constexpr unsigned kLongBlockSize = 1024;

// Values every XModem set-up writes.
inline constexpr unsigned kXmodemBlockReplyWait = static_cast<unsigned>(port::SecondsToTicks(5));
inline constexpr unsigned kXmodemErrorLimit = 5;
inline constexpr unsigned kXmodemOverhead = 5;      // header, number, complement, the larger check
inline constexpr unsigned kXmodemTurnDelay = 1000;  // ms
inline constexpr unsigned kXmodemFinishWait = 0;    // computed

// Upper-casing the path before opening only helps where file names ignore case; elsewhere it
// would make every upload of a lower-case path fail.
#if defined(_WIN32)
inline constexpr bool kFileNamesIgnoreCase = true;
#else
inline constexpr bool kFileNamesIgnoreCase = false;
#endif

// Sets up one of the four XModem types; returns 0 or a negative code.
int SetupXmodem(TransferData& data, bool crc, bool longBlocks, bool streaming);
int ChooseCrc(TransferData& data, bool on);
int ChooseLongBlocks(TransferData& data, bool on);
int ChooseStreaming(TransferData& data, bool on);
TProtocolType TypeFromModes(bool crc, bool longBlocks, bool streaming, bool ymodemFamily);

// The preparation StartTransfer calls: counters, first status, next-file request.
void PrepareSending(TransferData& data);

// The handler; returns 1 when the transfer is over at the end of the call, else 0.
int XmodemSender(port::TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam);

}  // namespace chipfeed::protocol
