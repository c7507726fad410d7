// The XModem receiver of chipfeed-target against a sender written out byte by byte, for
// the cases a well-behaved sender never produces and for the injected faults.

#include "tests/support/temp_folder.h"
#include "tests/tools/file_bytes.h"
#include "tests/tools/sender_line.h"
#include "tests/tools/target_process.h"
#include "tests/tools/test_timing.h"
#include "tests/tools/xmodem_frames.h"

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

// Exit statuses the cases expect: 1 for a failed transfer, and 128 plus the signal number (143 for
// SIGTERM, which is 15) when a SIGTERM ends the target.
constexpr int kExitFailed = 1;
constexpr int kExitTerminated = 128 + SIGTERM;
// The byte the target sends under --bad-reply-block; the log text "answered 0x3f instead of ACK"
// in BadReplyKeepsTheBlock matches it.
constexpr std::uint8_t kBadReply = 0x3F;
// Bad blocks in a row after which the target cancels, as TooManyBadBlocksCancel checks.
constexpr std::size_t kTargetErrorLimit = 10;
const std::string kOutputName = "image.bin";

// One scripted move of the sender side: bytes written to the line, bytes read back and compared, a
// log line awaited, or a check that nothing is waiting to be read. Kind picks whether Bytes or
// Text is used; the other stays empty.
struct TStep {
  enum class TKind { Send, Expect, WaitLog, ExpectSilence };
  TKind Kind = TKind::Send;
  std::vector<std::uint8_t> Bytes;  // spelt out: the field takes the name of the alias
  std::string Text;
};

// Builders that keep the case tables short; each fills only the field its kind reads.
TStep Send(Bytes bytes) { return {TStep::TKind::Send, std::move(bytes), {}}; }
TStep Expect(Bytes bytes) { return {TStep::TKind::Expect, std::move(bytes), {}}; }
TStep WaitLog(std::string text) { return {TStep::TKind::WaitLog, {}, std::move(text)}; }
// Only right after WaitLog: the target writes an answer before it logs the event.
TStep ExpectSilence() { return {TStep::TKind::ExpectSilence, {}, {}}; }

// Three CAN bytes are what the target sends to cancel. SenderCancels shows that two from the
// sender already cancel, and SingleCanIsNoise shows that one is only a stray byte.
const Bytes kCancel{kCan, kCan, kCan};

// Joins the data of two blocks, which is what the output file must hold after both blocks are
// received.
Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

// Flips the lowest bit of the frame's last byte, which is the checksum or the low byte of the CRC.
// The check then no longer matches the data, while the length and header stay intact.
Bytes SpoilCheck(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}

// Flips a bit of the third byte, the complement of the block number in an XModem frame, so number
// and complement disagree and the target refuses the block.
Bytes SpoilComplement(Bytes frame) {
  frame[2] ^= 0x10;
  return frame;
}

// Different seeds give each block its own data, so a dropped, repeated or swapped block shows up
// in the written file.
const Bytes kData1 = Pattern(kShortBlock, 1);
const Bytes kData2 = Pattern(kShortBlock, 2);
const Bytes kLongData = Pattern(kLongBlock, 3);
// Checksum and CRC frames of the same short data. kLongData is framed inline as a 1024-byte block
// in LongAndShortCrcBlocks.
const Bytes kBlock1 = MakeBlock(1, kData1, TCheck::Checksum);
const Bytes kBlock2 = MakeBlock(2, kData2, TCheck::Checksum);
const Bytes kCrcBlock1 = MakeBlock(1, kData1, TCheck::Crc);
const Bytes kCrcBlock2 = MakeBlock(2, kData2, TCheck::Crc);

// A session starts after the handshake, which every case does the same way; the first
// step is then to hear the target's request (or what it sends instead).
struct TReceiverCase {
  const char* Name;
  std::vector<std::string> Options;
  std::vector<TStep> Steps;
  int Exit = 0;
  std::optional<Bytes> Output;  // nothing: no file may be there
  const char* Log = "";
};

// gtest calls this to print a case in failure messages, so only the name appears instead of the
// byte vectors.
void PrintTo(const TReceiverCase& c, std::ostream* out) { *out << c.Name; }

