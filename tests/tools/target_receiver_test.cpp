// The XModem receiver of chipfeed-target against a sender written out byte by byte, for
// the cases a well-behaved sender never produces and for the injected faults.

#include "file_bytes.h"
#include "sender_line.h"
#include "target_process.h"
#include "test_timing.h"
#include "tests/support/temp_folder.h"
#include "xmodem_frames.h"

#include <gtest/gtest.h>

#include <ostream>

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace chipfeed::target::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kExitFailed = 1;
constexpr int kExitTerminated = 128 + SIGTERM;
constexpr std::uint8_t kBadReply = 0x3F;
constexpr std::size_t kTargetErrorLimit = 10;
const std::string kOutputName = "image.bin";

struct Step {
  enum class Kind { send, expect, wait_log, expect_silence };
  Kind m_kind = Kind::send;
  Bytes m_bytes;
  std::string m_text;
};

Step send(Bytes bytes) { return {Step::Kind::send, std::move(bytes), {}}; }
Step expect(Bytes bytes) { return {Step::Kind::expect, std::move(bytes), {}}; }
Step wait_log(std::string text) { return {Step::Kind::wait_log, {}, std::move(text)}; }
// Only right after wait_log: the target writes an answer before it logs the event.
Step expect_silence() { return {Step::Kind::expect_silence, {}, {}}; }

const Bytes kCancel{kCan, kCan, kCan};

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

Bytes spoil_check(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}

Bytes spoil_complement(Bytes frame) {
  frame[2] ^= 0x10;
  return frame;
}

const Bytes kData1 = pattern(kShortBlock, 1);
const Bytes kData2 = pattern(kShortBlock, 2);
const Bytes kLongData = pattern(kLongBlock, 3);
const Bytes kBlock1 = make_block(1, kData1, Check::checksum);
const Bytes kBlock2 = make_block(2, kData2, Check::checksum);
const Bytes kCrcBlock1 = make_block(1, kData1, Check::crc);
const Bytes kCrcBlock2 = make_block(2, kData2, Check::crc);

// A session starts after the handshake, which every case does the same way; the first
// step is then to hear the target's request (or what it sends instead).
struct ReceiverCase {
  const char* m_name;
  std::vector<std::string> m_options;
  std::vector<Step> m_steps;
  int m_exit = 0;
  std::optional<Bytes> m_output;  // nothing: no file may be there
  const char* m_log = "";
};

void PrintTo(const ReceiverCase& c, std::ostream* out) { *out << c.m_name; }

