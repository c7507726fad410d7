/*
 * Checks the block checksum and CRC-16 against known values and against the bitwise reference
 * routines. It also covers the CRC table, a padded last block, and random blocks of sizes around
 * 128.
 */
#include "protocol/block_checks.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "tests/protocol/reference_checks.h"

namespace chipfeed::protocol {
namespace {

using testing::ArithmeticChecksum8;
using testing::BitwiseCrc16Xmodem;

// Copies the characters of text into bytes, with no terminating zero.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(BlockChecks, AbcHasTheKnownChecksumAndCrc) {
  const auto abc = Bytes("abc");
  // 97 + 98 + 99 = 294 = 0x126: BlockChecksum returns the unreduced sum, and its low byte 0x26 is
  // the 8-bit checksum.
  EXPECT_EQ(BlockChecksum(abc), 0x126u);
  EXPECT_EQ(BlockChecksum(abc) & 0xFF, 0x26u);
  EXPECT_EQ(BlockCrc16(abc), 0x9DD6);
}

TEST(BlockChecks, CrcMatchesTheStandardCheckValue) {
  // The check value of CRC-16/XMODEM in the public CRC catalogues.
  EXPECT_EQ(BlockCrc16(Bytes("123456789")), 0x31C3);
}

TEST(BlockChecks, TableEntriesAreTheCrcOfOneByte) {
  for (unsigned i = 0; i < kCrc16TableSize; ++i) {
    const std::uint8_t one[] = {static_cast<std::uint8_t>(i)};
    EXPECT_EQ(kCrc16Table[i], BitwiseCrc16Xmodem(one)) << "entry " << i;
  }
}

TEST(BlockChecks, ChecksumIsNotReducedBetweenBytes) {
  std::uint32_t sum = 0;
  // 1024 × 0xFF = 261120 needs more than 16 bits, so the sum only matches if nothing reduces it
  // between bytes.
  for (int i = 0; i < 1024; ++i) sum = ChecksumUpdate(0xFF, sum);
  EXPECT_EQ(sum, 1024u * 0xFF);
}

// The last block of a 200-byte file: 72 data bytes and 56 bytes of padding; both checks run
// over all 128 bytes.
TEST(BlockChecks, PaddedLastBlockIsCheckedWhole) {
  std::vector<std::uint8_t> block(128, 26);
  // i * 7 + 3 passes 255 from i = 37 on and wraps in the cast, so the data is not a simple run.
  for (int i = 0; i < 72; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::span<const std::uint8_t> dataOnly(block.data(), 72);

  EXPECT_EQ(BlockChecksum(block) & 0xFF, ArithmeticChecksum8(block));
  EXPECT_EQ(BlockCrc16(block), BitwiseCrc16Xmodem(block));
  // The padding changes both checks, so a check over the data bytes alone would not match.
  EXPECT_NE(BlockCrc16(block), BlockCrc16(dataOnly));
  EXPECT_NE(BlockChecksum(block) & 0xFF, BlockChecksum(dataOnly) & 0xFF);
}

TEST(BlockChecks, TableCrcEqualsBitwiseCrcOverRandomBlocks) {
  // A fixed seed makes a failing size and round repeat on every run.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> byte(0, 255);
  // The empty block and sizes just around 128 must agree as well.
  for (std::size_t size : {0u, 1u, 2u, 127u, 128u, 129u, 1024u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t> block(size);
      for (auto& b : block) b = static_cast<std::uint8_t>(byte(random));
      ASSERT_EQ(BlockCrc16(block), BitwiseCrc16Xmodem(block)) << "size " << size << " round " << round;
      ASSERT_EQ(BlockChecksum(block) & 0xFF, ArithmeticChecksum8(block)) << "size " << size;
    }
  }
}

}  // namespace
}  // namespace chipfeed::protocol
