/*
 * Table-driven checks of StatusFields, which turns one TStatusValues snapshot into the display's
 * texts, and of the helpers TimeText, ThroughputText, EfficiencyText and ProgressPercent. Each
 * case starts from Running, changes only the members it tests, and picks one string of the result
 * through a member pointer, so a single loop covers every field. The expected strings fix
 * rounding, padding widths and clamping, and what is shown for a zero block size, zero ticks and a
 * zero or tiny line rate.
 */
#include "protocol/status/status_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chipfeed::protocol {
namespace {

// A transfer half way through a 1000-byte file at 1200 bit/s, 5 seconds in.
TStatusValues Running() {
  // Worked numbers for this baseline: total blocks is 1000 / 128 cut down to 7, 512 / 128 = 4
  // sent, 488 / 128 rounded up to 4 remaining. The 91 ticks show as 5 s, so 512 bytes give 102.4
  // CPS. At 1200 bit/s the line carries 120 characters a second, and 102.4 / 120 shows as 85%.
  TStatusValues v;
  v.ProtocolType = 1;
  v.BlockCheckMethod = 1;
  v.FileName = "/home/dev/fw/main.bin";
  v.SourceSize = 1000;
  v.CurrentBlockSize = 128;
  v.BytesTransferred = 512;
  v.BytesRemaining = 488;
  v.BlockErrors = 1;
  v.TotalErrors = 3;
  v.TransferTicks = 91;
  v.LineBitRate = 1200;
  v.TransferStatus = 4700;
  v.EstimatedSeconds = 8;
  v.RemainingSeconds = 4;
  return v;
}

// what labels the case in failure output; field points at the one std::string member of
// TStatusFields the case checks.
struct FieldCase {
  const char* what;
  TStatusValues values;
  std::string TStatusFields::*field;
  std::string expected;
};

// Each case built with With differs from Running only in the members its lambda sets.
template <typename Change>
TStatusValues With(Change change) {
  TStatusValues v = Running();
  change(v);
  return v;
}

std::vector<FieldCase> FieldCases() {
  // File names are cut to 18 characters plus "...", while 18 characters stay whole. Block counts
  // divide by CurrentBlockSize: totals are cut down and remaining counts rounded up, and a block
  // size of 0 shows 0 in all three counts. Elapsed time comes from ticks: 91 show as 5 s and 1092
  // as 60 s.
  return {
      {"protocol name", Running(), &TStatusFields::Protocol, "Xmodem"},
      {"CRC protocol", With([](auto& v) { v.ProtocolType = 2; }), &TStatusFields::Protocol, "XmodemCRC"},
      {"protocol 0", With([](auto& v) { v.ProtocolType = 0; }), &TStatusFields::Protocol, "None"},
      {"unknown protocol", With([](auto& v) { v.ProtocolType = 10; }), &TStatusFields::Protocol, "None"},
      {"negative protocol", With([](auto& v) { v.ProtocolType = -1; }), &TStatusFields::Protocol, "None"},
      {"checksum", Running(), &TStatusFields::BlockCheck, "Checksum"},
      {"crc16", With([](auto& v) { v.BlockCheckMethod = 3; }), &TStatusFields::BlockCheck, "Crc16"},
      {"crc kermit", With([](auto& v) { v.BlockCheckMethod = 5; }), &TStatusFields::BlockCheck, "CrcKermit"},
      {"no block check", With([](auto& v) { v.BlockCheckMethod = 0; }), &TStatusFields::BlockCheck, "No check"},
      {"unknown block check", With([](auto& v) { v.BlockCheckMethod = 6; }), &TStatusFields::BlockCheck, "No check"},

      {"name part of the path", Running(), &TStatusFields::FileName, "main.bin"},
      {"18 characters whole", With([](auto& v) { v.FileName = "/fw/abcdefghijklmnopqr"; }), &TStatusFields::FileName,
       "abcdefghijklmnopqr"},
      {"19 characters cut", With([](auto& v) { v.FileName = "/fw/abcdefghijklmnopqrs"; }), &TStatusFields::FileName,
       "abcdefghijklmnopqr..."},
      {"cut counts characters, not bytes", With([](auto& v) {
         // This name is 21 bytes but 20 characters. Keeping 18 characters ends at r, where keeping
         // 18 bytes would end at q.
         v.FileName =
             "\xC3\xA4"
             "bcdefghijklmnopqrst";
       }),
       &TStatusFields::FileName,
       "\xC3\xA4"
       "bcdefghijklmnopqr..."},
      {"ampersand kept", With([](auto& v) { v.FileName = "a&b.bin"; }), &TStatusFields::FileName, "a&b.bin"},

      {"file size", Running(), &TStatusFields::FileSize, "1000"},
      {"block size", Running(), &TStatusFields::BlockSize, "128"},
      {"total blocks", Running(), &TStatusFields::TotalBlocks, "7"},
      {"bytes transferred", Running(), &TStatusFields::BytesTransferred, "512"},
      {"bytes remaining", Running(), &TStatusFields::BytesRemaining, "488"},
      {"blocks transferred", Running(), &TStatusFields::BlocksTransferred, "4"},
      {"blocks remaining round up", Running(), &TStatusFields::BlocksRemaining, "4"},
      {"blocks remaining exact", With([](auto& v) {
         // 744 + 256 = 1000, and 256 / 128 = 2 exactly, so nothing is rounded up.
         v.BytesTransferred = 744;
         v.BytesRemaining = 256;
       }),
       &TStatusFields::BlocksRemaining, "2"},
      {"block errors", Running(), &TStatusFields::BlockErrors, "1"},
      {"total errors", Running(), &TStatusFields::TotalErrors, "3"},

      // The last block of a 200-byte file holds 72 bytes of data.
      {"last block size", With([](auto& v) {
         // With block size 72, the total is 200 / 72 cut down to 2, and the remaining count is 72
         // / 72 = 1.
         v.SourceSize = 200;
         v.CurrentBlockSize = 72;
       }),
       &TStatusFields::BlockSize, "72"},
      {"last block total", With([](auto& v) {
         v.SourceSize = 200;
         v.CurrentBlockSize = 72;
       }),
       &TStatusFields::TotalBlocks, "2"},
      {"last block remaining", With([](auto& v) {
         v.SourceSize = 200;
         v.CurrentBlockSize = 72;
         v.BytesTransferred = 128;
         v.BytesRemaining = 72;
       }),
       &TStatusFields::BlocksRemaining, "1"},
      {"b 0 total blocks", With([](auto& v) { v.CurrentBlockSize = 0; }), &TStatusFields::TotalBlocks, "0"},
      {"b 0 blocks transferred", With([](auto& v) { v.CurrentBlockSize = 0; }), &TStatusFields::BlocksTransferred, "0"},
      {"b 0 blocks remaining", With([](auto& v) { v.CurrentBlockSize = 0; }), &TStatusFields::BlocksRemaining, "0"},

      {"estimated time", Running(), &TStatusFields::EstimatedTime, "  0:08"},
      {"elapsed time from ticks", Running(), &TStatusFields::ElapsedTime, "  0:05"},
      {"elapsed minute", With([](auto& v) { v.TransferTicks = 1092; }), &TStatusFields::ElapsedTime, "  1:00"},
      {"remaining time", Running(), &TStatusFields::RemainingTime, "  0:04"},
      {"remaining 65 s", With([](auto& v) { v.RemainingSeconds = 65; }), &TStatusFields::RemainingTime, "  1:05"},

      {"throughput", Running(), &TStatusFields::Throughput, "  102 CPS"},
      {"throughput from the start offset", With([](auto& v) {
         // Throughput counts only the bytes sent since StartOffset: (1000 - 200) bytes over 182
         // ticks (10 s) gives 80 CPS.
         v.BytesTransferred = 1000;
         v.StartOffset = 200;
         v.TransferTicks = 182;
       }),
       &TStatusFields::Throughput, "   80 CPS"},
      {"no ticks, no throughput", With([](auto& v) { v.TransferTicks = 0; }), &TStatusFields::Throughput, "    0 CPS"},
      {"efficiency", Running(), &TStatusFields::Efficiency, " 85%"},
      {"no ticks, no efficiency", With([](auto& v) { v.TransferTicks = 0; }), &TStatusFields::Efficiency, "  0%"},
      {"no line rate", With([](auto& v) { v.LineBitRate = 0; }), &TStatusFields::Efficiency, "  0%"},
      {"line rate below one character", With([](auto& v) { v.LineBitRate = 9; }), &TStatusFields::Efficiency, "  0%"},

      {"kermit windows of a kermit transfer", With([](auto& v) {
         // Kermit windows are shown only for protocol type 8; for any other type the field shows 0
         // even when KermitWindows is set.
         v.ProtocolType = 8;
         v.KermitWindows = 3;
       }),
       &TStatusFields::KermitWindows, "3"},
      {"kermit windows otherwise", With([](auto& v) { v.KermitWindows = 3; }), &TStatusFields::KermitWindows, "0"},

      {"status ok", Running(), &TStatusFields::StatusMsg, "OK"},
      {"status text", With([](auto& v) { v.TransferStatus = 4709; }), &TStatusFields::StatusMsg, "Bad checksum or CRC"},
      {"status without text", With([](auto& v) { v.TransferStatus = 4724; }), &TStatusFields::StatusMsg, ""},
  };
}

TEST(StatusFieldsTest, EveryFieldFollowsItsFormula) {
  for (const FieldCase& c : FieldCases()) {
    // The member pointer selects the field under test; the case label names the failure.
    EXPECT_EQ(StatusFields(c.values).*(c.field), c.expected) << c.what;
  }
}

// Times are minutes:seconds, right-aligned in six characters. Minutes keep growing past 99 and
// widen the text, and negative seconds show as 0:00.
TEST(StatusFieldsTest, TimeTextPadsToSixAndNeverCuts) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "  0:00"},    {9, "  0:09"},    {65, "  1:05"},     {600, " 10:00"},
      {5999, " 99:59"}, {6000, "100:00"}, {60000, "1000:00"}, {-5, "  0:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeText(seconds), text) << seconds;
}