std::vector<TReceiverCase> ReceiverCases() {
  // Ten spoiled blocks in a row: the loop sends nine, each answered with NAK, and the tenth
  // reaches the limit and is answered with the cancel sequence instead.
  std::vector<TStep> tenBadBlocks{Expect({kNak})};
  for (std::size_t error = 1; error < kTargetErrorLimit; ++error) {
    tenBadBlocks.push_back(Send(SpoilCheck(kBlock1)));
    tenBadBlocks.push_back(Expect({kNak}));
  }
  tenBadBlocks.push_back(Send(SpoilCheck(kBlock1)));
  tenBadBlocks.push_back(Expect(kCancel));

  // The log names the bytes of the block on the line: 40 of 132.
  constexpr std::ptrdiff_t kCutAfter = 40;
  // A checksum frame is 132 bytes (3 of header, 128 of data, 1 of checksum). Only the first 40 are
  // sent, so the target must time out waiting for the other 92 and then NAK.
  const Bytes cutBlock(kBlock1.begin(), kBlock1.begin() + kCutAfter);

  // Each case scripts the sender from the target's first request on. Streaming cases (--mode g)
  // get no answer per block, so they wait for the log line and then check for silence instead of
  // expecting a byte.
  return {
      {"ChecksumBlocks",
       {},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send(kBlock2), Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       Concat(kData1, kData2),
       "received 2 blocks, 256 bytes, written to"},
      {"LongAndShortCrcBlocks",
       {"--mode", "crc"},
       {Expect({kCrcRequest}), Send(MakeBlock(1, kLongData, TCheck::Crc)), Expect({kAck}), Send(kCrcBlock2),
        Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       Concat(kLongData, kData2),
       "block 1 (number 1, 1024 bytes): ACK"},
      {"EmptyFile", {}, {Expect({kNak}), Send({kEot}), Expect({kAck})}, 0, Bytes{}, "received 0 blocks, 0 bytes"},
      {"BadChecksumIsRefused",
       {},
       {Expect({kNak}), Send(SpoilCheck(kBlock1)), Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}),
        Expect({kAck})},
       0,
       kData1,
       "bad checksum"},
      {"BadCrcIsRefused",
       {"--mode", "crc"},
       {Expect({kCrcRequest}), Send(SpoilCheck(kCrcBlock1)), Expect({kNak}), Send(kCrcBlock1), Expect({kAck}),
        Send({kEot}), Expect({kAck})},
       0,
       kData1,
       "bad CRC"},
      {"BadComplementIsRefused",
       {},
       {Expect({kNak}), Send(SpoilComplement(kBlock1)), Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}),
        Expect({kAck})},
       0,
       kData1,
       "do not match"},
      {"BlockCutShortIsRefusedAfterSilence",
       {},
       {Expect({kNak}), Send(cutBlock), Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       kData1,
       "timed out after 40 of 132 bytes"},
      {"RepeatedBlockIsAcknowledgedAndDropped",
       {},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send(kBlock1), Expect({kAck}), Send(kBlock2), Expect({kAck}),
        Send({kEot}), Expect({kAck})},
       0,
       Concat(kData1, kData2),
       "repeated, ACK, dropped"},
      {"SkippedBlockCancels",
       {},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send(MakeBlock(3, kData2, TCheck::Checksum)), Expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "block sequence lost at block 2"},
      {"StrayBytesAreIgnored",
       {},
       {Expect({kNak}), Send({kFlashHandshake}), Send(kBlock1), Expect({kAck}), Send({'A'}), Send(kBlock2),
        Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       Concat(kData1, kData2),
       "ignored stray byte 0x41"},
      {"SingleCanIsNoise",
       {},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kCan}), Send(kBlock2), Expect({kAck}), Send({kEot}),
        Expect({kAck})},
       0,
       Concat(kData1, kData2),
       "ignored stray byte 0x18"},
      {"SenderCancels",
       {},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kCan, kCan})},
       kExitFailed,
       std::nullopt,
       "cancelled by the sender"},
      {"TooManyBadBlocksCancel", {}, tenBadBlocks, kExitFailed, std::nullopt, "10 bad or missing blocks in a row"},
      {"NakBlockOnceByDefault",
       {"--nak-block", "1"},
       {Expect({kNak}), Send(kBlock1), Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       kData1,
       "NAK (injected, 1 of 1), dropped"},
      {"NakBlockTwice",
       {"--nak-block", "2:2"},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send(kBlock2), Expect({kNak}), Send(kBlock2), Expect({kNak}),
        Send(kBlock2), Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       Concat(kData1, kData2),
       "NAK (injected, 2 of 2)"},
      {"BadReplyKeepsTheBlock",
       {"--bad-reply-block", "1"},
       {Expect({kNak}), Send(kBlock1), Expect({kBadReply}), Send(kBlock1), Expect({kAck}), Send({kEot}),
        Expect({kAck})},
       0,
       kData1,
       "answered 0x3f instead of ACK"},
      {"NoReplyKeepsTheBlock",
       {"--no-reply-block", "1"},
       {Expect({kNak}), Send(kBlock1), WaitLog("not answered (injected)"), ExpectSilence(), Send(kBlock1),
        Expect({kAck}), Send({kEot}), Expect({kAck})},
       0,
       kData1,
       "repeated, ACK, dropped"},
      {"CancelAtBlock",
       {"--cancel-block", "2"},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send(kBlock2), Expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cancelled by the target at block 2"},
      {"CancelInsteadOfRequest",
       {"--cancel-handshake"},
       {Expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "instead of requesting the file"},
      {"CancelAtEot",
       {"--cancel-eot"},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}), Expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cancelled by the target at EOT"},
      {"NakEotTwice",
       {"--nak-eot", "2"},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}), Expect({kNak}), Send({kEot}), Expect({kNak}),
        Send({kEot}), Expect({kAck})},
       0,
       kData1,
       "EOT: NAK (injected, 2 of 2)"},
      {"StreamingWithoutBlockAnswers",
       {"--mode", "g"},
       {Expect({kStreamingRequest}), Send(kCrcBlock1), Send(kCrcBlock2), WaitLog("block 2 (number 2, 128 bytes): kept"),
        ExpectSilence(), Send({kEot}), Expect({kAck})},
       0,
       Concat(kData1, kData2),
       "block 1 (number 1, 128 bytes): kept"},
      {"StreamingCancelsOnABadBlock",
       {"--mode", "g"},
       {Expect({kStreamingRequest}), Send(SpoilCheck(kCrcBlock1)), Expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cannot repeat blocks"},
      {"UnwritableOutputIsCancelledNotAcknowledged",
       {"--output", "/nonexistent-folder/image.bin"},
       {Expect({kNak}), Send(kBlock1), Expect({kAck}), Send({kEot}), Expect(kCancel)},
       kExitFailed,
       std::nullopt,
       "cannot write the output"},
  };
}

