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
enum class RequestMode {
  checksum,   // NAK: 8-bit checksum
  crc,        // "C": CRC-16
  streaming,  // "G": CRC-16, no acknowledgements for blocks
};

// Everything the command line can set. Block numbers in the fault options count the
// blocks of the file from 1 and do not wrap at 256.
struct TargetOptions {
  static constexpr unsigned kDefaultBaud = 115200;
  static constexpr std::chrono::milliseconds kDefaultSettle{300};
  static constexpr std::chrono::milliseconds kDefaultRequestInterval{1000};
  static constexpr unsigned kDefaultRequestLimit = 60;

  std::optional<std::string> m_device;
  unsigned m_baud = kDefaultBaud;
  std::optional<std::string> m_output;

  std::optional<std::uint8_t> m_reply;  // nothing: echo the handshake byte
  unsigned m_junk = 0;
  std::chrono::milliseconds m_reply_delay{0};
  bool m_silent = false;

  std::chrono::milliseconds m_settle = kDefaultSettle;
  RequestMode m_mode = RequestMode::checksum;
  std::chrono::milliseconds m_request_interval = kDefaultRequestInterval;
  unsigned m_request_limit = kDefaultRequestLimit;  // 0: no limit

  std::map<unsigned, unsigned> m_nak_blocks;  // block -> how many times
  std::set<unsigned> m_bad_reply_blocks;
  std::set<unsigned> m_no_reply_blocks;
  std::optional<unsigned> m_cancel_block;
  bool m_cancel_handshake = false;
  bool m_cancel_eot = false;
  unsigned m_nak_eot = 0;
  std::chrono::milliseconds m_reply_delay_each{0};

  bool m_loop = false;

  // Ties the target's life to the process that started it: a test that dies takes its
  // targets (and their pseudo-terminals) with it.
  std::optional<pid_t> m_exit_with_parent;           // the pid of that process
  std::optional<std::chrono::seconds> m_idle_limit;  // end when nothing arrives this long
};

enum class CommandAction { run, show_help, reject };

struct CommandLine {
  CommandAction m_action = CommandAction::reject;
  TargetOptions m_options;
  std::string m_error;  // why the command line was rejected
};

// Reads the arguments that follow the program name. Options take their value as the next
// argument or after "=" (--junk 3, --junk=3).
CommandLine parse_command_line(std::span<const std::string_view> arguments);

// The text of --help.
std::string_view usage_text();

}  // namespace chipfeed::target
