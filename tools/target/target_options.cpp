/*
 * Turns the program's arguments into a TTargetOptions and a TCommandAction. Each option is one
 * TOptionEntry in a table, pairing its name with whether it takes a value and a parser that writes
 * into the options and returns an error text, empty on success. ParseCommandLine first looks for a
 * help request anywhere, then walks the arguments once, splitting a value off after "=" or taking
 * the next argument, and stops at the first error. Checks that involve two options run only after
 * every argument has been applied, so their order on the command line does not matter.
 */
#include "tools/target/target_options.h"

#include "tools/target/protocol_bytes.h"
#include "tools/target/terminal_mode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace chipfeed::target {

namespace {

// One hour: the upper bound of every option given in milliseconds.
constexpr unsigned long long kMaxMilliseconds = 3'600'000;
constexpr unsigned long long kMaxJunk = 1000;
// Bounds the count after the colon of --nak-block and the count of --nak-eot.
constexpr unsigned long long kMaxRepeat = 1000;
constexpr unsigned long long kMaxBlockNumber = 1'000'000;
constexpr unsigned long long kMaxRequestLimit = 1'000'000;
constexpr unsigned long long kMaxByte = 255;
// The largest pid Linux hands out (PID_MAX_LIMIT on 64-bit systems).
constexpr unsigned long long kMaxPid = 4'194'304;
// One day; the usage text promises the same range for --idle-limit.
constexpr unsigned long long kMaxIdleSeconds = 86'400;
// Only a bound for reading the number; the offered rates are checked afterwards.
constexpr unsigned long long kMaxBaud = 10'000'000;

// Shown by --help. The baud list and the --idle-limit range it states are the ones the parsers
// below check, so a change on either side needs the other.
constexpr std::string_view kUsage =
    R"(Usage: chipfeed-target [OPTION]...
A virtual target loader: it answers the loader handshake and receives one file with
XModem, like the resident loader of a microcontroller. It opens a new pseudo-terminal
(or the device given with --device) and prints the path a sender should open as the
first line of standard output. Everything it sees and does is logged to standard error,
one line per event.

Line:
  --device PATH           serve this serial device instead of a new pseudo-terminal
  --baud RATE             speed of --device, or the line time kept with --line-time:
                          1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 or
                          230400 (default 115200)
  --line-time             make the pseudo-terminal as slow as a line at --baud with 8N1
                          characters (10 bits each): what the sender writes arrives one
                          character time after the other, and each answer leaves only
                          once what it answers has arrived and reaches the sender after
                          its own character time; a --reply-delay or --reply-delay-each
                          counts from that arrival. Not with --device, which keeps the
                          time of its line itself

Handshake (the sender sends 123 "{" or 124 "|" until it gets 123 or 124 back):
  --reply BYTE            answer with BYTE (0 to 255, decimal or 0x hex); default: the
                          handshake byte received
  --junk N                answer the first N handshake bytes with 0x55, one each
  --reply-delay MS        wait MS milliseconds before the answer (junk goes at once)
  --silent                never answer
  Other bytes are ignored. Handshake bytes that arrive after the answer are ignored.

Transfer (XModem receiver):
  --output PATH           write the file received, padding included, to PATH, whole or
                          not at all; without it the file is checked and dropped
  --mode MODE             how the file is asked for: checksum (NAK, 8-bit checksum,
                          the default), crc ("C", CRC-16) or g ("G", CRC-16 streaming
                          without block acknowledgements)
  --settle MS             quiet time after the answer before the first request
                          (default 300)
  --request-interval MS   repeat the request this often until a block starts
                          (default 1000)
  --request-limit N       give up after N requests without a block; 0 never gives up
                          (default 60)

Faults (K counts the blocks of the file from 1; these may be given more than once):
  --nak-block K[:N]       answer block K with NAK N times (default 1), dropping it
  --bad-reply-block K     answer block K once with 0x3F instead of ACK (block kept)
  --no-reply-block K      leave block K once without an answer (block kept)
  --cancel-block K        send CAN CAN CAN instead of the answer to block K
Faults at the start and the end:
  --cancel-handshake      send CAN CAN CAN instead of the first request
  --cancel-eot            send CAN CAN CAN instead of the answer to EOT
  --nak-eot N             answer the first N EOTs with NAK
  --reply-delay-each MS   wait MS milliseconds before every answer to a block or EOT

Other:
  --loop                  serve one session after the other (handshake and transfer)
                          until stopped, instead of a single one
  --exit-with-parent PID  end (as by SIGTERM) when the process PID, which started the
                          target, ends; at once if it has already ended. For test
                          programs, so that a crashed test leaves no target behind
  --idle-limit SECONDS    end when no byte has arrived on the line for SECONDS (1 to
                          86400), with exit status 4; off by default
  --help                  show this text and exit

Options take their value as the next argument or after "=" (--junk 3, --junk=3).

How the receiver judges blocks: SOH starts a 128-byte block, STX a 1024-byte one, in
every mode. A block whose number does not match its complement, whose check is wrong,
or in which the line falls silent for 1 s is answered with NAK; so is 10 s without any
block. After 10 such errors in a row, on any error in "g" mode, or when a block number
is neither the next nor the previous one, the receiver cancels with CAN CAN CAN. The
previous block sent again is acknowledged and dropped. Two CANs in a row from the
sender end the transfer. After its last answer the target waits up to 5 s for the
sender to close the line, so that the answer is not lost with the line.

Example: run "chipfeed-target --output received.bin", point the sender at the path it
prints (for instance /dev/pts/5), and watch the log.

Exit status:
  0    a file was received completely (and written to --output)
  1    the transfer failed: cancelled by either side, too many errors, no block after
       the requests, or the output could not be written
  2    bad command line
  3    the line could not be opened, or broke
  4    no byte arrived on the line for the time given with --idle-limit
  128+N  stopped by signal N (SIGINT 130, SIGTERM 143)
No partial output file is left behind in any case. With --loop a failed session is
logged and the next one begins; the target then ends only by a signal, a broken line
or the idle limit.
)";

