/*
 * Exercises the transfer core's free functions on a TransferData created over a TFakeComPort.
 * Notices go straight through a TDirectNoticeChannel to a TRecordingReceiver, so each test reads
 * the records to see what was said and in what order. The fixture's OpenFile and Read wrap
 * OpenSource and ReadSourceBlock. The caller moves Source.ReadOffset itself between reads, so a
 * test can step forwards or back through the file. Parameterized cases name themselves through
 * PrintTo or EndCaseName.
 */
#include "protocol/transfer_core.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <filesystem>
#include <vector>

#include "port/port_exception.h"
#include "port/result_codes.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/protocol/recording_receiver.h"
#include "tests/protocol/temp_dir.h"
#include "tests/support/direct_notice_channel.h"

namespace chipfeed::protocol {
namespace {

using testing::PatternBytes;
using testing::TFakeComPort;
using testing::TRecordingReceiver;
using testing::TTempDir;

class TransferCoreTest : public ::testing::Test {
 protected:
  // The receiver is attached before any step runs. NoticeWindow is set after creation, so every
  // notice from the functions under test reaches the records.
  void SetUp() override {
    channel.SetReceiver(&receiver);
    // Passing the fake port lets CharRate come from its 115200 line; with nullptr instead,
    // CharRate stays 0.
    data = CreateTransferData(&port, 0);
    data->NoticeWindow = &channel;
  }

  // Opens a file of the given bytes as the file being sent.
  void OpenFile(const std::vector<std::uint8_t>& content) {
    data->Settings.TransferPath = dir.Write("source.bin", content);
    OpenSource(*data);
    // An ASSERT in this void helper ends only the helper; the test body goes on after it.
    ASSERT_EQ(data->Counters.ResultCode, 0);
    ASSERT_TRUE(data->Source.SourceOpen);
  }

  struct TBlock {
    std::vector<std::uint8_t> Bytes;
    unsigned Size = 0;
    bool Last = false;
  };
  TBlock Read(unsigned wanted) {
    TBlock block;
    // Fills the buffer with 0xEE so that any byte ReadSourceBlock leaves unwritten stays visible.
    block.Bytes.assign(wanted, 0xEE);
    block.Size = wanted;
    // Size goes in as the count wanted and comes back as the count of file bytes placed, with
    // padding filling the rest. The return value marks the last block.
    block.Last = ReadSourceBlock(*data, block.Bytes.data(), block.Size);
    return block;
  }

