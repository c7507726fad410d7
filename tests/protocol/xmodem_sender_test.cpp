/*
 * Tests the XMODEM transmitter by driving it through a fake COM port and checking everything it
 * does in response. Each test starts a transfer of a temporary file and feeds receiver bytes or
 * timer ticks into the port. It then checks the exact bytes put on the line, the transmitter
 * state, its counters and the notices a recording receiver collects. The fixture builds the
 * expected frames itself from the file content, using reference checksum and CRC routines, so the
 * wire format is checked independently of the sender's own framing code. Notices posted to the
 * channel reach the receiver only when FinishCodes delivers them, so finish codes are always read
 * through it.
 */
#include "protocol/xmodem_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "port/result_codes.h"
#include "protocol/transfer_core.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/protocol/recording_receiver.h"
#include "tests/protocol/reference_checks.h"
#include "tests/protocol/temp_dir.h"
#include "tests/support/direct_notice_channel.h"
#include "tests/support/trace_capture.h"

namespace chipfeed::protocol {
namespace {

using chipfeed::test::TTraceCapture;
using testing::ArithmeticChecksum8;
using testing::BitwiseCrc16Xmodem;
using testing::PatternBytes;
using testing::TFakeComPort;
using testing::TRecordingReceiver;
using testing::TTempDir;
using Bytes = std::vector<std::uint8_t>;

// The exact bytes the transmitter puts on the line when it gives up or is cancelled locally; tests
// compare whole replies against it.
const Bytes kCancelSequence{24, 24, 24, 8, 8, 8};
// A reply consisting only of the end-of-file byte, compared against what TakeSent returns.
const Bytes kEotOnly{kEot};

class XmodemSenderTest : public ::testing::Test {
 protected:
  // The channel gets its receiver first, so every notice posted from here on has somewhere to go.
  // The rate of 115200 corresponds to the 11520 characters per second that the streaming test's
  // end wait is computed from.
  void SetUp() override {
    channel.SetReceiver(&receiver);
    data = CreateTransferData(&port, 0);
    data->NoticeWindow = &channel;
    ASSERT_EQ(SetupXmodem(*data, false, false, false), 0);
    SetCharRate(*data, 115200);
  }

  // Keeps the content so Frame can rebuild the expected blocks. The temporary file's path becomes
  // the name the receiver hands out on the "next" request. StartTransfer then runs the sender's
  // start-up path up to the handshake wait.
  void Start(const Bytes& content, TProtocolType type = ptXmodem) {
    file = content;
    receiver.NextFileName = dir.Write("image.bin", content);
    StartTransfer(*data, type, XmodemSender, PrepareSending);
  }

  // The block of the file at `offset` as it must appear on the line.
  Bytes Frame(unsigned number, std::size_t offset, bool crc, unsigned size = kShortBlockSize) const {
    // The block is filled with padding first, so a short tail or an offset past the end comes out
    // padded. Example: a 200-byte file at offset 128 gives n = 72 data bytes followed by 56
    // padding bytes.
    Bytes block(size, kPaddingByte);
    if (offset < file.size()) {
      const std::size_t n = std::min<std::size_t>(size, file.size() - offset);
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), n, block.begin());
    }
    // Only the low eight bits go on the line, followed by their complement: block 257 becomes 1
    // and 254.
    const auto low = static_cast<std::uint8_t>(number & 0xFF);
    Bytes out;
    // Three header bytes plus at most two check bytes; a checksum frame uses only four of them, so
    // a 128-byte block gives a 132-byte frame.
    out.reserve(size + 5);
    // The header byte depends only on the size: short blocks get kSoh, any other size gets kStx.
    out.push_back(size == kShortBlockSize ? kSoh : kStx);
    out.push_back(low);
    out.push_back(static_cast<std::uint8_t>(255 - low));
    out.insert(out.end(), block.begin(), block.end());
    if (crc) {
      // The CRC goes on the line high byte first, which is the order TLineReceiver also expects.
      const std::uint16_t check = BitwiseCrc16Xmodem(block);
      out.push_back(static_cast<std::uint8_t>(check >> 8));
      out.push_back(static_cast<std::uint8_t>(check & 0xFF));
    } else {
      out.push_back(ArithmeticChecksum8(block));
    }
    return out;
  }

  // The receiver answers one byte; returns what the transmitter put on the line in reply.
  Bytes Reply(std::uint8_t byte) {
    // Tests rely on TakeSent returning only what was sent since the previous take, so each call
    // sees just the transmitter's answer to this byte.
    port.Receive({byte});
    return port.TakeSent();
  }

  // Invokes the sender as the dispatcher would for a cancel request. Tests expect 1 when the call
  // is served at once or the transfer is already over, and 0 when it is nested inside a running
  // call.
  int Cancel() { return XmodemSender(port, kNoticeCancelRequest, 0, DispatcherParam(port)); }

  // Posted notices reach the receiver only here, so reading finish codes without this call would
  // miss the final one.
  std::vector<int> FinishCodes() {
    channel.DeliverPosted();
    return receiver.FinishCodes();
  }

  // txDone is both the idle state before a start (the trace begins with "txDone -> txInitial") and
  // the state after any ending.
  bool Done() const { return data->Xmodem.TxState == TTxState::txDone; }

  // Sends a whole file that the receiver takes block by block; returns the finish codes.
  std::vector<int> AckEverything(std::uint8_t handshake) {
    Bytes sent = Reply(handshake);
    while (!Done() && !sent.empty()) sent = Reply(kAck);
    return FinishCodes();
  }

  TFakeComPort port;
  TDirectNoticeChannel channel;
  TRecordingReceiver receiver;
  // Created in SetUp from the port; it is declared after port, so it is destroyed before the port
  // it refers to.
  std::unique_ptr<TransferData> data;
  TTempDir dir;
  // The content last passed to Start; Frame and the whole-file comparisons read it.
  Bytes file;
};

// ---- normal course ----------------------------------------------------------------------------