using TApply = std::string (*)(TTargetOptions&, std::string_view);

// Names are matched whole against the part of an argument before "="; an entry without TakesValue
// gets an empty value and refuses "name=value".
struct TOptionEntry {
  std::string_view Name;
  bool TakesValue = false;
  TApply Apply = nullptr;  // returns an error text, empty when the value is good
};

// Accepts only plain decimal digits, so signs, spaces, a leading "+" and hex are refused before
// from_chars runs; "007" gives 7, while "" and "1e3" give nothing.
std::optional<unsigned long long> ParseDecimal(std::string_view text, unsigned long long low, unsigned long long high) {
  unsigned long long value = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for unsigned long long makes from_chars report result_out_of_range, so it
  // is refused instead of wrapping; a value outside low..high is refused the same way.
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// For --junk=x this yields "expected a whole number from 0 to 1000, got 'x'".
std::string RangeError(std::string_view value, unsigned long long low, unsigned long long high) {
  return "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", got '" +
         std::string(value) + "'";
}

// Parses a bounded number into target; returns an error text or nothing.
template <typename Number>
std::string ReadNumber(std::string_view value, unsigned long long low, unsigned long long high, Number& target) {
  // On an error the target keeps what it held, the default or an earlier occurrence of the same
  // option.
  const auto number = ParseDecimal(value, low, high);
  if (!number) {
    return RangeError(value, low, high);
  }
  target = static_cast<Number>(*number);
  return {};
}

// Only --request-interval passes a low of 1, so it is the one millisecond option that refuses 0;
// "--settle=250" sets 250 ms.
std::string ReadMilliseconds(std::string_view value, unsigned long long low, std::chrono::milliseconds& target) {
  unsigned long long count = 0;
  auto error = ReadNumber(value, low, kMaxMilliseconds, count);
  if (error.empty()) {
    target = std::chrono::milliseconds(count);
  }
  return error;
}

// Blocks are counted from 1, so block 0 is refused.
std::string ReadBlock(std::string_view value, unsigned& target) {
  return ReadNumber(value, 1, kMaxBlockNumber, target);
}

// Hex needs the 0x or 0X prefix and at least one digit after it: "0x7B" gives 123 and "0x100"
// (256) is refused, while a bare "0x" falls to the decimal path and fails there on the 'x'.
std::string ReadByte(std::string_view value, std::optional<std::uint8_t>& target) {
  std::optional<unsigned long long> number;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    const auto digits = value.substr(2);
    unsigned long long parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
    // A hex string too long for unsigned long long sets an error code, and trailing non-hex
    // characters leave end short of the text's end, so both are refused.
    if (error == std::errc{} && end == digits.data() + digits.size() && parsed <= kMaxByte) {
      number = parsed;
    }
  } else {
    number = ParseDecimal(value, 0, kMaxByte);
  }
  if (!number) {
    return "expected a byte from 0 to 255 (decimal or 0x hex), got '" + std::string(value) + "'";
  }
  target = static_cast<std::uint8_t>(*number);
  return {};
}

