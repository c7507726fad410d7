// The loader handshake of chipfeed-target, driven through the pseudo-terminal it prints.

#include "sender_line.h"
#include "target_process.h"
#include "test_timing.h"
#include "xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

constexpr std::uint8_t kJunk = 0x55;
constexpr int kExitTerminated = 128 + SIGTERM;
constexpr int kExitInterrupted = 128 + SIGINT;

// A target started with the given options and a sender connected to it.
struct Connection {
  explicit Connection(const std::vector<std::string>& options) : m_target(options) {
    const std::string path = m_target.wait_for_path();
    if (path.empty()) {
      throw std::runtime_error("the target printed no path; its log:\n" + m_target.log());
    }
    m_line = std::make_unique<SenderLine>(path);
  }

  TargetProcess m_target;
  std::unique_ptr<SenderLine> m_line;
};

struct AnswerCase {
  const char* m_name;
  std::vector<std::string> m_options;
  std::uint8_t m_handshake;
  // What each handshake byte, sent one after the other, is answered with.
  std::vector<std::uint8_t> m_answers;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.m_name; }

class TargetHandshakeAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(TargetHandshakeAnswers, OneAnswerPerHandshakeByte) {
  const AnswerCase& c = GetParam();
  Connection connection(c.m_options);
  for (std::size_t index = 0; index < c.m_answers.size(); ++index) {
    ASSERT_TRUE(connection.m_line->send_byte(c.m_handshake));
    const auto answer = connection.m_line->read_byte(kGenerousWait);
    ASSERT_TRUE(answer) << "no answer to handshake byte " << index + 1 << "\n" << connection.m_target.log();
    EXPECT_EQ(*answer, c.m_answers[index]) << "answer " << index + 1;
  }
  EXPECT_TRUE(connection.m_target.wait_for_log("handshake answered with " + std::to_string(c.m_answers.back())))
      << connection.m_target.log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetHandshakeAnswers,
    testing::Values(AnswerCase{"EchoesFlash", {}, kFlashHandshake, {kFlashHandshake}},
                    AnswerCase{"EchoesEeprom", {}, kEepromHandshake, {kEepromHandshake}},
                    AnswerCase{"Answers124ToA123", {"--reply", "124"}, kFlashHandshake, {kEepromHandshake}},
                    AnswerCase{"TakesAHexReply", {"--reply=0x7b"}, kEepromHandshake, {kFlashHandshake}},
                    AnswerCase{"JunkFirst", {"--junk", "3"}, kFlashHandshake, {kJunk, kJunk, kJunk, kFlashHandshake}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.m_name); });

TEST(TargetHandshake, OtherBytesAreIgnoredAndLogged) {
  Connection connection({});
  const std::vector<std::uint8_t> noise{'A', 0x00, 0xFF};
  ASSERT_TRUE(connection.m_line->send(noise));
  ASSERT_TRUE(connection.m_target.wait_for_log("ignored byte 0xff during the handshake")) << connection.m_target.log();
  EXPECT_FALSE(connection.m_line->has_pending()) << "noise must not be answered";
  ASSERT_TRUE(connection.m_line->send_byte(kFlashHandshake));
  EXPECT_EQ(connection.m_line->read_byte(kGenerousWait), kFlashHandshake);
  const std::string log = connection.m_target.log();
  EXPECT_NE(log.find("ignored byte 0x41 during the handshake"), std::string::npos) << log;
  EXPECT_NE(log.find("ignored byte 0x00 during the handshake"), std::string::npos) << log;
}

TEST(TargetHandshake, BytesInFlightAfterTheAnswerAreNotAnsweredAgain) {
  // Three handshake bytes at once, as a sender sends them while the answer is on its
  // way: one answer, and the next byte from the target is its request for the file.
  Connection connection({"--mode", "crc"});
  const std::vector<std::uint8_t> burst(3, kFlashHandshake);
  ASSERT_TRUE(connection.m_line->send(burst));
  EXPECT_EQ(connection.m_line->read_byte(kGenerousWait), kFlashHandshake);
  EXPECT_EQ(connection.m_line->read_byte(kGenerousWait), kCrcRequest) << connection.m_target.log();
  EXPECT_TRUE(connection.m_target.wait_for_log("ignored handshake byte 123 (already in flight)", 2))
      << connection.m_target.log();
}

TEST(TargetHandshake, SilentTargetNeverAnswersAndStopsOnSigterm) {
  constexpr std::size_t kTries = 5;
  Connection connection({"--silent"});
  for (std::size_t index = 0; index < kTries; ++index) {
    ASSERT_TRUE(connection.m_line->send_byte(index % 2 == 0 ? kFlashHandshake : kEepromHandshake));
  }
  // Every byte has been seen, so an answer would already be on the line.
  ASSERT_TRUE(connection.m_target.wait_for_log("not answered (silent)", kTries)) << connection.m_target.log();
  EXPECT_FALSE(connection.m_line->read_byte(kQuietWait)) << "a silent target answered";

  connection.m_target.send_signal(SIGTERM);
  EXPECT_EQ(connection.m_target.wait_for_exit(), kExitTerminated) << connection.m_target.log();
}

TEST(TargetHandshake, ReplyDelayHoldsTheAnswerBack) {
  constexpr std::chrono::milliseconds kDelay{1500};
  Connection connection({"--reply-delay", std::to_string(kDelay.count())});
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(connection.m_line->send_byte(kFlashHandshake));
  const auto answer = connection.m_line->read_byte(kDelay + kGenerousWait);
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(answer, kFlashHandshake);
  // Only a lower bound: a slow machine can make the answer later, never earlier.
  EXPECT_GE(waited, kDelay);
}

TEST(TargetHandshake, SigintWhileWaitingEndsWithItsStatus) {
  Connection connection({});
  ASSERT_TRUE(connection.m_target.wait_for_log("waiting for the handshake"));
  connection.m_target.send_signal(SIGINT);
  EXPECT_EQ(connection.m_target.wait_for_exit(), kExitInterrupted);
  EXPECT_NE(connection.m_target.log().find("stopped by a signal"), std::string::npos) << connection.m_target.log();
}

}  // namespace
}  // namespace chipfeed::target::test
