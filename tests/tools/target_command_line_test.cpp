// The command line of chipfeed-target and the opening of its line.

#include "sender_line.h"
#include "target_process.h"
#include "test_timing.h"
#include "xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

constexpr int kExitUsage = 2;
constexpr int kExitLineError = 3;
constexpr int kExitTerminated = 128 + SIGTERM;

TEST(TargetCommandLine, HelpExplainsEveryOptionAndExitsWithSuccess) {
  TargetProcess target({"--help"});
  ASSERT_EQ(target.wait_for_exit(), 0);
  const std::string help = target.output();
  for (const char* option : {"--device",
                             "--baud",
                             "--output",
                             "--reply",
                             "--junk",
                             "--reply-delay",
                             "--silent",
                             "--settle",
                             "--mode",
                             "--request-interval",
                             "--request-limit",
                             "--nak-block",
                             "--bad-reply-block",
                             "--no-reply-block",
                             "--cancel-handshake",
                             "--cancel-block",
                             "--cancel-eot",
                             "--nak-eot",
                             "--reply-delay-each",
                             "--loop",
                             "--exit-with-parent",
                             "--idle-limit",
                             "--help",
                             "Exit status"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << " is not explained";
  }
  EXPECT_EQ(target.log(), "");
}

struct BadCommandLine {
  const char* m_name;
  std::vector<std::string> m_arguments;
  const char* m_message;
};

void PrintTo(const BadCommandLine& c, std::ostream* out) { *out << c.m_name; }

class TargetCommandLineRejects : public testing::TestWithParam<BadCommandLine> {};

TEST_P(TargetCommandLineRejects, WithAClearMessageAndStatusTwo) {
  TargetProcess target(GetParam().m_arguments);
  ASSERT_EQ(target.wait_for_exit(), kExitUsage);
  EXPECT_NE(target.log().find(GetParam().m_message), std::string::npos) << target.log();
  EXPECT_NE(target.log().find("--help"), std::string::npos) << "no hint at --help";
  EXPECT_EQ(target.output(), "") << "nothing may be served";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetCommandLineRejects,
    testing::Values(
        BadCommandLine{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        BadCommandLine{"PositionalArgument", {"file.bin"}, "unexpected argument 'file.bin'"},
        BadCommandLine{"MissingValue", {"--settle"}, "option '--settle' needs a value"},
        BadCommandLine{"ValueOnAFlag", {"--loop=1"}, "option '--loop' takes no value"},
        BadCommandLine{"NegativeNumber", {"--junk", "-1"}, "expected a whole number from 0 to 1000, got '-1'"},
        BadCommandLine{"NumberWithTrailingText", {"--reply-delay=10ms"}, "got '10ms'"},
        BadCommandLine{"ReplyAboveAByte", {"--reply", "256"}, "expected a byte from 0 to 255"},
        BadCommandLine{"HexReplyAboveAByte", {"--reply", "0x100"}, "expected a byte from 0 to 255"},
        BadCommandLine{"UnknownMode", {"--mode", "zmodem"}, "expected checksum, crc or g, got 'zmodem'"},
        BadCommandLine{"BlockZero", {"--nak-block", "0"}, "block: expected a whole number from 1"},
        BadCommandLine{"NakCountZero", {"--nak-block", "3:0"}, "count: expected a whole number from 1"},
        BadCommandLine{"UnofferedBaud", {"--baud", "12345"}, "expected one of 1200"},
        BadCommandLine{"ZeroRequestInterval", {"--request-interval", "0"}, "from 1 to"},
        BadCommandLine{"SilentWithReply", {"--silent", "--reply", "123"}, "'--silent' cannot be combined"},
        BadCommandLine{"ParentPidZero", {"--exit-with-parent", "0"}, "expected a whole number from 1"},
        BadCommandLine{"ParentPidMissing", {"--exit-with-parent"}, "option '--exit-with-parent' needs a value"},
        BadCommandLine{"IdleLimitZero", {"--idle-limit=0"}, "expected a whole number from 1 to 86400"}),
    [](const testing::TestParamInfo<BadCommandLine>& info) { return std::string(info.param.m_name); });

TEST(TargetLine, MissingDeviceIsALineErrorAndNothingIsServed) {
  TargetProcess target({"--device", "/nonexistent/ttyS99"});
  ASSERT_EQ(target.wait_for_exit(), kExitLineError);
  EXPECT_NE(target.log().find("cannot open the line"), std::string::npos) << target.log();
  EXPECT_EQ(target.output(), "");
}

TEST(TargetLine, ServesADeviceGivenOnTheCommandLine) {
  // A pseudo-terminal of the test's own stands in for a serial device: the target opens
  // its slave as the device, the test talks through the master.
  ScopedFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.valid());
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const std::string device = ::ptsname(master.get());

  TargetProcess target({"--device", device, "--baud", "9600"});
  ASSERT_EQ(target.wait_for_path(), device);
  ASSERT_TRUE(target.wait_for_log("9600 baud")) << target.log();
  SenderLine line(std::move(master));
  ASSERT_TRUE(line.send_byte(kEepromHandshake));
  EXPECT_EQ(line.read_byte(kGenerousWait), kEepromHandshake) << target.log();

  target.send_signal(SIGTERM);
  EXPECT_EQ(target.wait_for_exit(), kExitTerminated) << target.log();
}

}  // namespace
}  // namespace chipfeed::target::test
