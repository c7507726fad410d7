/*
 * Turns one TStatusValues snapshot into display texts. StatusFields calls small pure helpers for
 * names, file name, times, block counts, throughput, efficiency and progress. Names come from
 * fixed tables indexed by the reported number, with a fallback for numbers outside the table.
 * Rates use a tick counter of 18.2 ticks a second and are printed as whole numbers after explicit
 * rounding.
 */
#include "protocol/status/status_values.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "port/result_codes.h"
#include "port/ticks.h"

namespace chipfeed::protocol {
namespace {

// The array is indexed directly by the protocol type number, so its order must follow the protocol
// component's numbering. kProtocolTypeCount fixes its length.
constexpr std::array<std::string_view, kProtocolTypeCount> kProtocolNames = {
    "None", "Xmodem", "XmodemCRC", "Xmodem1K", "Xmodem1KG", "Ymodem", "YmodemG", "Zmodem", "Kermit", "Ascii"};

// Indexed by method − kBlockCheckFirst, so method 1 maps to "Checksum" and method 5 to
// "CrcKermit".
constexpr std::array<std::string_view, kBlockCheckLast - kBlockCheckFirst + 1> kBlockCheckNames = {
    "Checksum", "Checksum2", "Crc16", "Crc32", "CrcKermit"};

constexpr std::string_view kNoBlockCheck = "No check";
constexpr const char* kThroughputFormat = "%5.0f CPS";
constexpr const char* kEfficiencyFormat = "%3.0f%%";
constexpr std::size_t kFormatBufferSize = 64;

constexpr unsigned char kUtf8ContinuationMask = 0xC0;
constexpr unsigned char kUtf8ContinuationBits = 0x80;

// The fixed-point formatting these fields were designed with rounds halves away from zero,
// while printf rounds them to even; round first so "%.0f" only prints a whole number.
std::string FormatWhole(const char* format, double value) {
  double whole = std::round(value);
  // Rounding −0.4 gives −0.0, which printf shows as "-0". It compares equal to 0.0, so the
  // assignment replaces it with +0.0.
  if (whole == 0.0) whole = 0.0;  // never print "-0"
  std::array<char, kFormatBufferSize> buffer{};
  std::snprintf(buffer.data(), buffer.size(), format, whole);
  return buffer.data();
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & kUtf8ContinuationMask) == kUtf8ContinuationBits;
}

}  // namespace

std::string ProtocolName(int protocolType) {
  // Any type outside the table, negative ones included, shows as the first entry, "None".
  if (protocolType < 0 || protocolType >= kProtocolTypeCount) return std::string(kProtocolNames[0]);
  return std::string(kProtocolNames[static_cast<std::size_t>(protocolType)]);
}

std::string BlockCheckName(int blockCheckMethod) {
  if (blockCheckMethod < kBlockCheckFirst || blockCheckMethod > kBlockCheckLast) return std::string(kNoBlockCheck);
  return std::string(kBlockCheckNames[static_cast<std::size_t>(blockCheckMethod - kBlockCheckFirst)]);
}

std::string ShortFileName(std::string_view path) {
  // The name is whatever follows the last '/'; a path without one is taken whole.
  const auto separator = path.find_last_of('/');
  const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);

  std::size_t characters = 0;
  // Continuation bytes are skipped, so only lead bytes are counted. At the 19th lead byte the name
  // is cut just before it, keeping 18 whole characters. A 20-character ASCII name becomes its
  // first 18 characters plus "...", and an 18-character name is kept whole.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsUtf8Continuation(name[i])) continue;
    if (characters == kMaxShownFileName) return std::string(name.substr(0, i)) + std::string(kFileNameEllipsis);
    ++characters;
  }
  return std::string(name);
}

std::string TimeText(std::int64_t seconds) {
  // Counters never run backwards; a negative value could only come from a torn read.
  if (seconds < 0) seconds = 0;
  const std::int64_t rest = seconds % kSecondsPerMinute;
  // Minutes are not capped at an hour: 3725 seconds gives "62:05", which the padding turns into "
  // 62:05".
  std::string text = Decimal(seconds / kSecondsPerMinute) + ":" + (rest < 10 ? "0" : "") + Decimal(rest);
  if (text.size() < kTimeTextWidth) text.insert(0, kTimeTextWidth - text.size(), ' ');
  return text;
}