TEST_F(XmodemSenderTest, NakGivesChecksumBlocksNumberedFromOne) {
  Start(PatternBytes(300));
  // Nothing goes out until the receiver's handshake byte arrives.
  EXPECT_EQ(data->Xmodem.TxState, TTxState::txHandshake);
  EXPECT_TRUE(port.Sent().empty());

  const Bytes first = Reply(kNak);
  // 3 header bytes + 128 data bytes + 1 checksum byte = 132.
  EXPECT_EQ(first.size(), 132u);
  EXPECT_EQ(first, Frame(1, 0, false));
  EXPECT_EQ(data->Settings.CheckMethod, bcmChecksum);
  EXPECT_EQ(data->ActiveType, ptXmodem);
  EXPECT_EQ(Reply(kAck), Frame(2, 128, false));
  EXPECT_EQ(Reply(kAck), Frame(3, 256, false));
  // 300 bytes take three 128-byte blocks, the last one padded, so the third ACK brings the EOT.
  EXPECT_EQ(Reply(kAck), kEotOnly);
  // The ACK to the EOT ends the transfer without any further output.
  EXPECT_TRUE(Reply(kAck).empty());

  EXPECT_TRUE(Done());
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
  EXPECT_EQ(receiver.Milestones(),
            (std::vector<std::string>{"status 1", "next", "log 4", "log 5", "status 2", "finish 0"}));
  // At the end every handler and trigger is released and the source file is closed.
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_EQ(port.LiveTriggerCount(), 0u);
  EXPECT_FALSE(data->Source.SourceOpen);
}

// The type asked for is ptXmodem, yet a CRC request switches both the check method and the active
// type to CRC.
TEST_F(XmodemSenderTest, CrcRequestGivesCrcBlocksWhateverTheTypeAskedFor) {
  Start(PatternBytes(300));
  const Bytes first = Reply(kCrcRequest);
  // 3 header bytes + 128 data bytes + 2 CRC bytes = 133.
  EXPECT_EQ(first.size(), 133u);
  EXPECT_EQ(first, Frame(1, 0, true));
  EXPECT_EQ(data->Settings.CheckMethod, bcmCrc16);
  EXPECT_EQ(data->ActiveType, ptXmodemCRC);
  EXPECT_EQ(Reply(kAck), Frame(2, 128, true));
}

TEST_F(XmodemSenderTest, EmptyFileSendsEotAtOnce) {
  Start({});
  // With nothing to send, the first handshake byte is answered with the EOT directly.
  EXPECT_EQ(Reply(kNak), kEotOnly);
  EXPECT_TRUE(Reply(kAck).empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
}

TEST_F(XmodemSenderTest, TwoHundredByteFileEndsWithAPaddedBlock) {
  Start(PatternBytes(200));
  EXPECT_EQ(Reply(kNak), Frame(1, 0, false));
  const Bytes second = Reply(kAck);
  ASSERT_EQ(second, Frame(2, 128, false));
  // The second frame carries the last 72 bytes of the file after its 3 header bytes, then 56
  // padding bytes.
  EXPECT_TRUE(std::equal(second.begin() + 3, second.begin() + 3 + 72, file.begin() + 128));
  EXPECT_EQ(std::count(second.begin() + 3 + 72, second.begin() + 3 + 128, kPaddingByte), 56);
  EXPECT_EQ(Reply(kAck), kEotOnly);
  Reply(kAck);
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
  // The counters include the padding, so two whole blocks count as 256 bytes.
  EXPECT_EQ(BytesTransferred(*data), 256);
  EXPECT_EQ(BytesRemaining(*data), 0);
}

TEST_F(XmodemSenderTest, BlockNumbersWrapAfter255) {
  // 257 full blocks carry the block number past 255, so block 256 goes out as 0 and block 257 as
  // 1.
  Start(PatternBytes(257 * kShortBlockSize));
  Bytes frame = Reply(kNak);
  for (unsigned block = 1; block <= 257; ++block) {
    ASSERT_EQ(frame.size(), 132u) << "block " << block;
    ASSERT_EQ(frame[1], block % 256) << "block " << block;
    ASSERT_EQ(frame[2], 255 - block % 256) << "block " << block;
    frame = Reply(kAck);
  }
  EXPECT_EQ(frame, kEotOnly);
}

TEST_F(XmodemSenderTest, SecondTransferStartsAgainFromBlockOne) {
  Start(PatternBytes(300));
  // A first full transfer, started with NAK, must leave no block number or state behind.
  ASSERT_EQ(AckEverything(kNak), std::vector<int>{0});

  receiver.Clear();
  Start(PatternBytes(200, 7));
  EXPECT_EQ(data->Xmodem.TxState, TTxState::txHandshake);
  EXPECT_EQ(Reply(kNak), Frame(1, 0, false));
  // The sequence number is back at 1 once the first block of the new transfer is out.
  EXPECT_EQ(data->Counters.SequenceNo, 1u);
  // Here the first byte fed in is an ACK to block 1, which was already sent by the NAK above.
  EXPECT_EQ(AckEverything(kAck), std::vector<int>{0});
}

// ---- errors and retries -----------------------------------------------------------------------

struct TRefusal {
  // Used as the test name suffix and when the parameter is printed.
  const char* Name;
  // The byte the receiver answers each block with.
  std::uint8_t Reply;
  // The status code expected after each refusal.
  int Status;
};

// GoogleTest calls this overload to print the parameter in failure messages.
void PrintTo(const TRefusal& c, std::ostream* out) { *out << c.Name; }

class RefusedBlockTest : public XmodemSenderTest, public ::testing::WithParamInterface<TRefusal> {};

// Each of the first five refusals gets the same frame back and raises both error counters by one.
// The sixth ends the transfer with the cancel sequence and ResultTooManyErrors, reported both as
// an error and as the finish code.
TEST_P(RefusedBlockTest, SameBlockAgainThenCancelAfterTheSixthRefusal) {
  Start(PatternBytes(300));
  const Bytes first = Reply(kNak);
  for (unsigned refusal = 1; refusal <= 5; ++refusal) {
    ASSERT_EQ(Reply(GetParam().Reply), first) << "refusal " << refusal;
    EXPECT_EQ(data->Counters.BlockErrors, refusal);
    EXPECT_EQ(data->Counters.TotalErrors, refusal);
    EXPECT_EQ(data->Counters.StatusCode, GetParam().Status);
  }
  EXPECT_EQ(Reply(GetParam().Reply), kCancelSequence);
  EXPECT_TRUE(Done());
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{port::ResultTooManyErrors});
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultTooManyErrors});
}