// Starts a target writing into a fresh folder and answers its handshake.
class TReceiverSession {
 public:
  // A target that prints no path throws here, which fails the test before the handshake or any
  // step runs.
  explicit TReceiverSession(const std::vector<std::string>& options) : Target(WithDefaults(options)) {
    const std::string path = Target.WaitForPath();
    if (path.empty()) {
      throw std::runtime_error("no path printed; log:\n" + Target.Log());
    }
    // The line can be opened only after the target has printed its path, which is why Line is
    // optional.
    Line.emplace(path);
  }

  // True when the target echoed the handshake.
  bool Handshake() { return Line->SendByte(kFlashHandshake) && Line->ReadByte(kGenerousWait) == kFlashHandshake; }

  // An ASSERT in here returns only from Run, so the caller checks the failure flags after each
  // step to stop the script.
  void Run(const TStep& step) {
    switch (step.Kind) {
      case TStep::TKind::Send: ASSERT_TRUE(Line->Send(step.Bytes)); break;
      case TStep::TKind::Expect:
        // Reads exactly as many bytes as the step expects, so any further byte is left on the line
        // for the next step instead of being compared here.
        EXPECT_EQ(Line->ReadBytes(step.Bytes.size(), kGenerousWait), step.Bytes) << Target.Log();
        break;
      case TStep::TKind::WaitLog: ASSERT_TRUE(Target.WaitForLog(step.Text)) << Target.Log(); break;
      case TStep::TKind::ExpectSilence: EXPECT_FALSE(Line->HasPending()) << "the target answered"; break;
    }
  }

  // Declared before Target, so it is constructed first and WithDefaults can name a path inside it
  // when the target starts.
  chipfeed::test::TTempFolder Folder;
  TTargetProcess Target;
  // Stays open while the steps run; the test closes it only after the last step, before waiting
  // for the target's exit.
  std::optional<TSenderLine> Line;