  TFakeComPort port;
  TDirectNoticeChannel channel;
  TRecordingReceiver receiver;
  std::unique_ptr<TransferData> data;
  TTempDir dir;
};

// ---- record ---------------------------------------------------------------------------------

TEST_F(TransferCoreTest, NewRecordHoldsTheStartingValues) {
  EXPECT_TRUE(data->Settings.UpcaseFileNames);
  EXPECT_EQ(data->Settings.HandshakeWait, 182u);
  EXPECT_EQ(data->Settings.HandshakeRetry, 10u);
  EXPECT_EQ(data->Settings.BlockSize, 128u);
  EXPECT_EQ(data->Settings.TransmitTimeout, 1092u);
  EXPECT_EQ(data->Settings.StatusInterval, 10u);
  EXPECT_EQ(data->Settings.WriteFailAction, wfWriteRename);
  EXPECT_EQ(data->Settings.FileMask, "*.*");
  EXPECT_EQ(data->Settings.CharRate, 115200 / 10);  // the open fake port runs at 115200
  // Without a port there is no line to derive a rate from, so CharRate is 0.
  EXPECT_EQ(CreateTransferData(nullptr, 0)->Settings.CharRate, 0);
}

struct TCharRateCase {
  const char* Name;
  port::TLineSettings Line;
  bool Open;
  long Bps;
  std::int32_t Expected;
};

void PrintTo(const TCharRateCase& c, std::ostream* out) { *out << c.Name; }

class CharRateTest : public TransferCoreTest, public ::testing::WithParamInterface<TCharRateCase> {};

// The rate is Bps divided by the bits of one character: one start bit, the data bits, one bit if
// there is parity, and one stop bit. For example, 8E1 gives 9600 / 11 = 872 and 7O1 gives 9600 /
// 10 = 960. With the port closed, 8E1 still gives 960, the same as 10 bits a character.
TEST_P(CharRateTest, CountsStartDataAndParityBits) {
  const auto& c = GetParam();
  port.SetLineSettings(c.Line);
  if (!c.Open) port.CloseSilently();
  SetCharRate(*data, c.Bps);
  EXPECT_EQ(data->Settings.CharRate, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CharRateTest,
    ::testing::Values(TCharRateCase{"EightNone", {115200, port::TParity::pNone, 8, 1}, true, 115200, 11520},
                      // Stop bits beyond the first are not counted.
                      TCharRateCase{"TwoStopBits", {9600, port::TParity::pNone, 8, 2}, true, 9600, 960},
                      TCharRateCase{"EightEven", {9600, port::TParity::pEven, 8, 1}, true, 9600, 872},
                      TCharRateCase{"SevenOdd", {9600, port::TParity::pOdd, 7, 1}, true, 9600, 960},
                      TCharRateCase{"PortClosed", {9600, port::TParity::pEven, 8, 1}, false, 9600, 960}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TransferCoreTest, ResetCountersKeepsTheSizeOfARunningTransfer) {
  data->Counters.SourceSize = 500;
  data->Counters.BytesLeft = 300;
  data->Counters.AckedBytes = 200;
  data->Counters.ResultCode = -6008;
  data->Counters.RunDepth = 1;
  // With RunDepth 1 a transfer counts as running, so SourceSize and BytesLeft survive while
  // AckedBytes, ResultCode and StatusCode are reset.
  ResetCounters(*data);
  EXPECT_EQ(data->Counters.SourceSize, 500);
  EXPECT_EQ(data->Counters.BytesLeft, 300);
  EXPECT_EQ(data->Counters.AckedBytes, 0);
  EXPECT_EQ(data->Counters.ResultCode, 0);
  EXPECT_EQ(data->Counters.StatusCode, port::StatusOk);

  // With RunDepth 0 the size counters are cleared as well.
  data->Counters.RunDepth = 0;
  ResetCounters(*data);
  EXPECT_EQ(data->Counters.SourceSize, 0);
  EXPECT_EQ(data->Counters.BytesLeft, 0);
}

TEST_F(TransferCoreTest, FirstAndLastReportsNest) {
  ReportLast(*data);  // nothing runs: nothing is said
  EXPECT_TRUE(receiver.Records().empty());
  ReportFirst(*data);
  ReportFirst(*data);
  ReportLast(*data);
  ReportLast(*data);
  // Only the outermost ReportFirst gives "status 1" and only the outermost ReportLast gives
  // "status 2"; the nested calls give "status 0". RunDepth returns to 0.
  EXPECT_EQ(receiver.Records(), (std::vector<std::string>{"status 1", "status 0", "status 0", "status 2"}));
  EXPECT_EQ(data->Counters.RunDepth, 0);
}

TEST_F(TransferCoreTest, ErrorIsReportedBeforeItBecomesTheResult) {
  // The hook runs while the error notice is delivered, so ResultCode must still be 0 at that
  // moment.
  receiver.AfterNotice = [&](const TNotice&) { EXPECT_EQ(data->Counters.ResultCode, 0); };
  ReportError(*data, -6006);
  EXPECT_EQ(receiver.Records(), std::vector<std::string>{"error -6006"});
  EXPECT_EQ(data->Counters.ResultCode, -6006);
}

// ---- end of a transfer ------------------------------------------------------------------------

struct TEndCase {
  int Status;
  int PresetResult;
  int Expected;
};

void PrintTo(const TEndCase& c, std::ostream* out) {
  *out << "status " << c.Status << ", result " << c.PresetResult << " -> " << c.Expected;
}

// "Status4713" or, with a result set before the end, "Status4714Result6008".
std::string EndCaseName(const TEndCase& c) {
  std::string name = "Status" + std::to_string(c.Status);
  // The result is negated so the minus sign stays out of the test name.
  if (c.PresetResult != 0) name += "Result" + std::to_string(-c.PresetResult);
  return name;
}

class SignalEndTest : public TransferCoreTest, public ::testing::WithParamInterface<TEndCase> {};

TEST_P(SignalEndTest, LastStatusGivesTheResultUnlessOneIsSet) {
  const auto& c = GetParam();
  data->Counters.StatusCode = c.Status;
  data->Counters.ResultCode = c.PresetResult;
  SignalEnd(*data);
  EXPECT_EQ(data->Counters.ResultCode, c.Expected);
  // SignalEnd posts exactly one notice and delivers nothing itself. DeliverPosted sends it, and it
  // becomes the single finish record carrying the result.
  EXPECT_EQ(channel.DeliverPosted(), 1u);
  EXPECT_EQ(receiver.FinishCodes(), std::vector<int>{c.Expected});
}

// Each status alone maps to the expected result, and some statuses map to 0. A preset non-zero
// result, here -6008 or -5, is kept whatever the status.
INSTANTIATE_TEST_SUITE_P(Statuses, SignalEndTest,
                         ::testing::Values(TEndCase{4713, 0, -6005}, TEndCase{4708, 0, -6006}, TEndCase{4712, 0, -6007},
                                           TEndCase{4716, 0, -6009}, TEndCase{4703, 0, -6011}, TEndCase{4707, 0, -6012},
                                           TEndCase{4717, 0, -6014}, TEndCase{4730, 0, -6016}, TEndCase{4714, 0, 0},
                                           TEndCase{4700, 0, 0}, TEndCase{4709, 0, 0}, TEndCase{4713, -6008, -6008},
                                           TEndCase{4714, -5, -5}),
                         [](const auto& info) { return EndCaseName(info.param); });

TEST_F(TransferCoreTest, StopTransferLeavesNothingOnThePort) {
  // Creates two timers, a trigger for free output buffer space and a handler, and opens a file.
  // StopTransfer must undo every one of them.
  data->Triggers.WaitTimer = static_cast<std::uint16_t>(port.CreateTimerTrigger());
  data->Triggers.StatusTimer = static_cast<std::uint16_t>(port.CreateTimerTrigger());
  data->Triggers.RoomTrigger = static_cast<std::uint16_t>(port.CreateStatusTrigger(port::stOutBuffFree));
  data->Handler = [](port::TCustomComPort&, unsigned, unsigned, std::int32_t) { return 0; };
  port.AttachTriggerHandler(data->Handler);
  OpenFile(PatternBytes(10));

  StopTransfer(*data);
  EXPECT_EQ(port.LiveTriggerCount(), 0u);
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  // The wait timer's id is cleared in the record as well as removed from the port.
  EXPECT_EQ(data->Triggers.WaitTimer, 0);
  EXPECT_FALSE(data->Source.SourceOpen);
}

TEST_F(TransferCoreTest, StartOnAClosedPortRaisesAndSaysNothing) {
  constexpr int kPrepared = 1;
  port.CloseSilently();
  // On a closed port, StartTransfer throws ECommNotOpen before the prepare callback runs. So
  // StatusCode never becomes kPrepared, ResultCode is ResultDeviceNotOpen, and nothing is posted
  // or delivered.
  EXPECT_THROW(StartTransfer(
                   *data, ptXmodem, [](port::TCustomComPort&, unsigned, unsigned, std::int32_t) { return 0; },
                   [](TransferData& d) { d.Counters.StatusCode = kPrepared; }),
               port::ECommNotOpen);
  EXPECT_EQ(data->Counters.ResultCode, port::ResultDeviceNotOpen);
  EXPECT_NE(data->Counters.StatusCode, kPrepared);
  EXPECT_EQ(channel.PostedCount(), 0u);
  EXPECT_TRUE(receiver.Records().empty());
}

TEST_F(TransferCoreTest, StartWithoutTriggerSlotsLeavesNothingRegistered) {
  // A limit of 3 triggers makes StartTransfer throw ENoMoreTriggers. The checks after it show that
  // the triggers and handler it made before the failure are removed again.
  port.SetTriggerLimit(3);
  EXPECT_THROW(StartTransfer(
                   *data, ptXmodem, [](port::TCustomComPort&, unsigned, unsigned, std::int32_t) { return 0; },
                   [](TransferData&) {}),
               port::ENoMoreTriggers);
  EXPECT_EQ(port.LiveTriggerCount(), 0u);
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_TRUE(receiver.Records().empty());
}

// ---- status pacing ----------------------------------------------------------------------------

TEST_F(TransferCoreTest, StatusNoticesComeOncePerInterval) {
  data->Triggers.StatusTimer = static_cast<std::uint16_t>(port.CreateTimerTrigger());
  data->Counters.ReportDue = true;
  // The first report starts the status timer for StatusInterval ticks, 10 here.
  PaceStatus(*data, 0);  // due and the timer has not run: report now
  EXPECT_EQ(receiver.Records(), std::vector<std::string>{"status 0"});
  EXPECT_EQ(port.TimerTicks(data->Triggers.StatusTimer), 10);

  receiver.Clear();
  data->Counters.ReportDue = true;
  port.Advance(4);
  PaceStatus(*data, 0);  // wanted, but the interval has not run out
  EXPECT_TRUE(receiver.Records().empty());
  // The wish to report is kept until the timer runs out.
  EXPECT_TRUE(data->Counters.ReportDue);

  port.Advance(6);
  // After 4 + 6 = 10 ticks, the call passes the status timer's own id as the trigger that fired.
  // That reports and clears ReportDue.
  PaceStatus(*data, data->Triggers.StatusTimer);
  EXPECT_EQ(receiver.Records(), std::vector<std::string>{"status 0"});
  EXPECT_FALSE(data->Counters.ReportDue);
}

// ---- the file being sent ----------------------------------------------------------------------

TEST_F(TransferCoreTest, OpenSourceTakesSizeAndReportsIt) {
  OpenFile(PatternBytes(300));
  EXPECT_EQ(data->Counters.SourceSize, 300);
  EXPECT_EQ(data->Counters.BytesLeft, 300);
  // Opening reports once with "status 0".
  EXPECT_EQ(receiver.Records(), std::vector<std::string>{"status 0"});
  CloseSource(*data);
  EXPECT_FALSE(data->Source.SourceOpen);
  EXPECT_EQ(data->Source.ReadBuffer, nullptr);
}

struct TOpenFailure {
  const char* Name;
  const char* Path;
  int Expected;
};

void PrintTo(const TOpenFailure& c, std::ostream* out) { *out << c.Name; }

class OpenSourceFailureTest : public TransferCoreTest, public ::testing::WithParamInterface<TOpenFailure> {};

TEST_P(OpenSourceFailureTest, ReportsTheNegatedIoResult) {
  dir.Write("plain.bin", PatternBytes(10));
  std::filesystem::create_directory(dir.Path() / "folder");
  const std::string name = GetParam().Path;
  // An empty name leaves TransferPath empty instead of pointing at the scratch directory.
  data->Settings.TransferPath = name.empty() ? std::string() : (dir.Path() / name).string();
  OpenSource(*data);
  EXPECT_EQ(data->Counters.ResultCode, GetParam().Expected);
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{GetParam().Expected});
  EXPECT_FALSE(data->Source.SourceOpen);
  EXPECT_EQ(data->Source.ReadBuffer, nullptr);
}

// Results are negated io results. No name is reported as a missing file (-2), a path through a
// plain file gives -3, and a directory gives -5.
INSTANTIATE_TEST_SUITE_P(Files, OpenSourceFailureTest,
                         ::testing::Values(TOpenFailure{"NoName", "", -2},
                                           TOpenFailure{"FileNotFound", "missing.bin", -2},
                                           TOpenFailure{"PathNotFound", "plain.bin/x.bin", -3},
                                           TOpenFailure{"NotAPlainFile", "folder", -5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TransferCoreTest, EmptyFileGivesAnEmptyLastBlock) {
  OpenFile({});
  const TBlock block = Read(128);
  EXPECT_EQ(block.Size, 0u);
  // An empty file's first read is already the last, with no bytes.
  EXPECT_TRUE(block.Last);
}

TEST_F(TransferCoreTest, FileOfExactlyOneBufferNeedsOneRead) {
  const auto content = PatternBytes(kReadAheadSize);
  OpenFile(content);
  for (unsigned offset = 0; offset < kReadAheadSize; offset += 128) {
    data->Source.ReadOffset = static_cast<std::int32_t>(offset);
    const TBlock block = Read(128);
    ASSERT_EQ(block.Size, 128u);
    // A full block that ends exactly at the end of the file is not marked last.
    ASSERT_FALSE(block.Last) << "offset " << offset;
    ASSERT_TRUE(std::equal(block.Bytes.begin(), block.Bytes.end(), content.begin() + offset));
    ASSERT_EQ(data->Source.BufferStart, 0) << "the first read covered the whole file";
  }
  EXPECT_FALSE(data->Source.TailInBuffer);
  data->Source.ReadOffset = static_cast<std::int32_t>(kReadAheadSize);
  const TBlock after = Read(128);
  // The end is found only by a read that starts at the end: no bytes, marked last.
  EXPECT_EQ(after.Size, 0u);
  EXPECT_TRUE(after.Last);
}

TEST_F(TransferCoreTest, ShortLastBlockIsPaddedWithCtrlZ) {
  const auto content = PatternBytes(200);
  OpenFile(content);
  const TBlock first = Read(128);
  EXPECT_EQ(first.Size, 128u);
  EXPECT_FALSE(first.Last);

  data->Source.ReadOffset = 128;
  const TBlock second = Read(128);
  EXPECT_EQ(second.Size, 72u);
  EXPECT_TRUE(second.Last);
  EXPECT_TRUE(std::equal(second.Bytes.begin(), second.Bytes.begin() + 72, content.begin() + 128));
  // Of the 128 bytes asked for, the 56 that follow the 72 file bytes are padding bytes of value
  // 26.
  EXPECT_TRUE(std::all_of(second.Bytes.begin() + 72, second.Bytes.end(), [](std::uint8_t b) { return b == 26; }));
}

// Requests that straddle the read-ahead buffer keep the bytes already read and fetch the rest.
TEST_F(TransferCoreTest, BlocksAcrossBufferBoundariesCarryTheFileInOrder) {
  const auto content = PatternBytes(3 * kReadAheadSize + 500);
  OpenFile(content);
  std::vector<std::uint8_t> collected;
  constexpr unsigned kOddSize = 1000;
  for (;;) {
    const TBlock block = Read(kOddSize);
    // Only block.Size bytes are taken, so the padding of the last block stays out of the collected
    // copy.
    collected.insert(collected.end(), block.Bytes.begin(), block.Bytes.begin() + block.Size);
    if (block.Last) break;
    // Advances by the full size wanted, which for every block before the last equals what was
    // read.
    data->Source.ReadOffset += static_cast<std::int32_t>(kOddSize);
  }
  EXPECT_EQ(collected, content);
}

TEST_F(TransferCoreTest, StepBackReadsTheEarlierBlockAgain) {
  const auto content = PatternBytes(kReadAheadSize * 2);
  OpenFile(content);
  // Reads forward and then back, to 128 and 0, so earlier parts of the file must be read again
  // rather than served from a later buffer.
  for (std::int32_t offset : {0, 8192, 8320, 128, 0}) {
    data->Source.ReadOffset = offset;
    const TBlock block = Read(128);
    ASSERT_EQ(block.Size, 128u);
    EXPECT_TRUE(std::equal(block.Bytes.begin(), block.Bytes.end(), content.begin() + offset)) << "offset " << offset;
  }
}

// ---- counts and estimates ---------------------------------------------------------------------

TEST_F(TransferCoreTest, BytesTransferredDiscountsWhatIsStillInTheOutputBuffer) {
  data->Settings.BlockSize = 128;
  data->Settings.Overhead = 5;
  data->Counters.AckedBytes = 1280;
  data->Counters.SourceSize = 2000;
  EXPECT_EQ(BytesTransferred(*data), 1280);

  port.SetHoldOutput(true);
  const std::vector<std::uint8_t> pending(264, 0);
  port.WriteBlock(pending.data(), 100);
  EXPECT_EQ(BytesTransferred(*data), 1280);  // less than a block waits: not counted
  port.WriteBlock(pending.data(), 164);
  // The 264 waiting bytes are two whole blocks of 128, so 264 - 2 * 5 = 254 are taken off: 1280 -
  // 254 = 1026. BytesRemaining is then 2000 - 1026 = 974.
  EXPECT_EQ(BytesTransferred(*data), 1280 - (264 - 2 * 5));
  EXPECT_EQ(BytesRemaining(*data), 2000 - 1026);

  data->Counters.AckedBytes = 100;
  // 100 - 254 would be negative, so the count stops at 0.
  EXPECT_EQ(BytesTransferred(*data), 0);  // never below 0
  data->Port = nullptr;
  // With no port the count is 0, although AckedBytes is 100.
  EXPECT_EQ(BytesTransferred(*data), 0);
}

struct TEstimateCase {
  const char* Name;
  std::int32_t CharRate;
  unsigned BlockSize;
  unsigned Overhead;
  unsigned TurnDelay;
  std::int32_t Bytes;
  std::int32_t Seconds;
};

void PrintTo(const TEstimateCase& c, std::ostream* out) { *out << c.Name; }

class EstimateSecondsTest : public TransferCoreTest, public ::testing::WithParamInterface<TEstimateCase> {};

TEST_P(EstimateSecondsTest, UsesTheShareOfDataOnTheLine) {
  const auto& c = GetParam();
  data->Settings.CharRate = c.CharRate;
  data->Settings.BlockSize = c.BlockSize;
  data->Settings.Overhead = c.Overhead;
  data->Settings.TurnDelay = c.TurnDelay;
  // The data share is BlockSize * 100 / (BlockSize + Overhead + CharRate * TurnDelay / 1000),
  // truncated. The rate is CharRate * share / 100, and the seconds are Bytes / rate. For example,
  // ShortBlocks: 12800 / 133 = 96, 11520 * 96 / 100 = 11059, 110590 / 11059 = 10. With no known
  // rate the estimate is 0.
  EXPECT_EQ(EstimateSeconds(*data, c.Bytes), c.Seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EstimateSecondsTest,
    ::testing::Values(TEstimateCase{"LongTurnDelay", 11520, 128, 5, 1000, 1150, 10},  // turn 11520, share 1, 115 B/s
                      TEstimateCase{"NothingToSend", 11520, 128, 5, 1000, 0, 0},
                      TEstimateCase{"ShortBlocks", 11520, 128, 5, 0, 110590, 10},  // share 96: 11059 B/s
                      TEstimateCase{"LongBlocks", 960, 1024, 5, 0, 9500, 10},      // share 99: 950 B/s
                      TEstimateCase{"NoRateKnown", 0, 128, 5, 1000, 5000, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- next match of the file mask --------------------------------------------------------------

TEST_F(TransferCoreTest, MaskWithDirectoryYieldsEachMatchThenNothing) {
  dir.Write("b.bin", {1});
  dir.Write("a.bin", {1});
  dir.Write("notes.txt", {1});
  std::filesystem::create_directory(dir.Path() / "c.bin");  // a directory never matches
  data->Settings.FileMask = (dir.Path() / "*.bin").string();
  data->Search.FirstMatchPending = true;

  std::string name;
  // Matches come in name order, a.bin before b.bin although b.bin was written first. They are full
  // paths because the mask holds the directory.
  ASSERT_TRUE(NextMaskMatch(*data, name));
  EXPECT_EQ(name, (dir.Path() / "a.bin").string());
  ASSERT_TRUE(NextMaskMatch(*data, name));
  EXPECT_EQ(name, (dir.Path() / "b.bin").string());
  EXPECT_FALSE(NextMaskMatch(*data, name));
  // Once the matches run out, the call returns false, empties the name and closes the search.
  EXPECT_EQ(name, "");
  EXPECT_FALSE(data->Search.MaskSearchOpen);
  EXPECT_TRUE(receiver.ErrorCodes().empty()) << "running out of matches is no error";
}

TEST_F(TransferCoreTest, StarDotStarMatchesEveryFileByBareName) {
  dir.Write("README", {1});
  dir.Write("image.bin", {1});
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  data->Search.FirstMatchPending = true;  // the mask is "*.*" from creation
  std::vector<std::string> names;
  std::string name;
  while (NextMaskMatch(*data, name)) names.push_back(name);
  // The working directory is restored before anything is checked, so later tests start where they
  // expect.
  std::filesystem::current_path(previous);
  // README matches "*.*" although it has no dot.
  EXPECT_EQ(names, (std::vector<std::string>{"README", "image.bin"}));
}

struct TMaskFailure {
  const char* Name;
  const char* Mask;  // relative to the scratch directory; empty: no mask at all
  int Expected;
};

void PrintTo(const TMaskFailure& c, std::ostream* out) { *out << c.Name; }

class MaskFailureTest : public TransferCoreTest, public ::testing::WithParamInterface<TMaskFailure> {};

TEST_P(MaskFailureTest, ReportsWhyNothingMatched) {
  dir.Write("a.bin", {1});
  const std::string mask = GetParam().Mask;
  data->Settings.FileMask = mask.empty() ? std::string() : (dir.Path() / mask).string();
  data->Search.FirstMatchPending = true;
  // Starting from "stale" shows that a failed search empties the name.
  std::string name = "stale";
  EXPECT_FALSE(NextMaskMatch(*data, name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(receiver.ErrorCodes(), std::vector<int>{GetParam().Expected});
  EXPECT_FALSE(data->Search.MaskSearchOpen);
}

// An empty mask gives -6002, a mask with no match -6003 and a missing folder -6004. Each is
// reported once as an error notice, and the search is left closed.
INSTANTIATE_TEST_SUITE_P(Masks, MaskFailureTest,
                         ::testing::Values(TMaskFailure{"NoMask", "", -6002}, TMaskFailure{"NoMatch", "*.hex", -6003},
                                           TMaskFailure{"NoFolder", "missing/*.bin", -6004}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::protocol