// A NAK counts as a bad check, while any other byte counts as a bad reply; the lambda names each
// case after its Name.
INSTANTIATE_TEST_SUITE_P(Replies, RefusedBlockTest,
                         ::testing::Values(TRefusal{"Nak", kNak, port::StatusBadCheck},
                                           TRefusal{"OtherByte", 'x', port::StatusBadReply}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(XmodemSenderTest, SilentReceiverIsOfferedTheBlockAgainWithoutCountingErrors) {
  Start(PatternBytes(300));
  const Bytes first = Reply(kNak);
  // After a block, the wait timer is set to 91 ticks.
  EXPECT_EQ(port.TimerTicks(data->Triggers.WaitTimer), 91);
  for (int round = 0; round < 3; ++round) {
    // One tick short of the wait nothing is sent; the 91st tick sends the same frame again, and
    // the error counter stays at 0.
    port.Advance(90);
    EXPECT_TRUE(port.TakeSent().empty());
    port.Advance(1);
    EXPECT_EQ(port.TakeSent(), first);
    EXPECT_EQ(data->Counters.BlockErrors, 0u);
  }
  EXPECT_EQ(AckEverything(kAck), std::vector<int>{0});
}

struct TReceiverCancel {
  const char* Where;
  std::size_t Acks;  // acknowledgements before the receiver cancels (300-byte file: 3 blocks)
};

void PrintTo(const TReceiverCancel& c, std::ostream* out) { *out << c.Where; }

class ReceiverCancelTest : public XmodemSenderTest, public ::testing::WithParamInterface<TReceiverCancel> {};

// With Acks 0 the CAN answers the handshake. With 1 it answers block 1, since the NAK above
// already sent it and the loop adds nothing. With 4 the NAK and three ACKs have brought the EOT,
// so the CAN answers the EOT.
TEST_P(ReceiverCancelTest, CanEndsTheTransferAsCancelled) {
  Start(PatternBytes(300));
  if (GetParam().Acks > 0) Reply(kNak);
  for (std::size_t i = 1; i < GetParam().Acks; ++i) Reply(kAck);
  // A cancel from the receiver gets no cancel sequence back and raises no error notice, but the
  // transfer still finishes as ResultCancelled.
  EXPECT_TRUE(Reply(kCan).empty());
  EXPECT_TRUE(Done());
  EXPECT_TRUE(receiver.ErrorCodes().empty());
  EXPECT_TRUE(receiver.Has("log 6"));
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCancelled});
}

INSTANTIATE_TEST_SUITE_P(Moments, ReceiverCancelTest,
                         ::testing::Values(TReceiverCancel{"handshake", 0}, TReceiverCancel{"block reply", 1},
                                           TReceiverCancel{"eot reply", 4}),
                         [](const auto& info) {
                           // GoogleTest parameter names may not contain spaces, so they become
                           // underscores.
                           std::string name = info.param.Where;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(XmodemSenderTest, CancelInTheHandshakeSendsNothing) {
  Start(PatternBytes(300));
  Reply(kCan);
  // Sent covers the whole transfer, so not even a block was put on the line.
  EXPECT_TRUE(port.Sent().empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCancelled});
}

TEST_F(XmodemSenderTest, NakToTheFirstEotSendsEotAgain) {
  // 100 bytes fit in one block, so the first ACK already brings the EOT.
  Start(PatternBytes(100));
  Reply(kNak);
  EXPECT_EQ(Reply(kAck), kEotOnly);
  EXPECT_EQ(port.TimerTicks(data->Triggers.WaitTimer), 1092);  // the first EOT waits TransmitTimeout
  const int discards = port.DiscardInputCount();
  EXPECT_EQ(Reply(kNak), kEotOnly);
  EXPECT_EQ(port.TimerTicks(data->Triggers.WaitTimer), 91);  // later ones wait BlockReplyWait
  // Each EOT sent again is preceded by exactly one discard of pending input.
  EXPECT_EQ(port.DiscardInputCount(), discards + 1);
  EXPECT_TRUE(Reply(kAck).empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
}

TEST_F(XmodemSenderTest, UnansweredEotIsRepeatedWithoutCountingErrors) {
  Start(PatternBytes(100));
  Reply(kNak);
  Reply(kAck);
  // The first EOT is repeated after its 1092-tick wait, the second one after 91 ticks, and neither
  // silence counts as a block error.
  port.Advance(1092);
  EXPECT_EQ(port.TakeSent(), kEotOnly);
  port.Advance(91);
  EXPECT_EQ(port.TakeSent(), kEotOnly);
  EXPECT_EQ(data->Counters.BlockErrors, 0u);
  EXPECT_TRUE(Reply(kAck).empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
}

TEST_F(XmodemSenderTest, ThirdNakToEotEndsTheTransferAfterTheCancelSequence) {
  Start(PatternBytes(100));
  Reply(kNak);
  EXPECT_EQ(Reply(kAck), kEotOnly);
  EXPECT_EQ(Reply(kNak), kEotOnly);
  EXPECT_EQ(Reply(kNak), kEotOnly);
  // The first and second NAKs to an EOT each bring the EOT again; the third ends the transfer with
  // the cancel sequence.
  EXPECT_EQ(Reply(kNak), kCancelSequence);
  EXPECT_TRUE(Done());
  // A full transmit timeout later the timer has produced no EOT, so the timers are gone.
  port.Advance(1092);
  EXPECT_TRUE(port.TakeSent().empty()) << "no EOT after the cancel sequence";
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{port::ResultTooManyErrors});
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultTooManyErrors});
}

