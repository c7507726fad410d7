// The receiver of chipfeed-target against lrzsz's sx, an XModem sender nobody here wrote.

#include "child_process.h"
#include "file_bytes.h"
#include "sender_line.h"
#include "target_process.h"
#include "test_timing.h"
#include "tests/support/temp_folder.h"
#include "xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>

#include <algorithm>

#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct SxCase {
  const char* m_name;
  const char* m_mode;
  std::vector<std::string> m_sx_options;
  std::size_t m_size;
  const char* m_block_log;  // a block of the size sx is expected to use
};

void PrintTo(const SxCase& c, std::ostream* out) { *out << c.m_name; }

class TargetAgainstSx : public testing::TestWithParam<SxCase> {};

TEST_P(TargetAgainstSx, ReceivesTheFileByteExactWithItsPadding) {
  const SxCase& c = GetParam();
  if (std::string(CHIPFEED_SX_PATH).empty()) {
    GTEST_SKIP() << "sx (lrzsz) is not installed";
  }
  chipfeed::test::TTempFolder folder;
  const Bytes input = pattern(c.m_size, static_cast<unsigned>(c.m_size));
  write_file_bytes((folder / "input.bin"), input);
  const auto output = (folder / "output.bin");

  TargetProcess target({"--mode", c.m_mode, "--output", output.string()});
  const std::string path = target.wait_for_path();
  ASSERT_FALSE(path.empty()) << target.log();
  {
    SenderLine handshake(path);
    ASSERT_TRUE(handshake.send_byte(kFlashHandshake));
    ASSERT_EQ(handshake.read_byte(kGenerousWait), kFlashHandshake) << target.log();
  }

  ScopedFd line(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(line.valid());
  ScopedFd sx_log(::open((folder / "sx.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  std::vector<std::string> command{CHIPFEED_SX_PATH};
  command.insert(command.end(), c.m_sx_options.begin(), c.m_sx_options.end());
  command.push_back((folder / "input.bin").string());
  int sx_status = -1;
  {
    ChildProcess sx(command, {line.get(), line.get(), sx_log.get()});
    line.reset();
    sx_status = sx.wait_for_exit(kExitWait).value_or(-1);
  }
  const auto sx_output = read_file_bytes((folder / "sx.log")).value_or(Bytes{});
  EXPECT_EQ(sx_status, 0) << std::string(sx_output.begin(), sx_output.end());
  ASSERT_EQ(target.wait_for_exit(), 0) << target.log();
  EXPECT_NE(target.log().find(c.m_block_log), std::string::npos) << target.log();

  const auto received = read_file_bytes(output);
  ASSERT_TRUE(received);
  // The blocks as they were: the file, then the padding of the last block.
  ASSERT_GE(received->size(), input.size());
  EXPECT_EQ(received->size() % kShortBlock, 0u);
  EXPECT_LT(received->size() - input.size(), kLongBlock);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), received->begin())) << "data differs";
  EXPECT_TRUE(std::all_of(received->begin() + static_cast<std::ptrdiff_t>(input.size()), received->end(),
                          [](std::uint8_t byte) { return byte == kPadding; }))
      << "padding is not 0x1a";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetAgainstSx,
    testing::Values(
        // More than 256 blocks, so that the block number wraps from 255 to 0.
        SxCase{"ChecksumBlocksPastNumber255", "checksum", {}, 33'000, "block 257 (number 1, 128 bytes): ACK"},
        SxCase{"CrcBlocks", "crc", {}, 1'000, "block 8 (number 8, 128 bytes): ACK"},
        SxCase{"CrcLongBlocks", "crc", {"-k"}, 5'000, "block 1 (number 1, 1024 bytes): ACK"}),
    [](const testing::TestParamInfo<SxCase>& info) { return std::string(info.param.m_name); });

}  // namespace
}  // namespace chipfeed::target::test