// Throughput is right-aligned in five digits before " CPS", and a sixth digit widens the text.
// Halves round up (2.5 to 3), and -0.2 shows as 0. Efficiency is right-aligned in three digits
// before "%".
TEST(StatusFieldsTest, RatesRoundHalvesAwayFromZeroAndKeepTheirWidth) {
  EXPECT_EQ(ThroughputText(0.0), "    0 CPS");
  EXPECT_EQ(ThroughputText(2.5), "    3 CPS");
  EXPECT_EQ(ThroughputText(2.49), "    2 CPS");
  EXPECT_EQ(ThroughputText(-0.2), "    0 CPS");
  EXPECT_EQ(ThroughputText(123456.0), "123456 CPS");
  EXPECT_EQ(EfficiencyText(0.5), "  1%");
  EXPECT_EQ(EfficiencyText(100.0), "100%");
}

// Halves go to the even neighbour: 12.5 to 12, 1.5 to 2, 2.5 to 2, 3.5 to 4. A size of 0 gives 0,
// and more bytes than the size go past 100 (256 / 200 gives 128). The last case uses sizes beyond
// a signed 32-bit int.
TEST(StatusFieldsTest, ProgressRoundsHalvesToEven) {
  struct Case {
    std::int64_t sent, size;
    int percent;
  };
  const std::vector<Case> cases = {{0, 0, 0},
                                   {10, 0, 0},
                                   {0, 100, 0},
                                   {1, 8, 12},  // 12.5
                                   {3, 200, 2},
                                   {5, 200, 2},
                                   {7, 200, 4},
                                   {1, 3, 33},  // 1.5, 2.5, 3.5
                                   {2, 3, 67},
                                   {199, 200, 100},
                                   {200, 200, 100},
                                   {256, 200, 128},  // 99.5; a padded last block
                                   {2'000'000'001, 4'000'000'000, 50}};
  // Each case is checked through ProgressPercent and through StatusFields, so both give the same
  // percent.
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressPercent(c.sent, c.size), c.percent) << c.sent << "/" << c.size;
    TStatusValues v;
    v.BytesTransferred = c.sent;
    v.SourceSize = c.size;
    EXPECT_EQ(StatusFields(v).Progress, c.percent) << c.sent << "/" << c.size;
  }
}

}  // namespace
}  // namespace chipfeed::protocol
