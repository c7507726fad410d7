#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace chipfeed::target {

// The byte the receiver sends to ask for the file, and with it the block check.
enum class TRequestMode {
  Checksum,   // NAK: 8-bit checksum
  Crc,        // "C": CRC-16
  Streaming,  // "G": CRC-16, no acknowledgements for blocks
};

// Everything the command line can set. Block numbers in the fault options count the
// blocks of the file from 1 and do not wrap at 256.
struct TTargetOptions {
  static constexpr unsigned kDefaultBaud = 115200;
  static constexpr std::chrono::milliseconds kDefaultSettle{300};
  static constexpr std::chrono::milliseconds kDefaultRequestInterval{1000};
  static constexpr unsigned kDefaultRequestLimit = 60;

  std::optional<std::string> Device;
  unsigned Baud = kDefaultBaud;
  // Keep the time Baud takes on a real line on the pseudo-terminal, which moves bytes at once.
  bool LineTime = false;
  std::optional<std::string> Output;

  std::optional<std::uint8_t> Reply;  // nothing: echo the handshake byte
  unsigned Junk = 0;
  std::chrono::milliseconds ReplyDelay{0};
  bool Silent = false;

  std::chrono::milliseconds Settle = kDefaultSettle;
  TRequestMode Mode = TRequestMode::Checksum;
  std::chrono::milliseconds RequestInterval = kDefaultRequestInterval;
  unsigned RequestLimit = kDefaultRequestLimit;  // 0: no limit

  std::map<unsigned, unsigned> NakBlocks;  // block -> how many times
  std::set<unsigned> BadReplyBlocks;
  std::set<unsigned> NoReplyBlocks;
  std::optional<unsigned> CancelBlock;
  bool CancelHandshake = false;
  bool CancelEot = false;
  unsigned NakEot = 0;
  std::chrono::milliseconds ReplyDelayEach{0};

  bool Loop = false;

  // Ties the target's life to the process that started it: a test that dies takes its
  // targets (and their pseudo-terminals) with it.
  std::optional<pid_t> ExitWithParent;            // the pid of that process
  std::optional<std::chrono::seconds> IdleLimit;  // end when nothing arrives this long
};

enum class TCommandAction { Run, ShowHelp, Reject };

struct TCommandLine {
  TCommandAction Action = TCommandAction::Reject;
  TTargetOptions Options;
  std::string Error;  // why the command line was rejected
};

// Reads the arguments that follow the program name. Options take their value as the next
// argument or after "=" (--junk 3, --junk=3).
TCommandLine ParseCommandLine(std::span<const std::string_view> arguments);

// The text of --help.
std::string_view UsageText();

}  // namespace chipfeed::target