// FindOption searches this table in order and returns the first match, so each name must appear
// once; a new option needs an entry here and a line in the usage text.
const std::array kOptions{
    TOptionEntry{"--device", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   // Both "--device=" and an empty next argument reach here and are refused.
                   if (v.empty()) {
                     return "expected a device path";
                   }
                   o.Device = std::string(v);
                   return {};
                 }},
    TOptionEntry{"--baud", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   // The bound only limits the number read; a rate is accepted only when
                   // SpeedFromBaud gives a speed for it, and the cast to unsigned keeps the value
                   // since it is at most 10,000,000.
                   const auto rate = ParseDecimal(v, 1, kMaxBaud);
                   if (!rate || !SpeedFromBaud(static_cast<unsigned>(*rate))) {
                     return "expected one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, got '" +
                            std::string(v) + "'";
                   }
                   o.Baud = static_cast<unsigned>(*rate);
                   return {};
                 }},
    TOptionEntry{"--line-time", false,
                 [](TTargetOptions& o, std::string_view) -> std::string {
                   // Flags ignore their value, which is always empty because the parser refuses
                   // "=" for them.
                   o.LineTime = true;
                   return {};
                 }},
    TOptionEntry{"--output", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   if (v.empty()) {
                     return "expected a file path";
                   }
                   o.Output = std::string(v);
                   return {};
                 }},
    TOptionEntry{"--reply", true, [](TTargetOptions& o, std::string_view v) { return ReadByte(v, o.Reply); }},
    TOptionEntry{"--junk", true,
                 [](TTargetOptions& o, std::string_view v) { return ReadNumber(v, 0, kMaxJunk, o.Junk); }},
    TOptionEntry{"--reply-delay", true,
                 [](TTargetOptions& o, std::string_view v) { return ReadMilliseconds(v, 0, o.ReplyDelay); }},
    TOptionEntry{"--silent", false,
                 [](TTargetOptions& o, std::string_view) -> std::string {
                   o.Silent = true;
                   return {};
                 }},
    TOptionEntry{"--settle", true,
                 [](TTargetOptions& o, std::string_view v) { return ReadMilliseconds(v, 0, o.Settle); }},
    TOptionEntry{"--mode", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   // Mode names match exactly and are case-sensitive, so "CRC" or "G" is refused.
                   if (v == "checksum") {
                     o.Mode = TRequestMode::Checksum;
                   } else if (v == "crc") {
                     o.Mode = TRequestMode::Crc;
                   } else if (v == "g") {
                     o.Mode = TRequestMode::Streaming;
                   } else {
                     return "expected checksum, crc or g, got '" + std::string(v) + "'";
                   }
                   return {};
                 }},
    TOptionEntry{"--request-interval", true,
                 [](TTargetOptions& o, std::string_view v) { return ReadMilliseconds(v, 1, o.RequestInterval); }},
    TOptionEntry{
        "--request-limit", true,
        [](TTargetOptions& o, std::string_view v) { return ReadNumber(v, 0, kMaxRequestLimit, o.RequestLimit); }},
    TOptionEntry{"--nak-block", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   // The value is "K" or "K:N": "7:3" gives block 7 three NAKs, "7" gives it one,
                   // and "7:" and ":3" are refused because one side is empty. Without a colon,
                   // substr(0, npos) takes the whole value.
                   const auto colon = v.find(':');
                   unsigned block = 0;
                   unsigned times = 1;
                   if (auto error = ReadBlock(v.substr(0, colon), block); !error.empty()) {
                     return "block: " + error;
                   }
                   if (colon != std::string_view::npos) {
                     if (auto error = ReadNumber(v.substr(colon + 1), 1, kMaxRepeat, times); !error.empty()) {
                       return "count: " + error;
                     }
                   }
                   // Assigning rather than adding means the last --nak-block for a block wins:
                   // "--nak-block 4:2 --nak-block 4" leaves one NAK.
                   o.NakBlocks[block] = times;
                   return {};
                 }},
    TOptionEntry{"--bad-reply-block", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   unsigned block = 0;
                   auto error = ReadBlock(v, block);
                   if (error.empty()) {
                     // Each block named is collected; unlike --nak-block, these take no count.
                     o.BadReplyBlocks.insert(block);
                   }
                   return error;
                 }},
    TOptionEntry{"--no-reply-block", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   unsigned block = 0;
                   auto error = ReadBlock(v, block);
                   if (error.empty()) {
                     o.NoReplyBlocks.insert(block);
                   }
                   return error;
                 }},
    TOptionEntry{"--cancel-block", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   unsigned block = 0;
                   auto error = ReadBlock(v, block);
                   if (error.empty()) {
                     // Only the smallest block is kept, so "--cancel-block 9 --cancel-block 4" and
                     // the reverse order both cancel at block 4.
                     o.CancelBlock = o.CancelBlock ? std::min(*o.CancelBlock, block) : block;
                   }
                   return error;
                 }},
    TOptionEntry{"--cancel-handshake", false,
                 [](TTargetOptions& o, std::string_view) -> std::string {
                   o.CancelHandshake = true;
                   return {};
                 }},
    TOptionEntry{"--cancel-eot", false,
                 [](TTargetOptions& o, std::string_view) -> std::string {
                   o.CancelEot = true;
                   return {};
                 }},
    TOptionEntry{"--nak-eot", true,
                 [](TTargetOptions& o, std::string_view v) { return ReadNumber(v, 0, kMaxRepeat, o.NakEot); }},
    TOptionEntry{"--reply-delay-each", true,
                 [](TTargetOptions& o, std::string_view v) { return ReadMilliseconds(v, 0, o.ReplyDelayEach); }},
    TOptionEntry{"--loop", false,
                 [](TTargetOptions& o, std::string_view) -> std::string {
                   o.Loop = true;
                   return {};
                 }},
    TOptionEntry{"--exit-with-parent", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   // The range starts at 1, so a pid of 0 is never stored.
                   pid_t pid = 0;
                   auto error = ReadNumber(v, 1, kMaxPid, pid);
                   if (error.empty()) {
                     o.ExitWithParent = pid;
                   }
                   return error;
                 }},
    TOptionEntry{"--idle-limit", true,
                 [](TTargetOptions& o, std::string_view v) -> std::string {
                   // Seconds from 1 to one day; zero is refused, since leaving the option out is
                   // how the limit stays off.
                   unsigned long long seconds = 0;
                   auto error = ReadNumber(v, 1, kMaxIdleSeconds, seconds);
                   if (error.empty()) {
                     o.IdleLimit = std::chrono::seconds(seconds);
                   }
                   return error;
                 }},
};

