// The receiver of chipfeed-target against lrzsz's sx, an XModem sender nobody here wrote.

#include "tests/support/temp_folder.h"
#include "tests/tools/child_process.h"
#include "tests/tools/file_bytes.h"
#include "tests/tools/sender_line.h"
#include "tests/tools/target_process.h"
#include "tests/tools/test_timing.h"
#include "tests/tools/xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>

#include <algorithm>

#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Mode is passed to the target as --mode, and SxOptions go to sx before the input file. Size is
// the input length. BlockLog names a log line that appears only if sx used the expected block size
// and numbering.
struct TSxCase {
  const char* Name;
  const char* Mode;
  std::vector<std::string> SxOptions;
  std::size_t Size;
  const char* BlockLog;  // a block of the size sx is expected to use
};

void PrintTo(const TSxCase& c, std::ostream* out) { *out << c.Name; }

class TargetAgainstSx : public testing::TestWithParam<TSxCase> {};

TEST_P(TargetAgainstSx, ReceivesTheFileByteExactWithItsPadding) {
  const TSxCase& c = GetParam();
  if (std::string(CHIPFEED_SX_PATH).empty()) {
    GTEST_SKIP() << "sx (lrzsz) is not installed";
  }
  chipfeed::test::TTempFolder folder;
  // The size doubles as the pattern seed, so each case sends different data.
  const Bytes input = Pattern(c.Size, static_cast<unsigned>(c.Size));
  WriteFileBytes((folder / "input.bin"), input);
  const auto output = (folder / "output.bin");

  TTargetProcess target({"--mode", c.Mode, "--output", output.string()});
  const std::string path = target.WaitForPath();
  ASSERT_FALSE(path.empty()) << target.Log();
  {
    // The handshake goes through a TSenderLine that is closed at the end of this scope, before sx
    // gets its own descriptor on the line.
    TSenderLine handshake(path);
    ASSERT_TRUE(handshake.SendByte(kFlashHandshake));
    ASSERT_EQ(handshake.ReadByte(kGenerousWait), kFlashHandshake) << target.Log();
  }

  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  TScopedFd line(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(line.Valid());
  TScopedFd sxLog(::open((folder / "sx.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  std::vector<std::string> command{CHIPFEED_SX_PATH};
  command.insert(command.end(), c.SxOptions.begin(), c.SxOptions.end());
  command.push_back((folder / "input.bin").string());
  int sxStatus = -1;
  {
    // sx reads and writes the line through its standard input and output and writes its messages
    // to sx.log. The test closes its own copy of the line right after the start.
    TChildProcess sx(command, {line.Get(), line.Get(), sxLog.Get()});
    line.Reset();
    // value_or(-1) turns an sx that did not exit in time into a failed status check.
    sxStatus = sx.WaitForExit(kExitWait).value_or(-1);
  }
  const auto sxOutput = ReadFileBytes((folder / "sx.log")).value_or(Bytes{});
  EXPECT_EQ(sxStatus, 0) << std::string(sxOutput.begin(), sxOutput.end());
  ASSERT_EQ(target.WaitForExit(), 0) << target.Log();
  EXPECT_NE(target.Log().find(c.BlockLog), std::string::npos) << target.Log();

  const auto received = ReadFileBytes(output);
  ASSERT_TRUE(received);
  // The blocks as they were: the file, then the padding of the last block.
  ASSERT_GE(received->size(), input.size());
  // Whole 128-byte blocks with less than 1024 bytes of padding. For example, 33,000 bytes take 258
  // blocks, which is 33,024 bytes with 24 of padding.
  EXPECT_EQ(received->size() % kShortBlock, 0u);
  EXPECT_LT(received->size() - input.size(), kLongBlock);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), received->begin())) << "data differs";
  EXPECT_TRUE(std::all_of(received->begin() + static_cast<std::ptrdiff_t>(input.size()), received->end(),
                          [](std::uint8_t byte) { return byte == kPadding; }))
      << "padding is not 0x1a";
}

// Block 257 carries number 1 because block numbers wrap modulo 256, and 1,000 bytes take 8 short
// blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetAgainstSx,
    testing::Values(
        // More than 256 blocks, so that the block number wraps from 255 to 0.
        TSxCase{"ChecksumBlocksPastNumber255", "checksum", {}, 33'000, "block 257 (number 1, 128 bytes): ACK"},
        TSxCase{"CrcBlocks", "crc", {}, 1'000, "block 8 (number 8, 128 bytes): ACK"},
        TSxCase{"CrcLongBlocks", "crc", {"-k"}, 5'000, "block 1 (number 1, 1024 bytes): ACK"}),
    [](const testing::TestParamInfo<TSxCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::target::test
