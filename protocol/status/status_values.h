#pragma once
// What the protocol status window shows, computed from a snapshot of the protocol's read-only
// values. Plain C++ so every field can be checked without a window or a running transfer.

#include <cstdint>
#include <string>
#include <string_view>

namespace chipfeed::protocol {

// Protocol type and block-check numbers as the protocol component reports them.
inline constexpr int kProtocolTypeCount = 10;  // ptNoProtocol .. ptAscii
inline constexpr int kProtocolTypeKermit = 8;  // ptKermit
inline constexpr int kBlockCheckFirst = 1;     // bcmChecksum
inline constexpr int kBlockCheckLast = 5;      // bcmCrcK

// File names longer than this are cut and marked with kFileNameEllipsis.
inline constexpr std::size_t kMaxShownFileName = 18;
inline constexpr std::string_view kFileNameEllipsis = "...";

// Time texts are padded on the left with blanks to this width.
inline constexpr std::size_t kTimeTextWidth = 6;
inline constexpr std::int64_t kSecondsPerMinute = 60;

// Ticks per second as the throughput formula counts them (one tick is 55 ms).
inline constexpr double kTicksPerSecond = 18.2;

// Line bits per character in the efficiency formula (start, eight data, stop).
inline constexpr std::int64_t kBitsPerCharacter = 10;

inline constexpr int kPercent = 100;

// One snapshot of the protocol's values, read once per update.
struct TStatusValues {
  int ProtocolType = 0;
  int BlockCheckMethod = 0;
  std::string FileName;  // full path of the file being sent
  std::int64_t SourceSize = 0;
  std::int64_t CurrentBlockSize = 0;  // b: data in the block in hand, else the block size
  std::int64_t BytesTransferred = 0;
  std::int64_t BytesRemaining = 0;
  std::int64_t BlockErrors = 0;
  std::int64_t TotalErrors = 0;
  std::int64_t TransferTicks = 0;
  std::int64_t StartOffset = 0;
  std::int64_t LineBitRate = 0;
  int TransferStatus = 0;
  std::int64_t EstimatedSeconds = 0;  // EstimateSeconds(SourceSize)
  std::int64_t RemainingSeconds = 0;  // EstimateSeconds(BytesRemaining)
  std::int64_t KermitWindows = 0;     // only meaningful for a Kermit transfer
};

// The texts of the value fields and the meter position.
struct TStatusFields {
  std::string Protocol;
  std::string BlockCheck;
  std::string FileName;
  std::string FileSize;
  std::string BlockSize;
  std::string TotalBlocks;
  std::string BytesTransferred;
  std::string BytesRemaining;
  std::string BlocksTransferred;
  std::string BlocksRemaining;
  std::string BlockErrors;
  std::string TotalErrors;
  std::string EstimatedTime;
  std::string ElapsedTime;
  std::string RemainingTime;
  std::string Throughput;
  std::string Efficiency;
  std::string KermitWindows;
  std::string StatusMsg;
  int Progress = 0;
};

std::string ProtocolName(int protocolType);
std::string BlockCheckName(int blockCheckMethod);

// The name part of a path, cut to kMaxShownFileName characters plus kFileNameEllipsis when
// longer. Characters are counted as UTF-8 code points so a name is never cut inside one.
std::string ShortFileName(std::string_view path);

// "m:ss", padded on the left with blanks to kTimeTextWidth.
std::string TimeText(std::int64_t seconds);

// Characters per second since the start of the transfer; 0 before the first tick.
double Throughput(std::int64_t bytesTransferred, std::int64_t startOffset, std::int64_t transferTicks);
std::string ThroughputText(double charsPerSecond);

// Throughput as a share of the line's character rate; 0 when the rate is unknown.
double Efficiency(double charsPerSecond, std::int64_t lineBitRate);
std::string EfficiencyText(double percent);

// Block counts for a block length b; all 0 when b is 0.
std::int64_t TotalBlocks(std::int64_t sourceSize, std::int64_t blockSize);
std::int64_t BlocksTransferred(std::int64_t bytesTransferred, std::int64_t blockSize);
std::int64_t BlocksRemaining(std::int64_t bytesRemaining, std::int64_t blockSize);

// Share of the file sent in whole percent, halves to even; 0 for an empty file.
int ProgressPercent(std::int64_t bytesTransferred, std::int64_t sourceSize);

TStatusFields StatusFields(const TStatusValues& values);

}  // namespace chipfeed::protocol