 private:
  // UnwritableOutputIsCancelledNotAcknowledged relies on the order here: its --output into a
  // folder that does not exist follows the default one.
  std::vector<std::string> WithDefaults(const std::vector<std::string>& options) const {
    // One request only, so that every byte the test reads is an answer; the case's
    // own options come after and win.
    std::vector<std::string> all{"--output", (Folder / kOutputName).string(), "--request-interval", "600000"};
    all.insert(all.end(), options.begin(), options.end());
    return all;
  }
};

class TargetReceiver : public testing::TestWithParam<TReceiverCase> {};

// Runs one case: the handshake, then the steps in order, then the target's exit status, its log
// text, and the files left in the folder.
TEST_P(TargetReceiver, AnswersAndWritesWholeOrNothing) {
  const TReceiverCase& c = GetParam();
  TReceiverSession session(c.Options);
  ASSERT_TRUE(session.Handshake()) << session.Target.Log();
  for (std::size_t index = 0; index < c.Steps.size(); ++index) {
    SCOPED_TRACE("step " + std::to_string(index + 1));
    session.Run(c.Steps[index]);
    // Stops at the first failure, because every later step would read answers out of step with the
    // script and bury the first error under others.
    if (HasFatalFailure() || HasNonfatalFailure()) {
      return;
    }
  }
  session.Line->Close();
  ASSERT_EQ(session.Target.WaitForExit(), c.Exit) << session.Target.Log();
  EXPECT_NE(session.Target.Log().find(c.Log), std::string::npos) << session.Target.Log();

  // When a file is expected, Entries must list only kOutputName, so a temporary file beside it
  // fails the case. When none is expected, the folder must be empty.
  const auto written = ReadFileBytes((session.Folder / kOutputName));
  if (c.Output) {
    ASSERT_TRUE(written) << "no output file";
    EXPECT_EQ(*written, *c.Output);
    EXPECT_EQ(session.Folder.Entries(), std::vector<std::string>{kOutputName}) << "temporary file left";
  } else {
    EXPECT_EQ(session.Folder.Entries(), std::vector<std::string>{}) << "partial output left";
  }
}

// Case names become test names, so each Name must be unique and use only characters gtest accepts
// in a name.
INSTANTIATE_TEST_SUITE_P(Cases, TargetReceiver, testing::ValuesIn(ReceiverCases()),
                         [](const testing::TestParamInfo<TReceiverCase>& info) {
                           return std::string(info.param.Name);
                         });

// With an interval of 100 and a limit of 3, the target sends three NAK requests and gets no block.
// It then ends with status 1 and a log naming the 3 requests.
TEST(TargetReceiverRequests, RepeatsTheRequestThenGivesUp) {
  TReceiverSession session({"--request-interval", "100", "--request-limit", "3"});
  ASSERT_TRUE(session.Handshake()) << session.Target.Log();
  EXPECT_EQ(session.Line->ReadBytes(3, kGenerousWait), (Bytes{kNak, kNak, kNak}));
  session.Line->Close();
  EXPECT_EQ(session.Target.WaitForExit(), kExitFailed);
  EXPECT_NE(session.Target.Log().find("no block came after 3 requests"), std::string::npos) << session.Target.Log();
}

// Each answer must come no earlier than 800 ms after its frame was sent. The read waits for that
// delay plus the usual margin, so the delay alone cannot make it time out.
TEST(TargetReceiverDelays, ReplyDelayEachHoldsEveryAnswerBack) {
  constexpr std::chrono::milliseconds kDelay{800};
  TReceiverSession session({"--reply-delay-each", std::to_string(kDelay.count())});
  ASSERT_TRUE(session.Handshake());
  ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kNak);
  // The delay is checked on both kinds of answer: the ACK to a data block and the ACK to EOT.
  for (const Bytes& frame : {kBlock1, Bytes{kEot}}) {
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.Line->Send(frame));
    EXPECT_EQ(session.Line->ReadByte(kDelay + kGenerousWait), kAck);
    // Only a lower bound: a slow machine makes an answer later, never earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, kDelay);
  }
  session.Line->Close();
  EXPECT_EQ(session.Target.WaitForExit(), 0) << session.Target.Log();
}

// A pseudo-terminal moves a block at once; with --line-time the answer still comes only
// after the block and the answer have crossed a line at the given rate, and a reply delay
// counts from the block's arrival.
struct TLineTimeCase {
  const char* Name;
  std::chrono::milliseconds ReplyDelay;
};

