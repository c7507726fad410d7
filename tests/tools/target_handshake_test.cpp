// The loader handshake of chipfeed-target, driven through the pseudo-terminal it prints.

#include "tests/tools/sender_line.h"
#include "tests/tools/target_process.h"
#include "tests/tools/test_timing.h"
#include "tests/tools/xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

// The byte the target sends once for each --junk count before its real answer; JunkFirst expects
// three of them ahead of the echo.
constexpr std::uint8_t kJunk = 0x55;
constexpr int kExitTerminated = 128 + SIGTERM;
constexpr int kExitInterrupted = 128 + SIGINT;

// A target started with the given options and a sender connected to it.
struct TConnection {
  // The target starts first and its printed path is awaited; without a path there is nothing to
  // open, so the constructor throws and puts the log into the failure message.
  explicit TConnection(const std::vector<std::string>& options) : Target(options) {
    const std::string path = Target.WaitForPath();
    if (path.empty()) {
      throw std::runtime_error("the target printed no path; its log:\n" + Target.Log());
    }
    // Held by pointer because the line can only be opened once the path is known, after Target has
    // been constructed.
    Line = std::make_unique<TSenderLine>(path);
  }

  TTargetProcess Target;
  std::unique_ptr<TSenderLine> Line;
};

struct TAnswerCase {
  const char* Name;
  std::vector<std::string> Options;
  std::uint8_t Handshake;
  // What each handshake byte, sent one after the other, is answered with.
  std::vector<std::uint8_t> Answers;
};

void PrintTo(const TAnswerCase& c, std::ostream* out) { *out << c.Name; }

class TargetHandshakeAnswers : public testing::TestWithParam<TAnswerCase> {};

TEST_P(TargetHandshakeAnswers, OneAnswerPerHandshakeByte) {
  const TAnswerCase& c = GetParam();
  TConnection connection(c.Options);
  // Each answer is read before the next handshake byte goes out, so the answers are checked one by
  // one, in order.
  for (std::size_t index = 0; index < c.Answers.size(); ++index) {
    ASSERT_TRUE(connection.Line->SendByte(c.Handshake));
    const auto answer = connection.Line->ReadByte(kGenerousWait);
    ASSERT_TRUE(answer) << "no answer to handshake byte " << index + 1 << "\n" << connection.Target.Log();
    EXPECT_EQ(*answer, c.Answers[index]) << "answer " << index + 1;
  }
  // to_string gives decimal, so the log must name the last answer as a decimal number.
  EXPECT_TRUE(connection.Target.WaitForLog("handshake answered with " + std::to_string(c.Answers.back())))
      << connection.Target.Log();
}

// --reply swaps the echo for a fixed byte, given in decimal or as hex, so both reply cases expect
// the other handshake constant back.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetHandshakeAnswers,
    testing::Values(TAnswerCase{"EchoesFlash", {}, kFlashHandshake, {kFlashHandshake}},
                    TAnswerCase{"EchoesEeprom", {}, kEepromHandshake, {kEepromHandshake}},
                    TAnswerCase{"Answers124ToA123", {"--reply", "124"}, kFlashHandshake, {kEepromHandshake}},
                    TAnswerCase{"TakesAHexReply", {"--reply=0x7b"}, kEepromHandshake, {kFlashHandshake}},
                    TAnswerCase{"JunkFirst", {"--junk", "3"}, kFlashHandshake, {kJunk, kJunk, kJunk, kFlashHandshake}}),
    [](const testing::TestParamInfo<TAnswerCase>& info) { return std::string(info.param.Name); });