// Linear search by exact name, so a prefix such as "--dev" or a bare "--" finds nothing and
// becomes an unknown option.
const TOptionEntry* FindOption(std::string_view name) {
  const auto found =
      std::find_if(kOptions.begin(), kOptions.end(), [&](const TOptionEntry& entry) { return entry.Name == name; });
  return found == kOptions.end() ? nullptr : &*found;
}

// The options parsed so far are dropped: a rejection carries only its action and error text.
TCommandLine Rejected(std::string error) {
  TCommandLine result;
  result.Action = TCommandAction::Reject;
  result.Error = std::move(error);
  return result;
}

}  // namespace

TCommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  // Help wins over everything else on the line: "--bogus --help" shows help instead of an error.
  // "-h" is known only here, not in the table.
  if (std::any_of(arguments.begin(), arguments.end(), [](std::string_view a) { return a == "--help" || a == "-h"; })) {
    TCommandLine help;
    help.Action = TCommandAction::ShowHelp;
    return help;
  }

  TCommandLine result;
  result.Action = TCommandAction::Run;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // Any argument not starting with "--" ends parsing, for instance the "4" in "--junk=3 4".
    if (!argument.starts_with("--")) {
      return Rejected("unexpected argument '" + std::string(argument) + "'");
    }
    // The split is at the first "=", so a value may itself hold "=": "--output=a=b.bin" writes to
    // "a=b.bin".
    const auto equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const TOptionEntry* entry = FindOption(name);
    if (entry == nullptr) {
      return Rejected("unknown option '" + std::string(name) + "'");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (!entry->TakesValue) {
        // So "--loop=1" is refused, and so is "--silent=".
        return Rejected("option '" + std::string(name) + "' takes no value");
      }
      value = argument.substr(equals + 1);
    } else if (entry->TakesValue) {
      if (index + 1 == arguments.size()) {
        // A value-taking option as the last argument has nothing to take.
        return Rejected("option '" + std::string(name) + "' needs a value");
      }
      // The next argument is taken as it is, even when it looks like an option: "--device --loop"
      // makes "--loop" the device path.
      value = arguments[++index];
    }
    // The error names the option: "option '--junk': expected a whole number from 0 to 1000, got
    // 'x'".
    if (auto error = entry->Apply(result.Options, value); !error.empty()) {
      return Rejected("option '" + std::string(name) + "': " + error);
    }
  }

  const TTargetOptions& options = result.Options;
  // A zero --reply-delay passes, so "--silent --reply-delay 0" is accepted; --reply counts by
  // being present at all, even as "--reply 0".
  if (options.Silent && (options.Reply || options.Junk > 0 || options.ReplyDelay.count() > 0)) {
    return Rejected("option '--silent' cannot be combined with '--reply', '--junk' or '--reply-delay'");
  }
  // The two refuse each other whatever their order, since the check runs after all arguments.
  if (options.LineTime && options.Device) {
    return Rejected("option '--line-time' cannot be combined with '--device', whose line keeps its own time");
  }
  return result;
}

// Returns a view of the static text, valid for the whole run.
std::string_view UsageText() { return kUsage; }

}  // namespace chipfeed::target