TEST_F(XmodemSenderTest, HandshakeRetriesRunOut) {
  // The handshake wait is lengthened to 1092 ticks so each wait can be ended by a known number of
  // ticks.
  data->Settings.HandshakeWait = 1092;
  Start(PatternBytes(300));
  EXPECT_EQ(port.TimerTicks(data->Triggers.WaitTimer), 1092);
  // Waits 1 to 5 end by timeout; wait 6 ends by the wrong byte below; waits 7 to 10 end by
  // timeout, and only the tenth ends the transfer.
  for (int wait = 1; wait <= 5; ++wait) port.Advance(1092);
  Reply('x');  // a wrong byte also ends a wait
  for (int wait = 7; wait <= 10; ++wait) {
    ASSERT_FALSE(Done()) << "wait " << wait;
    port.Advance(1092);
  }
  EXPECT_TRUE(Done());
  EXPECT_TRUE(port.Sent().empty());
  // Ten waits have ended, and the test expects nine counted errors and a ResultFatalTimeout.
  EXPECT_EQ(data->Counters.TotalErrors, 9u);
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{port::ResultFatalTimeout});
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultFatalTimeout});
}

TEST_F(XmodemSenderTest, BlockWaitsForRoomInTheOutputBuffer) {
  // A limit of 100 bytes is below the 132-byte frame, so the block cannot be written.
  port.SetOutputRoomLimit(100);
  Start(PatternBytes(300));
  EXPECT_TRUE(Reply(kNak).empty());
  EXPECT_EQ(data->Xmodem.TxState, TTxState::txWtFreeSpc);
  // With the full buffer size allowed again, pumping the port lets the waiting block go out whole.
  port.SetOutputRoomLimit(TFakeComPort::kOutSize);
  port.Pump();
  EXPECT_EQ(port.TakeSent(), Frame(1, 0, false));
}

TEST_F(XmodemSenderTest, NoRoomWithinTransmitTimeoutIsFatal) {
  port.SetOutputRoomLimit(100);
  Start(PatternBytes(300));
  Reply(kNak);
  // The wait for room lasts 1092 ticks: at 1091 the transfer is still waiting, and the next tick
  // is fatal without any byte having been sent.
  port.Advance(1091);
  EXPECT_FALSE(Done());
  port.Advance(1);
  EXPECT_TRUE(Done());
  EXPECT_TRUE(port.Sent().empty());
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{port::ResultFatalTimeout});
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultFatalTimeout});
}

TEST_F(XmodemSenderTest, NoticeForBytesAlreadyReadChangesNothing) {
  Start(PatternBytes(300));
  Reply(kNak);
  ASSERT_EQ(data->Xmodem.TxState, TTxState::txRplyPnding);
  // A data-available notice whose byte has already been consumed must not count as a reply, a
  // timeout or an error.
  port.Deliver(port::kNoticeDataAvailable, 0);
  EXPECT_EQ(data->Xmodem.TxState, TTxState::txRplyPnding);
  EXPECT_TRUE(port.TakeSent().empty());
  EXPECT_EQ(data->Counters.BlockErrors, 0u);
}

// ---- local cancel -----------------------------------------------------------------------------

TEST_F(XmodemSenderTest, AbortWhileWaitingForAReply) {
  Start(PatternBytes(300));
  Reply(kNak);
  ASSERT_EQ(data->Xmodem.TxState, TTxState::txRplyPnding);
  // Output is held back and unread input is injected, so the cancel has both output to wait behind
  // and input to discard.
  port.SetHoldOutput(true);
  const Bytes stale(10, 0x55);
  port.WriteBlock(stale.data(), stale.size());  // output still waiting to leave
  port.Inject(stale);                           // and input nobody has read
  receiver.Clear();

  // The local cancel is served at once and returns 1. The held output then leaves before the
  // cancel sequence, the injected input is gone and the source is closed.
  EXPECT_EQ(Cancel(), 1);
  port.TransmitPending();
  EXPECT_EQ(port.TakeSent(), kCancelSequence);  // the stale output went, the cancel came
  EXPECT_EQ(port.InputCount(), 0u);
  EXPECT_FALSE(data->Source.SourceOpen);
  // Only the end log and the closing status reach the receiver, with no error notice.
  EXPECT_EQ(receiver.Milestones(), (std::vector<std::string>{"log 6", "status 2"}));
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCancelled});
  EXPECT_TRUE(receiver.ErrorCodes().empty());
  EXPECT_EQ(Cancel(), 1) << "a finished transfer ignores further cancels";
}

TEST_F(XmodemSenderTest, CancelFromInsideANoticeIsServedByTheRunningCall) {
  int nestedResult = -1;
  // The cancel is requested from within the notice delivered while the transfer starts, that is,
  // while the sender is already running.
  receiver.AfterNotice = [&](const TNotice& notice) {
    if (notice.Kind == TNoticeKind::Log && notice.Code == 4) nestedResult = Cancel();
  };
  Start(PatternBytes(300));
  // The nested call returns 0; the running call then sends the cancel sequence, detaches its
  // handlers and ends as cancelled.
  EXPECT_EQ(nestedResult, 0);
  EXPECT_TRUE(Done());
  EXPECT_EQ(port.Sent(), kCancelSequence);
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCancelled});
}

// ---- streaming --------------------------------------------------------------------------------