void PrintTo(const TLineTimeCase& c, std::ostream* out) { *out << c.Name; }

class TargetReceiverLineTime : public testing::TestWithParam<TLineTimeCase> {};

TEST_P(TargetReceiverLineTime, AnswersOnlyAfterTheCharactersHaveCrossed) {
  constexpr int kBaud = 9600;
  // Ten bits per character (start, 8 data, stop) at 9600 baud: 10,000,000,000 / 9600 gives
  // 1,041,666 ns. A 132-byte block plus its one-byte answer is 133 characters, about 138.5 ms, so
  // AfterAReplyDelay waits at least about 338.5 ms. EOT plus its answer is 2 characters, about 2.1
  // ms.
  constexpr std::chrono::nanoseconds kCharacterTime{1'000'000'000LL * 10 / kBaud};  // 8N1
  const auto delay = GetParam().ReplyDelay;
  TReceiverSession session(
      {"--line-time", "--baud", std::to_string(kBaud), "--reply-delay-each", std::to_string(delay.count())});
  ASSERT_TRUE(session.Handshake()) << session.Target.Log();
  ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kNak);
  for (const Bytes& frame : {kBlock1, Bytes{kEot}}) {
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.Line->Send(frame));
    EXPECT_EQ(session.Line->ReadByte(delay + kGenerousWait), kAck);
    // Only a lower bound: a slow machine makes an answer later, never earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, kCharacterTime * static_cast<long>(frame.size() + 1) + delay);
  }
  session.Line->Close();
  EXPECT_EQ(session.Target.WaitForExit(), 0) << session.Target.Log();
  // A single 128-byte block needs no padding, so the file equals kData1 exactly.
  EXPECT_EQ(ReadFileBytes(session.Folder / kOutputName), kData1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetReceiverLineTime,
                         testing::Values(TLineTimeCase{"AtOnce", std::chrono::milliseconds(0)},
                                         TLineTimeCase{"AfterAReplyDelay", std::chrono::milliseconds(200)}),
                         [](const testing::TestParamInfo<TLineTimeCase>& info) {
                           return std::string(info.param.Name);
                         });

// SIGTERM arrives after one acknowledged block. The target must end with 143, name the receiving
// phase in its log, and leave no partial or temporary file.
TEST(TargetReceiverStop, SigtermInTheMiddleLeavesNoFile) {
  TReceiverSession session({});
  ASSERT_TRUE(session.Handshake());
  ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kNak);
  ASSERT_TRUE(session.Line->Send(kBlock1));
  ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kAck);
  session.Target.SendSignal(SIGTERM);
  EXPECT_EQ(session.Target.WaitForExit(), kExitTerminated);
  EXPECT_NE(session.Target.Log().find("stopped by a signal while receiving the file"), std::string::npos)
      << session.Target.Log();
  EXPECT_EQ(session.Folder.Entries(), std::vector<std::string>{});
}

// With --loop, the same target and line serve one session after another. Each round waits for the
// log to announce its session before the handshake. The second file must replace the first at the
// same path, and SIGTERM ends the loop.
TEST(TargetReceiverLoop, ServesOneSessionAfterTheOther) {
  TReceiverSession session({"--loop"});
  const auto output = (session.Folder / kOutputName);
  // Session 1 sends kData1 and session 2 sends kData2, so a file left over from the first session
  // fails the second comparison.
  const Bytes* const files[] = {&kData1, &kData2};
  for (std::size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE("session " + std::to_string(index + 1));
    const std::string name = "session " + std::to_string(index + 1);
    ASSERT_TRUE(session.Target.WaitForLog(name + ": waiting for the handshake")) << session.Target.Log();
    ASSERT_TRUE(session.Handshake()) << session.Target.Log();
    ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kNak);
    ASSERT_TRUE(session.Line->Send(MakeBlock(1, *files[index], TCheck::Checksum)));
    ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kAck);
    ASSERT_TRUE(session.Line->SendByte(kEot));
    ASSERT_EQ(session.Line->ReadByte(kGenerousWait), kAck);
    ASSERT_TRUE(session.Target.WaitForLog(name + ": received 1 block,")) << session.Target.Log();
    EXPECT_EQ(ReadFileBytes(output), *files[index]);
  }
  session.Target.SendSignal(SIGTERM);
  EXPECT_EQ(session.Target.WaitForExit(), kExitTerminated);
}

}  // namespace
}  // namespace chipfeed::target::test