TEST(TargetHandshake, OtherBytesAreIgnoredAndLogged) {
  TConnection connection({});
  const std::vector<std::uint8_t> noise{'A', 0x00, 0xFF};
  ASSERT_TRUE(connection.Line->Send(noise));
  // Waiting for the log line of the last noise byte means that all three have been seen, so the
  // check for a pending answer that follows is not early.
  ASSERT_TRUE(connection.Target.WaitForLog("ignored byte 0xff during the handshake")) << connection.Target.Log();
  EXPECT_FALSE(connection.Line->HasPending()) << "noise must not be answered";
  ASSERT_TRUE(connection.Line->SendByte(kFlashHandshake));
  EXPECT_EQ(connection.Line->ReadByte(kGenerousWait), kFlashHandshake);
  const std::string log = connection.Target.Log();
  EXPECT_NE(log.find("ignored byte 0x41 during the handshake"), std::string::npos) << log;
  EXPECT_NE(log.find("ignored byte 0x00 during the handshake"), std::string::npos) << log;
}

TEST(TargetHandshake, BytesInFlightAfterTheAnswerAreNotAnsweredAgain) {
  // Three handshake bytes at once, as a sender sends them while the answer is on its
  // way: one answer, and the next byte from the target is its request for the file.
  TConnection connection({"--mode", "crc"});
  // Three identical bytes in one write, so the second and third arrive while the first is being
  // answered.
  const std::vector<std::uint8_t> burst(3, kFlashHandshake);
  ASSERT_TRUE(connection.Line->Send(burst));
  EXPECT_EQ(connection.Line->ReadByte(kGenerousWait), kFlashHandshake);
  // In crc mode the target's next byte is its CRC request, not a second echo.
  EXPECT_EQ(connection.Line->ReadByte(kGenerousWait), kCrcRequest) << connection.Target.Log();
  // Two log lines are awaited, one for each of the bytes after the first.
  EXPECT_TRUE(connection.Target.WaitForLog("ignored handshake byte 123 (already in flight)", 2))
      << connection.Target.Log();
}

TEST(TargetHandshake, SilentTargetNeverAnswersAndStopsOnSigterm) {
  constexpr std::size_t kTries = 5;
  TConnection connection({"--silent"});
  for (std::size_t index = 0; index < kTries; ++index) {
    // The two kinds of handshake byte take turns, so silence is shown for both.
    ASSERT_TRUE(connection.Line->SendByte(index % 2 == 0 ? kFlashHandshake : kEepromHandshake));
  }
  // Every byte has been seen, so an answer would already be on the line.
  ASSERT_TRUE(connection.Target.WaitForLog("not answered (silent)", kTries)) << connection.Target.Log();
  // kQuietWait bounds a wait in which nothing should arrive.
  EXPECT_FALSE(connection.Line->ReadByte(kQuietWait)) << "a silent target answered";

  connection.Target.SendSignal(SIGTERM);
  EXPECT_EQ(connection.Target.WaitForExit(), kExitTerminated) << connection.Target.Log();
}

TEST(TargetHandshake, ReplyDelayHoldsTheAnswerBack) {
  constexpr std::chrono::milliseconds kDelay{1500};
  TConnection connection({"--reply-delay", std::to_string(kDelay.count())});
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(connection.Line->SendByte(kFlashHandshake));
  // The read timeout is the delay plus the generous wait, so a held-back answer still arrives in
  // time.
  const auto answer = connection.Line->ReadByte(kDelay + kGenerousWait);
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(answer, kFlashHandshake);
  // Only a lower bound: a slow machine can make the answer later, never earlier.
  EXPECT_GE(waited, kDelay);
}

TEST(TargetHandshake, SigintWhileWaitingEndsWithItsStatus) {
  TConnection connection({});
  // The signal goes out only once the target logs that it is waiting, so SIGINT reaches it in the
  // handshake wait and not during startup.
  ASSERT_TRUE(connection.Target.WaitForLog("waiting for the handshake"));
  connection.Target.SendSignal(SIGINT);
  // 128 plus SIGINT, which is 130.
  EXPECT_EQ(connection.Target.WaitForExit(), kExitInterrupted);
  EXPECT_NE(connection.Target.Log().find("stopped by a signal"), std::string::npos) << connection.Target.Log();
}

}  // namespace
}  // namespace chipfeed::target::test