double Throughput(std::int64_t bytesTransferred, std::int64_t startOffset, std::int64_t transferTicks) {
  if (transferTicks <= 0) return 0.0;
  // The result is bytes since the start offset divided by elapsed seconds. For example, 9100 bytes
  // after 91 ticks gives 9100 / (91 / 18.2) = 1820 characters a second.
  return static_cast<double>(bytesTransferred - startOffset) / (static_cast<double>(transferTicks) / kTicksPerSecond);
}

std::string ThroughputText(double charsPerSecond) { return FormatWhole(kThroughputFormat, charsPerSecond); }

double Efficiency(double charsPerSecond, std::int64_t lineBitRate) {
  // A 9600-bit line carries 960 characters a second, so 480 cps reads as 50 %. A rate below 10
  // bits gives a zero character rate, and the result is 0.
  const std::int64_t charRate = lineBitRate / kBitsPerCharacter;
  if (charRate == 0) return 0.0;
  return charsPerSecond / static_cast<double>(charRate) * kPercent;
}

std::string EfficiencyText(double percent) { return FormatWhole(kEfficiencyFormat, percent); }

// The total rounds down while BlocksRemaining rounds up. With 2500 bytes in 1024-byte blocks, the
// total reads 2, while 2500 remaining bytes read 3 blocks.
std::int64_t TotalBlocks(std::int64_t sourceSize, std::int64_t blockSize) {
  return blockSize == 0 ? 0 : sourceSize / blockSize;
}

std::int64_t BlocksTransferred(std::int64_t bytesTransferred, std::int64_t blockSize) {
  return blockSize == 0 ? 0 : bytesTransferred / blockSize;
}

std::int64_t BlocksRemaining(std::int64_t bytesRemaining, std::int64_t blockSize) {
  return blockSize == 0 ? 0 : (bytesRemaining + blockSize - 1) / blockSize;
}

int ProgressPercent(std::int64_t bytesTransferred, std::int64_t sourceSize) {
  if (sourceSize <= 0 || bytesTransferred <= 0) return 0;
  // Exact integer rounding: a float quotient may land just beside a half and tip it.
  const std::int64_t scaled = bytesTransferred * kPercent;
  // Halves go to the even neighbour. For 1 of 200 bytes, 100 / 200 is 0 rest 100; the half follows
  // an even 0, so the result stays 0 %. For 3 of 200 bytes, 300 / 200 is 1 rest 100; the half
  // follows an odd 1, so the result is 2 %.
  std::int64_t whole = scaled / sourceSize;
  const std::int64_t twiceRest = (scaled % sourceSize) * 2;
  if (twiceRest > sourceSize || (twiceRest == sourceSize && whole % 2 != 0)) ++whole;
  return static_cast<int>(whole);
}

TStatusFields StatusFields(const TStatusValues& v) {
  // All three block counts divide by b and show 0 when it is 0.
  const std::int64_t b = v.CurrentBlockSize;
  const double cps = Throughput(v.BytesTransferred, v.StartOffset, v.TransferTicks);

  TStatusFields f;
  f.Protocol = ProtocolName(v.ProtocolType);
  f.BlockCheck = BlockCheckName(v.BlockCheckMethod);
  f.FileName = ShortFileName(v.FileName);
  f.FileSize = Decimal(v.SourceSize);
  f.BlockSize = Decimal(b);
  f.TotalBlocks = Decimal(TotalBlocks(v.SourceSize, b));
  f.BytesTransferred = Decimal(v.BytesTransferred);
  f.BytesRemaining = Decimal(v.BytesRemaining);
  f.BlocksTransferred = Decimal(BlocksTransferred(v.BytesTransferred, b));
  f.BlocksRemaining = Decimal(BlocksRemaining(v.BytesRemaining, b));
  f.BlockErrors = Decimal(v.BlockErrors);
  f.TotalErrors = Decimal(v.TotalErrors);
  f.EstimatedTime = TimeText(v.EstimatedSeconds);
  f.ElapsedTime = TimeText(port::TicksToSeconds(static_cast<long>(v.TransferTicks)));
  f.RemainingTime = TimeText(v.RemainingSeconds);
  f.Throughput = ThroughputText(cps);
  f.Efficiency = EfficiencyText(Efficiency(cps, v.LineBitRate));
  // Every protocol other than Kermit shows 0, whatever the snapshot holds.
  f.KermitWindows = Decimal(v.ProtocolType == kProtocolTypeKermit ? v.KermitWindows : 0);
  f.StatusMsg = port::StatusText(v.TransferStatus);
  // The one non-text field; it becomes the meter position.
  f.Progress = ProgressPercent(v.BytesTransferred, v.SourceSize);
  return f;
}

}  // namespace chipfeed::protocol