TEST_F(XmodemSenderTest, StreamingRequestSendsBlocksWithoutWaiting) {
  // Output is held, so everything the transmitter queues stays in the port until TransmitPending.
  port.SetHoldOutput(true);
  Start(PatternBytes(300));
  port.Receive({kStreamingRequest});
  // After the streaming request all three CRC blocks and the EOT are queued without waiting for
  // any ACK, and the transmitter waits for the output to drain.
  EXPECT_EQ(data->Xmodem.TxState, TTxState::txEndDrain);
  EXPECT_EQ(port.TimerTicks(data->Triggers.WaitTimer), (0 + 91) * 2);  // computed end wait at 11520 cps
  port.TransmitPending();
  port.Pump();
  Bytes expected = Frame(1, 0, true);
  // The expected line content is the three CRC frames followed by the EOT, back to back.
  for (const Bytes& next : {Frame(2, 128, true), Frame(3, 256, true), kEotOnly}) {
    expected.insert(expected.end(), next.begin(), next.end());
  }
  port.TransmitPending();
  EXPECT_EQ(port.TakeSent(), expected);
  EXPECT_EQ(data->Settings.CheckMethod, bcmCrc16);
  port.SetHoldOutput(false);
  // Once the output is released, a single ACK ends the streamed transfer with success.
  EXPECT_TRUE(Reply(kAck).empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
}

// With the output buffer full, the transmitter waits for room and meanwhile listens only for a
// cancel.
TEST_F(XmodemSenderTest, StreamingTransmitterWaitingForRoomHearsACancel) {
  port.SetHoldOutput(true);
  Start(PatternBytes(40 * kShortBlockSize));
  port.Receive({kStreamingRequest});
  ASSERT_EQ(data->Xmodem.TxState, TTxState::txWtFreeSpc);
  // 30 frames of 133 bytes take 3990 bytes; a 31st would need 4123, so the 40-block file stops at
  // 30.
  EXPECT_EQ(port.OutputPending(), 30u * 133u);  // 30 CRC blocks fill the 4096-byte buffer
  // While waiting for room, a NAK is ignored and only the CAN ends the transfer.
  port.Receive({kNak});
  EXPECT_FALSE(Done());
  port.Receive({kCan});
  EXPECT_TRUE(Done());
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCancelled});
}

TEST_F(XmodemSenderTest, TransferAfterAStreamingOneRetriesRefusedBlocksAgain) {
  Start(PatternBytes(300));
  // A streamed transfer is run to the end first, so the next one starts from whatever state
  // streaming left behind.
  ASSERT_EQ(AckEverything(kStreamingRequest), std::vector<int>{0});
  receiver.Clear();
  Start(PatternBytes(300));
  const Bytes first = Reply(kNak);
  EXPECT_EQ(first, Frame(1, 0, false));
  // In the plain transfer that follows, a NAK brings the block again instead of ending the
  // transfer.
  EXPECT_EQ(Reply(kNak), first) << "the error limit of streaming must not outlive it";
  EXPECT_EQ(AckEverything(kAck), std::vector<int>{0});
}

// ---- open points ------------------------------------------------------------------------------

bool FailAfterFirstBlock(TransferData& d, std::uint8_t* destination, unsigned& size) {
  // Replaces the source read hook. The first read, at offset 0, uses the real reader; every later
  // read reports a device read error and returns true with size 0.
  if (d.Source.ReadOffset == 0) return ReadSourceBlock(d, destination, size);
  ReportError(d, -port::IoDeviceReadError);
  size = 0;
  return true;
}

TEST_F(XmodemSenderTest, ReadFailureAfterTheStartNeverEndsAsSuccess) {
  data->FileProcs.ReadSourceBlock = FailAfterFirstBlock;
  Start(PatternBytes(300));
  EXPECT_EQ(Reply(kNak), Frame(1, 0, false));
  // Once block 1 is acknowledged, the failed read ends the transfer with the cancel sequence. The
  // error code is carried into the finish code, so the transfer does not report 0.
  EXPECT_EQ(Reply(kAck), kCancelSequence);
  EXPECT_TRUE(Done());
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{-port::IoDeviceReadError});
  EXPECT_TRUE(receiver.Has("log 6"));
  EXPECT_EQ(FinishCodes(), std::vector<int>{-port::IoDeviceReadError});
}

TEST_F(XmodemSenderTest, FallBackToShortBlocksOnTheLastBlockLosesNoData) {
  // Reconfigures the transfer for 1K blocks before starting with ptXmodem1K.
  ASSERT_EQ(SetupXmodem(*data, true, true, false), 0);
  Start(PatternBytes(1024 + 300), ptXmodem1K);
  // The 1324-byte file gives a full 1024-byte block 1, then a 1K block 2 holding 300 data bytes
  // and 724 padding bytes.
  EXPECT_EQ(Reply(kCrcRequest), Frame(1, 0, true, kLongBlockSize));
  const Bytes last = Reply(kAck);
  EXPECT_EQ(last, Frame(2, 1024, true, kLongBlockSize));
  for (int refusal = 1; refusal <= 5; ++refusal) ASSERT_EQ(Reply(kNak), last);
  // After five refusals of the long block, the sixth NAK brings block 2 again with the same number
  // as a 128-byte frame.
  EXPECT_EQ(Reply(kNak), Frame(2, 1024, true));  // the same number, now 128 bytes
  // The 300 bytes after offset 1024 take three short blocks numbered 2 to 4, the last one with 44
  // padding bytes.
  EXPECT_EQ(Reply(kAck), Frame(3, 1024 + 128, true));
  EXPECT_EQ(Reply(kAck), Frame(4, 1024 + 256, true));
  EXPECT_EQ(Reply(kAck), kEotOnly);
  Reply(kAck);
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
  // Acknowledged bytes come to 1024 + 3 × 128 = 1408: the refused long block is not counted.
  EXPECT_EQ(data->Counters.AckedBytes, 1024 + 3 * 128);
}

TEST_F(XmodemSenderTest, NextFileRequestWithoutANameStartsNothing) {
  // A leftover state is forced in to show that a start without a name still ends in txDone.
  data->Xmodem.TxState = TTxState::txGetBlock;  // as if something had been left behind
  receiver.NextFileName.clear();
  StartTransfer(*data, ptXmodem, XmodemSender, PrepareSending);

  EXPECT_EQ(data->Xmodem.TxState, TTxState::txDone);
  // With no name, nothing is sent, attached or discarded and no source is opened; only the start
  // and end records and the finish code reach the receiver.
  EXPECT_TRUE(port.Sent().empty());
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_EQ(port.LiveTriggerCount(), 0u);
  EXPECT_EQ(port.DiscardInputCount(), 0);
  EXPECT_FALSE(data->Source.SourceOpen);
  EXPECT_EQ(FinishCodes(), std::vector<int>{-port::IoFileNotFound});
  EXPECT_EQ(receiver.Records(), (std::vector<std::string>{"status 1", "next", "status 2", "finish -2"}));
}