std::vector<ReceiverCase> receiver_cases() {
  std::vector<Step> ten_bad_blocks{expect({kNak})};
  for (std::size_t error = 1; error < kTargetErrorLimit; ++error) {
    ten_bad_blocks.push_back(send(spoil_check(kBlock1)));
    ten_bad_blocks.push_back(expect({kNak}));
  }
  ten_bad_blocks.push_back(send(spoil_check(kBlock1)));
  ten_bad_blocks.push_back(expect(kCancel));

  // The log names the bytes of the block on the line: 40 of 132.
  constexpr std::ptrdiff_t kCutAfter = 40;
  const Bytes cut_block(kBlock1.begin(), kBlock1.begin() + kCutAfter);

  return {
      {"ChecksumBlocks",
       {},
       {expect({kNak}), send(kBlock1), expect({kAck}), send(kBlock2), expect({kAck}), send({kEot}), expect({kAck})},
       0,
       concat(kData1, kData2),
       "received 2 blocks, 256 bytes, written to"},
      {"LongAndShortCrcBlocks",
       {"--mode", "crc"},
       {expect({kCrcRequest}), send(make_block(1, kLongData, Check::crc)), expect({kAck}), send(kCrcBlock2),
        expect({kAck}), send({kEot}), expect({kAck})},
       0,
       concat(kLongData, kData2),
       "block 1 (number 1, 1024 bytes): ACK"},
      {"EmptyFile", {}, {expect({kNak}), send({kEot}), expect({kAck})}, 0, Bytes{}, "received 0 blocks, 0 bytes"},
      {"BadChecksumIsRefused",
       {},
       {expect({kNak}), send(spoil_check(kBlock1)), expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}),
        expect({kAck})},
       0,
       kData1,
       "bad checksum"},
      {"BadCrcIsRefused",
       {"--mode", "crc"},
       {expect({kCrcRequest}), send(spoil_check(kCrcBlock1)), expect({kNak}), send(kCrcBlock1), expect({kAck}),
        send({kEot}), expect({kAck})},
       0,
       kData1,
       "bad CRC"},
      {"BadComplementIsRefused",
       {},
       {expect({kNak}), send(spoil_complement(kBlock1)), expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}),
        expect({kAck})},
       0,
       kData1,
       "do not match"},
      {"BlockCutShortIsRefusedAfterSilence",
       {},
       {expect({kNak}), send(cut_block), expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}), expect({kAck})},
       0,
       kData1,
       "timed out after 40 of 132 bytes"},
      {"RepeatedBlockIsAcknowledgedAndDropped",
       {},
       {expect({kNak}), send(kBlock1), expect({kAck}), send(kBlock1), expect({kAck}), send(kBlock2), expect({kAck}),
        send({kEot}), expect({kAck})},
       0,
       concat(kData1, kData2),
       "repeated, ACK, dropped"},
      {"SkippedBlockCancels",
       {},
       {expect({kNak}), send(kBlock1), expect({kAck}), send(make_block(3, kData2, Check::checksum)), expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "block sequence lost at block 2"},
      {"StrayBytesAreIgnored",
       {},
       {expect({kNak}), send({kFlashHandshake}), send(kBlock1), expect({kAck}), send({'A'}), send(kBlock2),
        expect({kAck}), send({kEot}), expect({kAck})},
       0,
       concat(kData1, kData2),
       "ignored stray byte 0x41"},
      {"SingleCanIsNoise",
       {},
       {expect({kNak}), send(kBlock1), expect({kAck}), send({kCan}), send(kBlock2), expect({kAck}), send({kEot}),
        expect({kAck})},
       0,
       concat(kData1, kData2),
       "ignored stray byte 0x18"},
      {"SenderCancels",
       {},
       {expect({kNak}), send(kBlock1), expect({kAck}), send({kCan, kCan})},
       kExitFailed,
       std::nullopt,
       "cancelled by the sender"},
      {"TooManyBadBlocksCancel", {}, ten_bad_blocks, kExitFailed, std::nullopt, "10 bad or missing blocks in a row"},
      {"NakBlockOnceByDefault",
       {"--nak-block", "1"},
       {expect({kNak}), send(kBlock1), expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}), expect({kAck})},
       0,
       kData1,
       "NAK (injected, 1 of 1), dropped"},
      {"NakBlockTwice",
       {"--nak-block", "2:2"},
       {expect({kNak}), send(kBlock1), expect({kAck}), send(kBlock2), expect({kNak}), send(kBlock2), expect({kNak}),
        send(kBlock2), expect({kAck}), send({kEot}), expect({kAck})},
       0,
       concat(kData1, kData2),
       "NAK (injected, 2 of 2)"},
      {"BadReplyKeepsTheBlock",
       {"--bad-reply-block", "1"},
       {expect({kNak}), send(kBlock1), expect({kBadReply}), send(kBlock1), expect({kAck}), send({kEot}),
        expect({kAck})},
       0,
       kData1,
       "answered 0x3f instead of ACK"},
      {"NoReplyKeepsTheBlock",
       {"--no-reply-block", "1"},
       {expect({kNak}), send(kBlock1), wait_log("not answered (injected)"), expect_silence(), send(kBlock1),
        expect({kAck}), send({kEot}), expect({kAck})},
       0,
       kData1,
       "repeated, ACK, dropped"},
      {"CancelAtBlock",
       {"--cancel-block", "2"},
       {expect({kNak}), send(kBlock1), expect({kAck}), send(kBlock2), expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cancelled by the target at block 2"},
      {"CancelInsteadOfRequest",
       {"--cancel-handshake"},
       {expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "instead of requesting the file"},
      {"CancelAtEot",
       {"--cancel-eot"},
       {expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}), expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cancelled by the target at EOT"},
      {"NakEotTwice",
       {"--nak-eot", "2"},
       {expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}), expect({kNak}), send({kEot}), expect({kNak}),
        send({kEot}), expect({kAck})},
       0,
       kData1,
       "EOT: NAK (injected, 2 of 2)"},
      {"StreamingWithoutBlockAnswers",
       {"--mode", "g"},
       {expect({kStreamingRequest}), send(kCrcBlock1), send(kCrcBlock2),
        wait_log("block 2 (number 2, 128 bytes): kept"), expect_silence(), send({kEot}), expect({kAck})},
       0,
       concat(kData1, kData2),
       "block 1 (number 1, 128 bytes): kept"},
      {"StreamingCancelsOnABadBlock",
       {"--mode", "g"},
       {expect({kStreamingRequest}), send(spoil_check(kCrcBlock1)), expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cannot repeat blocks"},
      {"UnwritableOutputIsCancelledNotAcknowledged",
       {"--output", "/nonexistent-folder/image.bin"},
       {expect({kNak}), send(kBlock1), expect({kAck}), send({kEot}), expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cannot write the output"},
  };
}

// Starts a target writing into a fresh folder and answers its handshake.
class ReceiverSession {
 public:
  explicit ReceiverSession(const std::vector<std::string>& options) : m_target(with_defaults(options)) {
    const std::string path = m_target.wait_for_path();
    if (path.empty()) {
      throw std::runtime_error("no path printed; log:\n" + m_target.log());
    }
    m_line.emplace(path);
  }

  // True when the target echoed the handshake.
  bool handshake() { return m_line->send_byte(kFlashHandshake) && m_line->read_byte(kGenerousWait) == kFlashHandshake; }

  void run(const Step& step) {
    switch (step.m_kind) {
      case Step::Kind::send: ASSERT_TRUE(m_line->send(step.m_bytes)); break;
      case Step::Kind::expect:
        EXPECT_EQ(m_line->read_bytes(step.m_bytes.size(), kGenerousWait), step.m_bytes) << m_target.log();
        break;
      case Step::Kind::wait_log: ASSERT_TRUE(m_target.wait_for_log(step.m_text)) << m_target.log(); break;
      case Step::Kind::expect_silence: EXPECT_FALSE(m_line->has_pending()) << "the target answered"; break;
    }
  }

  chipfeed::test::TTempFolder m_folder;
  TargetProcess m_target;
  std::optional<SenderLine> m_line;

 private:
  std::vector<std::string> with_defaults(const std::vector<std::string>& options) const {
    // One request only, so that every byte the test reads is an answer; the case's
    // own options come after and win.
    std::vector<std::string> all{"--output", (m_folder / kOutputName).string(), "--request-interval", "600000"};
    all.insert(all.end(), options.begin(), options.end());
    return all;
  }
};

class TargetReceiver : public testing::TestWithParam<ReceiverCase> {};

TEST_P(TargetReceiver, AnswersAndWritesWholeOrNothing) {
  const ReceiverCase& c = GetParam();
  ReceiverSession session(c.m_options);
  ASSERT_TRUE(session.handshake()) << session.m_target.log();
  for (std::size_t index = 0; index < c.m_steps.size(); ++index) {
    SCOPED_TRACE("step " + std::to_string(index + 1));
    session.run(c.m_steps[index]);
    if (HasFatalFailure() || HasNonfatalFailure()) {
      return;
    }
  }
  session.m_line->close();
  ASSERT_EQ(session.m_target.wait_for_exit(), c.m_exit) << session.m_target.log();
  EXPECT_NE(session.m_target.log().find(c.m_log), std::string::npos) << session.m_target.log();

  const auto written = read_file_bytes((session.m_folder / kOutputName));
  if (c.m_output) {
    ASSERT_TRUE(written) << "no output file";
    EXPECT_EQ(*written, *c.m_output);
    EXPECT_EQ(session.m_folder.Entries(), std::vector<std::string>{kOutputName}) << "temporary file left";
  } else {
    EXPECT_EQ(session.m_folder.Entries(), std::vector<std::string>{}) << "partial output left";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetReceiver, testing::ValuesIn(receiver_cases()),
                         [](const testing::TestParamInfo<ReceiverCase>& info) {
                           return std::string(info.param.m_name);
                         });

TEST(TargetReceiverRequests, RepeatsTheRequestThenGivesUp) {
  ReceiverSession session({"--request-interval", "100", "--request-limit", "3"});
  ASSERT_TRUE(session.handshake()) << session.m_target.log();
  EXPECT_EQ(session.m_line->read_bytes(3, kGenerousWait), (Bytes{kNak, kNak, kNak}));
  session.m_line->close();
  EXPECT_EQ(session.m_target.wait_for_exit(), kExitFailed);
  EXPECT_NE(session.m_target.log().find("no block came after 3 requests"), std::string::npos) << session.m_target.log();
}

TEST(TargetReceiverDelays, ReplyDelayEachHoldsEveryAnswerBack) {
  constexpr std::chrono::milliseconds kDelay{800};
  ReceiverSession session({"--reply-delay-each", std::to_string(kDelay.count())});
  ASSERT_TRUE(session.handshake());
  ASSERT_EQ(session.m_line->read_byte(kGenerousWait), kNak);
  for (const Bytes& frame : {kBlock1, Bytes{kEot}}) {
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.m_line->send(frame));
    EXPECT_EQ(session.m_line->read_byte(kDelay + kGenerousWait), kAck);
    // Only a lower bound: a slow machine makes an answer later, never earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, kDelay);
  }
  session.m_line->close();
  EXPECT_EQ(session.m_target.wait_for_exit(), 0) << session.m_target.log();
}

TEST(TargetReceiverStop, SigtermInTheMiddleLeavesNoFile) {
  ReceiverSession session({});
  ASSERT_TRUE(session.handshake());
  ASSERT_EQ(session.m_line->read_byte(kGenerousWait), kNak);
  ASSERT_TRUE(session.m_line->send(kBlock1));
  ASSERT_EQ(session.m_line->read_byte(kGenerousWait), kAck);
  session.m_target.send_signal(SIGTERM);
  EXPECT_EQ(session.m_target.wait_for_exit(), kExitTerminated);
  EXPECT_NE(session.m_target.log().find("stopped by a signal while receiving the file"), std::string::npos)
      << session.m_target.log();
  EXPECT_EQ(session.m_folder.Entries(), std::vector<std::string>{});
}

TEST(TargetReceiverLoop, ServesOneSessionAfterTheOther) {
  ReceiverSession session({"--loop"});
  const auto output = (session.m_folder / kOutputName);
  const Bytes* const files[] = {&kData1, &kData2};
  for (std::size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE("session " + std::to_string(index + 1));
    const std::string name = "session " + std::to_string(index + 1);
    ASSERT_TRUE(session.m_target.wait_for_log(name + ": waiting for the handshake")) << session.m_target.log();
    ASSERT_TRUE(session.handshake()) << session.m_target.log();
    ASSERT_EQ(session.m_line->read_byte(kGenerousWait), kNak);
    ASSERT_TRUE(session.m_line->send(make_block(1, *files[index], Check::checksum)));
    ASSERT_EQ(session.m_line->read_byte(kGenerousWait), kAck);
    ASSERT_TRUE(session.m_line->send_byte(kEot));
    ASSERT_EQ(session.m_line->read_byte(kGenerousWait), kAck);
    ASSERT_TRUE(session.m_target.wait_for_log(name + ": received 1 block,")) << session.m_target.log();
    EXPECT_EQ(read_file_bytes(output), *files[index]);
  }
  session.m_target.send_signal(SIGTERM);
  EXPECT_EQ(session.m_target.wait_for_exit(), kExitTerminated);
}

}  // namespace
}  // namespace chipfeed::target::test
