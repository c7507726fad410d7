// The command line of chipfeed-target and the opening of its line.

#include "tests/tools/sender_line.h"
#include "tests/tools/target_process.h"
#include "tests/tools/test_timing.h"
#include "tests/tools/xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

// Statuses the target is expected to end with: 2 for a command line it rejects, 3 for a line it
// cannot open, and 128 plus the signal number when a signal stops it, so 143 for SIGTERM.
constexpr int kExitUsage = 2;
constexpr int kExitLineError = 3;
constexpr int kExitTerminated = 128 + SIGTERM;

TEST(TargetCommandLine, HelpExplainsEveryOptionAndExitsWithSuccess) {
  TTargetProcess target({"--help"});
  ASSERT_EQ(target.WaitForExit(), 0);
  const std::string help = target.Output();
  // A substring match is enough, so "--reply" would also be found inside "--reply-delay".
  for (const char* option : {"--device",
                             "--baud",
                             "--line-time",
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
  // An empty log shows that --help writes nothing there.
  EXPECT_EQ(target.Log(), "");
}

struct TBadCommandLine {
  const char* Name;
  std::vector<std::string> Arguments;
  const char* Message;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TBadCommandLine& c, std::ostream* out) { *out << c.Name; }

class TargetCommandLineRejects : public testing::TestWithParam<TBadCommandLine> {};

TEST_P(TargetCommandLineRejects, WithAClearMessageAndStatusTwo) {
  TTargetProcess target(GetParam().Arguments);
  ASSERT_EQ(target.WaitForExit(), kExitUsage);
  // The expected message only has to appear in the log, so a case may give just part of it, as
  // "from 1 to" does.
  EXPECT_NE(target.Log().find(GetParam().Message), std::string::npos) << target.Log();
  EXPECT_NE(target.Log().find("--help"), std::string::npos) << "no hint at --help";
  // A rejected command line gives no output: the target stops before it serves anything.
  EXPECT_EQ(target.Output(), "") << "nothing may be served";
}

// The last argument names each instance after its Name field, so a failure shows for example
// UnknownOption instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetCommandLineRejects,
    testing::Values(
        TBadCommandLine{"UnknownOption", {"--bogus"}, "unknown option '--bogus'"},
        TBadCommandLine{"PositionalArgument", {"file.bin"}, "unexpected argument 'file.bin'"},
        TBadCommandLine{"MissingValue", {"--settle"}, "option '--settle' needs a value"},
        TBadCommandLine{"ValueOnAFlag", {"--loop=1"}, "option '--loop' takes no value"},
        TBadCommandLine{"NegativeNumber", {"--junk", "-1"}, "expected a whole number from 0 to 1000, got '-1'"},
        TBadCommandLine{"NumberWithTrailingText", {"--reply-delay=10ms"}, "got '10ms'"},
        TBadCommandLine{"ReplyAboveAByte", {"--reply", "256"}, "expected a byte from 0 to 255"},
        TBadCommandLine{"HexReplyAboveAByte", {"--reply", "0x100"}, "expected a byte from 0 to 255"},
        TBadCommandLine{"UnknownMode", {"--mode", "zmodem"}, "expected checksum, crc or g, got 'zmodem'"},
        TBadCommandLine{"BlockZero", {"--nak-block", "0"}, "block: expected a whole number from 1"},
        TBadCommandLine{"NakCountZero", {"--nak-block", "3:0"}, "count: expected a whole number from 1"},
        TBadCommandLine{"UnofferedBaud", {"--baud", "12345"}, "expected one of 1200"},
        TBadCommandLine{"ZeroRequestInterval", {"--request-interval", "0"}, "from 1 to"},
        TBadCommandLine{"SilentWithReply", {"--silent", "--reply", "123"}, "'--silent' cannot be combined"},
        TBadCommandLine{"ParentPidZero", {"--exit-with-parent", "0"}, "expected a whole number from 1"},
        TBadCommandLine{"ParentPidMissing", {"--exit-with-parent"}, "option '--exit-with-parent' needs a value"},
        TBadCommandLine{"IdleLimitZero", {"--idle-limit=0"}, "expected a whole number from 1 to 86400"},
        TBadCommandLine{"LineTimeOfADevice",
                        {"--device", "/dev/ttyS0", "--line-time"},
                        "'--line-time' cannot be combined with '--device'"}),
    [](const testing::TestParamInfo<TBadCommandLine>& info) { return std::string(info.param.Name); });

// The device does not exist, so opening it fails and the target must end with status 3.
TEST(TargetLine, MissingDeviceIsALineErrorAndNothingIsServed) {
  TTargetProcess target({"--device", "/nonexistent/ttyS99"});
  ASSERT_EQ(target.WaitForExit(), kExitLineError);
  EXPECT_NE(target.Log().find("cannot open the line"), std::string::npos) << target.Log();
  EXPECT_EQ(target.Output(), "");
}

TEST(TargetLine, ServesADeviceGivenOnTheCommandLine) {
  // A pseudo-terminal of the test's own stands in for a serial device: the target opens
  // its slave as the device, the test talks through the master.
  TScopedFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master.Valid());
  ASSERT_EQ(::grantpt(master.Get()), 0);
  ASSERT_EQ(::unlockpt(master.Get()), 0);
  // ptsname gives the slave's path, which the target opens as its device and must report as its
  // path.
  const std::string device = ::ptsname(master.Get());

  TTargetProcess target({"--device", device, "--baud", "9600"});
  ASSERT_EQ(target.WaitForPath(), device);
  ASSERT_TRUE(target.WaitForLog("9600 baud")) << target.Log();
  // The master moves into the sender line, which makes it non-blocking and raw, and `master` is
  // empty afterwards.
  TSenderLine line(std::move(master));
  // The target was given no reply option, so it echoes the handshake byte back.
  ASSERT_TRUE(line.SendByte(kEepromHandshake));
  EXPECT_EQ(line.ReadByte(kGenerousWait), kEepromHandshake) << target.Log();

  // SIGTERM stops a target that is serving, with status 143.
  target.SendSignal(SIGTERM);
  EXPECT_EQ(target.WaitForExit(), kExitTerminated) << target.Log();
}

}  // namespace
}  // namespace chipfeed::target::test