TEST_F(XmodemSenderTest, MissingFileIsReportedAndEndsTheTransfer) {
  // A path inside the temporary directory that was never written.
  receiver.NextFileName = (dir.Path() / "gone.bin").string();
  StartTransfer(*data, ptXmodem, XmodemSender, PrepareSending);
  EXPECT_TRUE(Done());
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_EQ(receiver.Milestones(),
            (std::vector<std::string>{"status 1", "next", "log 4", "error -2", "log 6", "status 2"}));
  // The failed open is reported as an error before the end log, and its code becomes the finish
  // code.
  EXPECT_EQ(FinishCodes(), std::vector<int>{-2});
}

TEST_F(XmodemSenderTest, PathIsOpenedAsGivenWhereNamesAreCaseSensitive) {
  // Only meaningful where file names are case sensitive; elsewhere the test is skipped.
  if (kFileNamesIgnoreCase) GTEST_SKIP() << "names ignore case here";
  // With upper-casing on, the path must still be opened and kept exactly as the receiver gave it.
  data->Settings.UpcaseFileNames = true;
  Start(PatternBytes(100));
  EXPECT_TRUE(data->Source.SourceOpen);
  EXPECT_EQ(data->Settings.TransferPath, receiver.NextFileName);
}

// ---- device loss and carrier ------------------------------------------------------------------

TEST_F(XmodemSenderTest, AnnouncedLineLossEndsTheTransferAtOnce) {
  Start(PatternBytes(300));
  Reply(kNak);
  // The port announces the loss, so the transfer ends within this call, sends nothing and reports
  // ResultCarrierLost as both error and finish code.
  port.LoseLine(true);
  EXPECT_TRUE(Done());
  EXPECT_TRUE(port.TakeSent().empty());
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{port::ResultCarrierLost});
  EXPECT_TRUE(receiver.Has("log 6"));
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCarrierLost});
}

// A loader that acknowledges the end of the file and then starts the new firmware may take
// its USB serial device away at once: the answers that came before the loss still count.
struct TAnswerBeforeLoss {
  const char* Where;
  std::uint8_t Answer;
  int FinishCode;
};

void PrintTo(const TAnswerBeforeLoss& c, std::ostream* out) { *out << c.Where; }

class AnswerBeforeLineLossTest : public XmodemSenderTest, public ::testing::WithParamInterface<TAnswerBeforeLoss> {};

TEST_P(AnswerBeforeLineLossTest, IsReadBeforeTheLossEndsTheTransfer) {
  Start(PatternBytes(100));
  Reply(kNak);
  ASSERT_EQ(Reply(kAck), kEotOnly);
  const std::uint8_t answer = GetParam().Answer;
  // The answer byte is queued before the loss, and ByteWaiting being false afterwards shows it was
  // read before the transfer ended.
  port.Inject(std::span<const std::uint8_t>(&answer, 1));
  port.LoseLine(true);
  EXPECT_TRUE(Done());
  EXPECT_FALSE(port.ByteWaiting());
  EXPECT_EQ(FinishCodes(), std::vector<int>{GetParam().FinishCode});
}

// An ACK to the EOT still ends with success, while a NAK ends with carrier loss.
INSTANTIATE_TEST_SUITE_P(Answers, AnswerBeforeLineLossTest,
                         ::testing::Values(TAnswerBeforeLoss{"AckToEot", kAck, 0},
                                           // A refused EOT would be sent again, but the line is gone.
                                           TAnswerBeforeLoss{"NakToEot", kNak, port::ResultCarrierLost}),
                         [](const auto& info) { return std::string(info.param.Where); });

struct TSilentLoss {
  const char* Where;
  // A zero skips the Reply below, so the loss comes while the transmitter still waits for the
  // handshake.
  std::uint8_t Handshake;  // 0: the loss happens before any handshake
};

void PrintTo(const TSilentLoss& c, std::ostream* out) { *out << c.Where; }

class SilentLineLossTest : public XmodemSenderTest, public ::testing::WithParamInterface<TSilentLoss> {};

// Without any notice from the port, the next timer of the transfer finds the loss: at the
// latest the status timer, well within 5 s.
TEST_P(SilentLineLossTest, NextTimerFindsTheLoss) {
  // The handshake wait of 1092 ticks is longer than the time the test advances, so only the status
  // timer can find the loss in the handshake case.
  data->Settings.HandshakeWait = 1092;
  Start(PatternBytes(300));
  if (GetParam().Handshake != 0) Reply(GetParam().Handshake);
  port.TakeSent();
  port.LoseLine(false);
  // One status interval is enough for the loss to be found, and the interval itself is checked to
  // be at most 5 seconds.
  port.Advance(data->Settings.StatusInterval);
  EXPECT_TRUE(Done());
  EXPECT_LE(port::TicksToDuration(data->Settings.StatusInterval), std::chrono::seconds(5));
  EXPECT_TRUE(port.TakeSent().empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCarrierLost});
}

INSTANTIATE_TEST_SUITE_P(Moments, SilentLineLossTest,
                         ::testing::Values(TSilentLoss{"handshake", 0}, TSilentLoss{"reply", kNak}),
                         [](const auto& info) { return std::string(info.param.Where); });

TEST_F(XmodemSenderTest, CarrierAbsentAtStartEndsWithCarrierLoss) {
  // Carrier loss ends the transfer only with this option set.
  data->Settings.OptionBits = kOptionAbortNoCarrier;
  port.SetCarrier(false);
  Start(PatternBytes(300));
  // Without carrier at the start, the transfer ends before any handler is attached or the source
  // is opened. It raises no error notice and finishes with ResultCarrierLost.
  EXPECT_TRUE(Done());
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_FALSE(data->Source.SourceOpen);
  EXPECT_TRUE(receiver.ErrorCodes().empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCarrierLost});
}

TEST_F(XmodemSenderTest, CarrierDropEndsTheTransferWhenAsked) {
  data->Settings.OptionBits = kOptionAbortNoCarrier;
  Start(PatternBytes(300));
  Reply(kNak);
  // A carrier drop in the middle of the transfer ends it at once in the same way.
  port.SetCarrier(false);
  EXPECT_TRUE(Done());
  EXPECT_TRUE(receiver.ErrorCodes().empty());
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCarrierLost});
}

TEST_F(XmodemSenderTest, PortClosedBeneathAStepStillEndsTheTransfer) {
  Start(PatternBytes(300));
  Reply(kNak);
  // The wait timer's handle is saved before the port goes away, so a timer notice for it can still
  // be delivered.
  const unsigned waitTimer = data->Triggers.WaitTimer;
  port.CloseSilently();
  // A timer notice the dispatcher had in hand when the device went away.
  XmodemSender(port, port::kNoticeTimer, waitTimer, 0);
  EXPECT_TRUE(Done());
  // The sender must end the transfer and leave no run depth behind.
  EXPECT_EQ(data->Counters.RunDepth, 0);
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCarrierLost});
}

// ---- the far end as a receiver ----------------------------------------------------------------

// A careful receiver: keeps the block whose number comes next, answers a repeat of the block it
// already has with ACK without keeping it again, refuses one chosen block once (as if it came
// damaged), gives up with CAN CAN on a block out of order or with a wrong check, and
// acknowledges EOT.
class TLineReceiver {
 public:
  // crc selects the check each frame is verified with; refuseOnce is the block number to refuse
  // once, with 0 used by the tests for none.
  TLineReceiver(bool crc, unsigned refuseOnce) : m_crc(crc), m_refuseOnce(refuseOnce) {}

  // The answers to what the transmitter sent: one per block or EOT.
  Bytes Answer(const Bytes& sent) {
    Bytes answers;
    // Only short frames are understood: 132 bytes with a checksum, 133 with a CRC; any other start
    // byte or a partial frame makes the receiver give up.
    const std::size_t frameSize = 3 + kShortBlockSize + (m_crc ? 2 : 1);
    std::size_t at = 0;
    while (at < sent.size() && !GaveUp) {
      if (sent[at] == kEot) {
        answers.push_back(kAck);
        Ended = true;
        ++at;
      } else if (sent[at] == kSoh && sent.size() - at >= frameSize) {
        answers.push_back(Take(std::span<const std::uint8_t>(sent.data() + at, frameSize)));
        at += frameSize;
      } else {
        GaveUp = true;
      }
    }
    // Once the receiver has given up, all its collected answers are replaced by two CAN bytes.
    if (GaveUp) answers = {kCan, kCan};
    return answers;
  }

  // True once a frame with this number has been parsed, whether it was kept, refused or
  // acknowledged as a repeat.
  bool Offered(unsigned number) const {
    return std::find(m_offered.begin(), m_offered.end(), number) != m_offered.end();
  }

  Bytes Data;  // the data of the blocks kept, in order
  bool Ended = false;
  bool GaveUp = false;

 private:
  std::uint8_t Take(std::span<const std::uint8_t> frame) {
    const std::uint8_t number = frame[1];
    const auto block = frame.subspan(3, kShortBlockSize);
    // CRC frames carry the high byte right after the data and the low byte last.
    const bool checkOk = m_crc ? (BitwiseCrc16Xmodem(block) == ((frame[3 + kShortBlockSize] << 8) | frame.back()))
                               : ArithmeticChecksum8(block) == frame.back();
    m_offered.push_back(number);
    // The expected number wraps at eight bits, like the numbers on the line.
    const auto next = static_cast<std::uint8_t>(m_kept + 1);
    if (frame[2] != 255 - number || !checkOk) {
      GaveUp = true;
    } else if (number == next && number == m_refuseOnce && !m_refused) {
      m_refused = true;
      return kNak;
    } else if (number == next) {
      Data.insert(Data.end(), block.begin(), block.end());
      ++m_kept;
    } else if (m_kept == 0 || number != static_cast<std::uint8_t>(m_kept)) {
      GaveUp = true;  // out of order: a block was lost
    }
    return kAck;
  }

  bool m_crc;
  unsigned m_refuseOnce;
  bool m_refused = false;
  unsigned m_kept = 0;
  std::vector<unsigned> m_offered;
};

// ---- one whole version of the file -------------------------------------------------------------

struct TChangeDuringTransfer {
  const char* Name;
  std::function<void(const std::string& path)> Change;
};

void PrintTo(const TChangeDuringTransfer& c, std::ostream* os) { *os << c.Name; }

class ChangeDuringTransferTest : public XmodemSenderTest,
                                 public ::testing::WithParamInterface<TChangeDuringTransfer> {};

// 40 KiB is 320 blocks plus the EOT, well within 400 exchanges. The receiver must end up with
// exactly the content the file had when the transfer started.
TEST_P(ChangeDuringTransferTest, SendsTheFileAsItWasWhenOpened) {
  constexpr int kChangeAfter = 3;  // blocks taken before the file changes
  constexpr int kMaxExchanges = 400;
  Start(PatternBytes(40 * 1024));
  TLineReceiver line(false, 0);
  Bytes sent = Reply(kNak);
  for (int exchange = 0; exchange < kMaxExchanges && !Done() && !sent.empty(); ++exchange) {
    // The file changes just before the receiver answers the fourth frame.
    if (exchange == kChangeAfter) GetParam().Change(receiver.NextFileName);
    port.Receive(line.Answer(sent));
    sent = port.TakeSent();
  }
  EXPECT_TRUE(line.Ended);
  EXPECT_EQ(line.Data, file);
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(Files, ChangeDuringTransferTest,
                         ::testing::Values(TChangeDuringTransfer{"truncated_to_a_quarter",
                                                                 [](const std::string& path) {
                                                                   // Cuts the file down to 10 KiB.
                                                                   std::filesystem::resize_file(path, 10 * 1024);
                                                                 }},
                                           TChangeDuringTransfer{
                                               "rewritten_with_other_bytes",
                                               [](const std::string& path) {
                                                 // Rewrites the file with a different pattern of the
                                                 // same size.
                                                 const Bytes other = PatternBytes(40 * 1024, 99);
                                                 std::ofstream out(path, std::ios::binary | std::ios::trunc);
                                                 out.write(reinterpret_cast<const char*>(other.data()),
                                                           static_cast<std::streamsize>(other.size()));
                                               }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- recovery from a stray byte ------------------------------------------------------------------

struct TStrayByte {
  const char* Name;
  std::uint8_t Handshake;
  std::uint8_t Stray;
  unsigned Before;   // the block in front of whose first answer the stray byte comes
  unsigned Refused;  // a later block the receiver refuses once; 0: none
};

void PrintTo(const TStrayByte& c, std::ostream* os) { *os << c.Name; }

class StrayByteTest : public XmodemSenderTest, public ::testing::WithParamInterface<TStrayByte> {};

// A stray byte is read as the answer to the block in hand. Unless what follows it is thrown
// away, every later answer is taken for the next block's, and a block the receiver refuses
// is never sent again.
TEST_P(StrayByteTest, ReceiverKeepsEveryBlockOnceInOrder) {
  constexpr unsigned kBlocks = 5;
  constexpr int kMaxExchanges = 40;
  const TStrayByte& c = GetParam();
  // 620 bytes make five blocks, the last one holding 108 data bytes and 20 padding bytes.
  Start(PatternBytes(kBlocks * kShortBlockSize - 20));
  TLineReceiver line(c.Handshake == kCrcRequest, c.Refused);
  Bytes sent = Reply(c.Handshake);
  for (int exchange = 0; exchange < kMaxExchanges && !Done() && !sent.empty(); ++exchange) {
    const bool offeredBefore = line.Offered(c.Before);
    Bytes answer = line.Answer(sent);
    // The stray byte is put in front of the answers to the first frame carrying block c.Before.
    if (!offeredBefore && line.Offered(c.Before)) answer.insert(answer.begin(), c.Stray);
    port.Receive(answer);
    sent = port.TakeSent();
  }
  EXPECT_FALSE(line.GaveUp);
  EXPECT_TRUE(line.Ended);
  Bytes expected = file;
  // The receiver keeps whole blocks, so the expected data is the file padded to 640 bytes.
  expected.resize(kBlocks * kShortBlockSize, kPaddingByte);
  EXPECT_EQ(line.Data, expected);
  EXPECT_EQ(FinishCodes(), std::vector<int>{0});
}

// Each case names the handshake, the stray byte, the block it precedes and a later block that is
// refused once.
INSTANTIATE_TEST_SUITE_P(Lines, StrayByteTest,
                         ::testing::Values(TStrayByte{"second_nak_of_the_handshake", kNak, kNak, 1, 3},
                                           TStrayByte{"second_c_of_the_handshake", kCrcRequest, kCrcRequest, 1, 2},
                                           TStrayByte{"nak_in_front_of_the_third_answer", kNak, kNak, 3, 4},
                                           TStrayByte{"noise_in_front_of_the_second_answer", kNak, 'x', 2, 5},
                                           TStrayByte{"c_in_front_of_the_last_answer", kCrcRequest, kCrcRequest, 5, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(XmodemSenderTest, CancelBehindARefusalIsHeard) {
  Start(PatternBytes(300));
  Reply(kNak);
  // The refusal and the cancel arrive together, so the cancel must be found behind the NAK.
  port.Receive({kNak, kCan});
  EXPECT_TRUE(Done());
  EXPECT_TRUE(port.TakeSent().empty()) << "a receiver that gave up is not offered the block again";
  EXPECT_EQ(FinishCodes(), std::vector<int>{port::ResultCancelled});
}

// ---- field trace ------------------------------------------------------------------------------

// A handshake, a refused block sent again, a second block and the end of the file.
TEST_F(XmodemSenderTest, TraceShowsEveryStateChangeInTurn) {
  // With capture on, every state change is traced from the idle txDone state to the final txDone.
  TTraceCapture trace(port::TLineTrace::Process(), true);
  Start(PatternBytes(200));
  Reply(kNak);
  Reply(kNak);
  ASSERT_EQ(AckEverything(kAck), std::vector<int>{0});
  EXPECT_EQ(
      trace.Lines(),
      (std::vector<std::string>{
          "xmodem txDone -> txInitial", "xmodem txInitial -> txHandshake", "xmodem txHandshake -> txGetBlock",
          "xmodem txGetBlock -> txSendBlock", "xmodem txSendBlock -> txDraining", "xmodem txDraining -> txRplyPnding",
          "xmodem txRplyPnding -> txSendBlock", "xmodem txSendBlock -> txDraining", "xmodem txDraining -> txRplyPnding",
          "xmodem txRplyPnding -> txGetBlock", "xmodem txGetBlock -> txSendBlock", "xmodem txSendBlock -> txDraining",
          "xmodem txDraining -> txRplyPnding", "xmodem txRplyPnding -> txFirstEOT", "xmodem txFirstEOT -> txEotReply",
          "xmodem txEotReply -> txFinished", "xmodem txFinished -> txDone"}));
}

TEST_F(XmodemSenderTest, TraceSwitchedOffShowsNoStateChange) {
  // With capture off, the same transfer leaves no trace lines.
  TTraceCapture trace(port::TLineTrace::Process(), false);
  Start(PatternBytes(200));
  Reply(kNak);
  Reply(kNak);
  ASSERT_EQ(AckEverything(kAck), std::vector<int>{0});
  EXPECT_EQ(trace.Lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace chipfeed::protocol
