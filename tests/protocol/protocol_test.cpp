/*
 * Drives the protocol component the way the main window does: a TProtocol is wired to a scripted
 * TFakeComPort and a direct notice channel, and every event handler appends a short text to one
 * list so tests can compare whole event sequences. Tests push the receiver's reply bytes through
 * the fake port, which runs the transfer's handlers on the test thread, and then read back what
 * the sender wrote. Posted notices, such as the finish event, only arrive when the test calls
 * DeliverPosted. Further groups cover settings, starting and ending, cancel, the display and log
 * links seen from both sides, and status texts.
 */
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "port/port_exception.h"
#include "port/result_codes.h"
#include "protocol/abstract_status.h"
#include "protocol/protocol_log.h"
#include "protocol/source_file.h"
#include "protocol/transfer_core.h"
#include "protocol/xmodem_sender.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/protocol/temp_dir.h"
#include "tests/support/direct_notice_channel.h"

namespace chipfeed::protocol {
namespace {

using testing::PatternBytes;
using testing::TFakeComPort;
using testing::TTempDir;
using Bytes = std::vector<std::uint8_t>;

// The name a started transfer holds for `path`: upper-cased where file names ignore case.
std::string NameAsSent(std::string path) {
  // Where kFileNamesIgnoreCase holds, a started transfer reports its name upper-cased, so expected
  // names pass through here first; elsewhere the path comes back as given.
  if (kFileNamesIgnoreCase) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 127, which a plain char
    // could pass as negative values.
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return path;
}

// The exact bytes the sender writes when a running transfer is cancelled, whether by
// AbortTransfer, by closing the port or by destroying the component.
const Bytes kCancelSequence{24, 24, 24, 8, 8, 8};

class TStatusSpy : public TAbstractStatus {
 public:
  // Only a reference is kept, so the events vector must outlive the spy; the fixture's vector
  // does.
  explicit TStatusSpy(std::vector<std::string>& events) : m_events(events) {}
  void UpdateDisplay(bool first, bool last) override {
    // std::to_string of each bool gives 1 or 0, so the first update reads "display 10", the last
    // "display 01" and running ones "display 00".
    m_events.push_back("display " + std::to_string(first) + std::to_string(last));
  }

 private:
  std::vector<std::string>& m_events;
};

class TLogSpy : public TProtocolLog {
 public:
  // Records every log code in arrival order, to be compared with what the OnProtocolLog event
  // hears.
  void UpdateLog(std::uint16_t log) override { Codes.push_back(log); }
  std::vector<int> Codes;
};

// The protocol component as the main window sets it up, on a scripted port.
class ProtocolTest : public ::testing::Test {
 protected:
  // The channel is created here and handed to the protocol, which owns it; the raw pointer stays
  // usable for DeliverPosted only while the protocol lives.
  ProtocolTest() : channel(new TDirectNoticeChannel), protocol(std::unique_ptr<TNoticeChannel>(channel)) {}

  void SetUp() override {
    protocol.SetComPort(&port);
    protocol.SetProtocolType(ptXmodem);
    protocol.SetFileMask("*.*");
    protocol.SetBlockCheckMethod(bcmChecksum);
    protocol.SetHandshakeWait(1092);
    protocol.SetFinishWait(0);
    protocol.SetTurnDelay(1000);
    protocol.SetOverhead(5);
    protocol.SetStatusInterval(10);
    protocol.SetKermitPadCharacter('\0');
    protocol.SetAsciiLineDelay(2);
    // Reports with options 0 are running reports and are left out, so sequences list only the
    // reports with options 1 and 2.
    protocol.OnProtocolStatus = [this](TProtocol& cp, std::uint16_t options) {
      EXPECT_EQ(&cp, &protocol);
      if (options != 0) events.push_back("status " + std::to_string(options));
    };
    // The answer is whatever selectedFile holds when the event fires, so a test can change it
    // after SetUp, or clear it to refuse a file.
    protocol.OnProtocolNextFile = [this](TProtocol&, TPassString& name) {
      events.push_back("next");
      name = selectedFile;
    };
    protocol.OnProtocolError = [this](TProtocol&, int code) { events.push_back("error " + std::to_string(code)); };
    protocol.OnProtocolFinish = [this](TProtocol&, int code) { events.push_back("finish " + std::to_string(code)); };
    // A 300-byte file takes three 128-byte blocks, so a complete transfer reports 3 × 128 = 384
    // bytes.
    selectedFile = dir.Write("image.bin", PatternBytes(300));
  }

  // Feeds one byte from the receiver, which runs the sender's handlers at once, and returns
  // everything the sender wrote in response, leaving the sent record empty.
  Bytes Reply(std::uint8_t byte) {
    port.Receive({byte});
    return port.TakeSent();
  }

  // The receiver takes every block; the finish notice is then delivered.
  void AckEverything() {
    // In checksum mode a NAK from the receiver starts the transfer and brings the first block.
    Bytes sent = Reply(kNak);
    while (protocol.Running() && !sent.empty()) sent = Reply(kAck);
    // The finish event is posted, not sent, so it only appears in events after this call.
    channel->DeliverPosted();
  }

  std::size_t Count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }

  TFakeComPort port;  // declared first: it outlives the component
  TDirectNoticeChannel* channel;
  TProtocol protocol;
  TTempDir dir;
  std::string selectedFile;
  std::vector<std::string> events;
};

// ---- settings ---------------------------------------------------------------------------------

TEST(ProtocolDefaults, ConstructedComponentHoldsItsStartingValues) {
  TProtocol fresh(std::make_unique<TDirectNoticeChannel>());
  EXPECT_EQ(fresh.ProtocolType(), ptNoProtocol);
  EXPECT_EQ(fresh.ComPort(), nullptr);
  EXPECT_EQ(fresh.HandshakeRetry(), 10u);
  EXPECT_EQ(fresh.HandshakeWait(), 182u);
  EXPECT_EQ(fresh.TransmitTimeout(), 1092u);
  EXPECT_EQ(fresh.FinishWait(), 364u);
  EXPECT_EQ(fresh.TurnDelay(), 0u);
  EXPECT_EQ(fresh.Overhead(), 0u);
  EXPECT_EQ(fresh.StatusInterval(), 10u);
  EXPECT_EQ(fresh.XYmodemBlockWait(), 91u);
  EXPECT_EQ(fresh.WriteFailAction(), wfWriteRename);
  EXPECT_TRUE(fresh.UpcaseFileNames());
  EXPECT_FALSE(fresh.AbortNoCarrier());
  EXPECT_EQ(fresh.FileMask(), "*.*");
  EXPECT_FALSE(fresh.Running());
}

TEST(ProtocolDefaults, MissingNoticeChannelIsAnInternalError) {
  // A component cannot exist without a notice channel: an empty pointer throws at construction.
  EXPECT_THROW(TProtocol(std::unique_ptr<TNoticeChannel>()), port::EInternal);
}

struct TTypeCase {
  const char* Name;
  TProtocolType Type;
  TBlockCheckMethod Check;
  unsigned BlockSize;
};

// Lets GoogleTest show a case by its name in failure messages.
void PrintTo(const TTypeCase& c, std::ostream* out) { *out << c.Name; }

class ProtocolTypeTest : public ProtocolTest, public ::testing::WithParamInterface<TTypeCase> {};

// The new type chooses its own block check and block size, while the line values the fixture set
// earlier must survive the new set-up.
TEST_P(ProtocolTypeTest, SetUpChoosesCheckAndBlockSize) {
  protocol.SetProtocolType(GetParam().Type);
  EXPECT_EQ(protocol.ProtocolType(), GetParam().Type);
  EXPECT_EQ(protocol.BlockCheckMethod(), GetParam().Check);
  EXPECT_EQ(protocol.CurrentBlockSize(), GetParam().BlockSize);
  // Every XModem set-up writes the same line values, streaming included.
  EXPECT_EQ(protocol.TurnDelay(), 1000u);
  EXPECT_EQ(protocol.Overhead(), 5u);
  EXPECT_EQ(protocol.FinishWait(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Xmodem, ProtocolTypeTest,
                         ::testing::Values(TTypeCase{"XmodemCrc", ptXmodemCRC, bcmCrc16, 128},
                                           TTypeCase{"Xmodem1K", ptXmodem1K, bcmCrc16, 1024},
                                           TTypeCase{"Xmodem1KG", ptXmodem1KG, bcmCrc16, 1024},
                                           TTypeCase{"Xmodem", ptXmodem, bcmChecksum, 128}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ProtocolTest, BlockCheckMethodSwitchesBetweenChecksumAndCrcTypes) {
  protocol.SetBlockCheckMethod(bcmCrc16);
  EXPECT_EQ(protocol.ProtocolType(), ptXmodemCRC);
  EXPECT_EQ(protocol.BlockCheckMethod(), bcmCrc16);
  protocol.SetBlockCheckMethod(bcmChecksum);
  EXPECT_EQ(protocol.ProtocolType(), ptXmodem);
  // The request is ignored, so both the type and the method stay as they were.
  protocol.SetBlockCheckMethod(bcmCrc32);  // not an XModem check
  EXPECT_EQ(protocol.ProtocolType(), ptXmodem);
  EXPECT_EQ(protocol.BlockCheckMethod(), bcmChecksum);

  protocol.SetProtocolType(ptXmodem1K);
  protocol.SetBlockCheckMethod(bcmChecksum);  // 1K blocks always carry a CRC
  EXPECT_EQ(protocol.ProtocolType(), ptXmodem1K);
}

TEST_F(ProtocolTest, BlockCheckMethodIsNotChangedDuringATransfer) {
  protocol.BeginSending();
  ASSERT_TRUE(protocol.Running());
  // While a transfer runs the change is refused, so the type stays the checksum one the fixture
  // chose.
  protocol.SetBlockCheckMethod(bcmCrc16);
  EXPECT_EQ(protocol.ProtocolType(), ptXmodem);
}

TEST_F(ProtocolTest, XYmodemBlockWaitIsTheWaitForABlockReply) {
  protocol.SetXYmodemBlockWait(200);
  protocol.SetProtocolType(ptXmodemCRC);  // a new set-up takes the component's value again
  EXPECT_EQ(protocol.XYmodemBlockWait(), 200u);
  protocol.BeginSending();
  // With a CRC type the receiver opens with kCrcRequest rather than a NAK; the reply is the first
  // block, which is kept to compare against the resend.
  const Bytes block = Reply(kCrcRequest);
  // Clears anything else already written, so the checks below see only what the clock causes.
  port.TakeSent();
  // 199 ticks is one short of the 200-tick wait, so nothing may be resent yet.
  port.Advance(199);
  EXPECT_TRUE(port.TakeSent().empty());
  port.Advance(1);
  // At exactly 200 ticks the unanswered block goes out again, byte for byte.
  EXPECT_EQ(port.TakeSent(), block);
}

TEST_F(ProtocolTest, NamesAreKeptWhole) {
  // Each 300-character name is longer than one 255-byte path component, yet mask, file name and
  // destination folder must all be kept whole.
  const std::string longFile = "/" + std::string(300, 'n');
  const std::string longFolder = "/" + std::string(300, 'd');
  protocol.SetFileMask(std::string(300, 'm'));
  EXPECT_EQ(protocol.FileMask(), std::string(300, 'm'));
  protocol.SetFileName(longFile);
  EXPECT_EQ(protocol.FileName(), longFile);
  protocol.SetDestinationDirectory(longFolder);
  protocol.SetFileName("plain.bin");
  // A bare name is joined to the destination folder with a slash.
  EXPECT_EQ(protocol.FileName(), longFolder + "/plain.bin");
}

TEST_F(ProtocolTest, BareFileNameLiesInTheDestinationDirectory) {
  protocol.SetFileName("plain.bin");
  EXPECT_EQ(protocol.FileName(), "plain.bin");  // no directory set: as given
  protocol.SetDestinationDirectory("/srv/images");
  protocol.SetFileName("plain.bin");
  EXPECT_EQ(protocol.FileName(), "/srv/images/plain.bin");
  // An absolute name ignores the destination directory.
  protocol.SetFileName("/opt/other.bin");
  EXPECT_EQ(protocol.FileName(), "/opt/other.bin");
}

TEST_F(ProtocolTest, FileNameCannotChangeWhileTheFileIsOpen) {
  protocol.BeginSending();
  // Once BeginSending has opened the file, SetFileName is ignored and FileName still gives the
  // open file's name.
  protocol.SetFileName("/elsewhere.bin");
  EXPECT_EQ(protocol.FileName(), NameAsSent(selectedFile));
}

TEST_F(ProtocolTest, AssignCopiesSettingsLinksAndEvents) {
  // Each value set here differs from its default (retries 10 to 3, transmit timeout 1092 to 500,
  // status interval 10 to 7), so each check below proves a copy rather than a default.
  protocol.SetProtocolType(ptXmodemCRC);
  protocol.SetHandshakeRetry(3);
  protocol.SetTransmitTimeout(500);
  protocol.SetStatusInterval(7);
  protocol.SetAbortNoCarrier(true);
  protocol.SetFileMask("/data/*.bin");
  protocol.SetKermitMaxLen(94);
  TProtocol copy(std::make_unique<TDirectNoticeChannel>());
  copy.Assign(protocol);
  EXPECT_EQ(copy.ProtocolType(), ptXmodemCRC);
  EXPECT_EQ(copy.BlockCheckMethod(), bcmCrc16);
  EXPECT_EQ(copy.HandshakeRetry(), 3u);
  EXPECT_EQ(copy.HandshakeWait(), 1092u);
  EXPECT_EQ(copy.TransmitTimeout(), 500u);
  EXPECT_EQ(copy.StatusInterval(), 7u);
  EXPECT_TRUE(copy.AbortNoCarrier());
  EXPECT_EQ(copy.FileMask(), "/data/*.bin");
  EXPECT_EQ(copy.KermitMaxLen(), 94u);
  EXPECT_EQ(copy.ComPort(), &port);
  ASSERT_TRUE(copy.OnProtocolFinish);
  // Handlers are copied along with their captures, so the copy's finish event lands in the
  // fixture's events list.
  copy.OnProtocolFinish(copy, 0);
  EXPECT_EQ(events, std::vector<std::string>{"finish 0"});
  copy.SetComPort(nullptr);
}

// ---- starting and ending a transfer -----------------------------------------------------------

TEST_F(ProtocolTest, BeginSendingWithoutAProtocolDoesNothing) {
  protocol.SetProtocolType(ptNoProtocol);
  protocol.BeginSending();
  channel->DeliverPosted();
  // Nothing was set up either: no watcher was added to the port and no trigger was created.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(port.WatcherCount(), 0u);
  EXPECT_EQ(port.LiveTriggerCount(), 0u);
}

TEST_F(ProtocolTest, BeginSendingWithoutAPortRaises) {
  protocol.SetComPort(nullptr);
  EXPECT_THROW(protocol.BeginSending(), port::EPortNotAssigned);
  EXPECT_TRUE(events.empty());
}

TEST_F(ProtocolTest, BeginSendingOnAClosedPortRaisesAndNoEventFollows) {
  // CloseSilently closes the port without notifying the watchers, so the component only learns of
  // the closed port at BeginSending.
  port.CloseSilently();
  // The exception comes before any report, so not even the first status reaches events.
  EXPECT_THROW(protocol.BeginSending(), port::ECommNotOpen);
  channel->DeliverPosted();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(port.WatcherCount(), 0u);
}

TEST_F(ProtocolTest, FirstStatusAndNextFileComeBeforeBeginSendingReturns) {
  protocol.BeginSending();
  // The first report and the next-file request both run synchronously inside BeginSending; by the
  // time it returns the file is open and its size is known.
  EXPECT_EQ(events, (std::vector<std::string>{"status 1", "next"}));
  EXPECT_TRUE(protocol.Running());
  EXPECT_EQ(protocol.SourceSize(), 300);
  EXPECT_EQ(protocol.FileName(), NameAsSent(selectedFile));
}

TEST_F(ProtocolTest, SuccessfulTransferEndsWithLastStatusThenFinish) {
  bool runningAtLastStatus = true;
  // Replaces the fixture's status handler to record Running at the last report, and otherwise
  // records events as before.
  protocol.OnProtocolStatus = [&](TProtocol& cp, std::uint16_t options) {
    if (options == 2) runningAtLastStatus = cp.Running();
    if (options != 0) events.push_back("status " + std::to_string(options));
  };
  protocol.BeginSending();
  AckEverything();
  EXPECT_EQ(events, (std::vector<std::string>{"status 1", "next", "status 2", "finish 0"}));
  // The transfer already counts as stopped when its last report is made.
  EXPECT_FALSE(runningAtLastStatus);
  EXPECT_EQ(protocol.BytesTransferred(), 384);
  EXPECT_EQ(protocol.BytesRemaining(), 0);
  EXPECT_EQ(protocol.TransferStatus(), port::StatusEndOfFile);
  // The component removes its port watcher once the transfer ends.
  EXPECT_EQ(port.WatcherCount(), 0u);
}

TEST_F(ProtocolTest, MissingFileGivesAnErrorThenTheSameFinishCode) {
  // A path in the scratch directory that was never written.
  selectedFile = (dir.Path() / "gone.bin").string();
  protocol.BeginSending();
  channel->DeliverPosted();
  // The failed open is reported as an error, the last report still follows, and the finish carries
  // the same code as the error.
  EXPECT_EQ(events, (std::vector<std::string>{"status 1", "next", "error -2", "status 2", "finish -2"}));
  EXPECT_FALSE(protocol.Running());
}

TEST_F(ProtocolTest, NextFileEventWithoutANameStartsNoTransfer) {
  // An empty name from the next-file event means no file: nothing is sent and no handler is
  // attached, but the last report and the finish still follow.
  selectedFile.clear();
  protocol.BeginSending();
  EXPECT_FALSE(protocol.Running());
  EXPECT_TRUE(port.Sent().empty());
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  channel->DeliverPosted();
  EXPECT_EQ(events, (std::vector<std::string>{"status 1", "next", "status 2", "finish -2"}));
  EXPECT_EQ(port.WatcherCount(), 0u);
}

// A path cut to 255 bytes may name another file that exists: that one would be sent, and the
// transfer would end with 0.
TEST_F(ProtocolTest, LongPathSendsTheFileItNamesNotTheOneItsStartNames) {
  constexpr std::size_t kOldCut = 255;
  // Skipped where the system's path limit leaves no room for a name ten bytes past kOldCut.
  if (kMaxPathLength < kOldCut + 10) GTEST_SKIP() << "the system opens no path this long";
  // base counts the scratch directory's path and the slash after it.
  const std::size_t base = dir.Path().string().size() + 1;
  ASSERT_LT(base + 40, kOldCut) << "scratch directory path too long for this test";
  // The folder takes up to 200 bytes and leaves at least 20 for the file name; with a 19-byte
  // scratch path, base is 20 and the folder gets min(200, 215) = 200 bytes.
  const std::string folder(std::min<std::size_t>(200, kOldCut - base - 20), 'd');
  std::filesystem::create_directory(dir.Path() / folder);
  // Sized so that prefixPath is exactly kOldCut bytes: with base 20 and a 200-byte folder, the
  // name is 255 − 20 − 200 − 1 = 34 bytes.
  const std::string prefixName(kOldCut - base - folder.size() - 1, 'f');
  // A different 200-byte file sits at the 255-byte prefix, so a name cut there would open that
  // file instead.
  const std::string prefixPath = dir.Write(folder + "/" + prefixName, PatternBytes(200, 9));
  const Bytes content = PatternBytes(300, 5);
  selectedFile = dir.Write(folder + "/" + prefixName + "-whole.bin", content);
  // Proves the set-up: the first 255 bytes of the long path are exactly the prefix file's path.
  ASSERT_EQ(selectedFile.substr(0, kOldCut), prefixPath);

  protocol.BeginSending();
  EXPECT_EQ(protocol.FileName(), NameAsSent(selectedFile));
  // 300 rather than 200 shows that the long path was opened whole.
  EXPECT_EQ(protocol.SourceSize(), 300);
  const Bytes first = Reply(kNak);
  // A checksum block is 132 bytes: three before the data, 128 data bytes, and one after.
  ASSERT_EQ(first.size(), 132u);
  // The block must carry the long path's content, which was built with different PatternBytes
  // arguments than the prefix file.
  EXPECT_TRUE(std::equal(first.begin() + 3, first.begin() + 3 + 128, content.begin()));
  AckEverything();
  EXPECT_EQ(events.back(), "finish 0");
}

struct TPathLengthCase {
  const char* Name;
  std::size_t BeyondLimit;  // bytes past the longest path the system opens
  bool Sent;
};

void PrintTo(const TPathLengthCase& c, std::ostream* os) { *os << c.Name; }

class PathLengthTest : public ProtocolTest, public ::testing::WithParamInterface<TPathLengthCase> {};

// A path as long as the system takes is opened whole; one byte more is refused as a name too
// long, never shortened into some other path.
TEST_P(PathLengthTest, LongestPathIsSentAndALongerOneRefused) {
  constexpr std::size_t kFolderName = 200;
  constexpr std::size_t kLongestName = 255;  // one path component
  std::filesystem::path folder = dir.Path();
  // Adds 200-byte folders until what is left for the name fits in one 255-byte component; with a
  // limit of 1000 and a 30-byte scratch path, the folder grows to 231, 432, 633 and then 834
  // bytes.
  while (kMaxPathLength - folder.string().size() - 1 > kLongestName) {
    folder /= std::string(kFolderName, 'd');
    std::filesystem::create_directory(folder);
  }
  // The name fills the rest of the limit, so atLimit is exactly kMaxPathLength bytes (834 + 1 +
  // 165 = 1000 in that example).
  const std::size_t nameLength = kMaxPathLength - folder.string().size() - 1;
  ASSERT_GT(nameLength, 0u);
  const std::string atLimit = (folder / std::string(nameLength, 'f')).string();
  ASSERT_EQ(atLimit.size(), kMaxPathLength);
  { std::ofstream(atLimit, std::ios::binary) << std::string(300, 'a'); }
  // A BeyondLimit of 1 adds one byte to a name that already fills the limit.
  selectedFile = atLimit + std::string(GetParam().BeyondLimit, 'f');

  protocol.BeginSending();
  if (GetParam().Sent) {
    EXPECT_EQ(protocol.SourceSize(), 300);
    AckEverything();
    EXPECT_EQ(events.back(), "finish 0");
  } else {
    channel->DeliverPosted();
    // The refusal comes back as the negated I/O result for ENAMETOOLONG, both in the error event
    // and in the finish.
    const int tooLong = -port::IoResultFromErrno(ENAMETOOLONG);
    EXPECT_EQ(events, (std::vector<std::string>{"status 1", "next", "error " + std::to_string(tooLong), "status 2",
                                                "finish " + std::to_string(tooLong)}));
    EXPECT_TRUE(port.Sent().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PathLengthTest,
                         ::testing::Values(TPathLengthCase{"at_the_system_limit", 0, true},
                                           TPathLengthCase{"one_byte_past_it", 1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ProtocolTest, WithoutANextFileEventTheFileMaskNamesTheFile) {
  // Without this event the component takes the mask; in the scratch directory only image.bin
  // matches "*.bin", because other.txt does not.
  protocol.OnProtocolNextFile = nullptr;
  dir.Write("other.txt", {1});
  protocol.SetFileMask((dir.Path() / "*.bin").string());
  protocol.BeginSending();
  EXPECT_EQ(protocol.FileName(), NameAsSent(selectedFile));
  AckEverything();
  EXPECT_EQ(events.back(), "finish 0");
}

TEST_F(ProtocolTest, SecondTransferKeepsTheCharacterRateOfTheFirst) {
  protocol.BeginSending();
  AckEverything();
  // After the first transfer the rate is 115200, the rate the fake port's line settings start
  // with.
  EXPECT_EQ(protocol.LineBitRate(), 115200);
  EXPECT_EQ(protocol.EstimateSeconds(1150), 10);

  // Changing the port's baud between transfers must leave both figures below as they were after
  // the first transfer.
  port.SetBaud(9600);
  events.clear();
  protocol.BeginSending();
  AckEverything();
  EXPECT_EQ(events.back(), "finish 0");
  EXPECT_EQ(protocol.LineBitRate(), 115200);
  EXPECT_EQ(protocol.EstimateSeconds(1150), 10);
}

TEST_F(ProtocolTest, AbortNoCarrierEndsATransferWithoutCarrier) {
  protocol.SetAbortNoCarrier(true);
  port.SetCarrier(false);
  protocol.BeginSending();
  channel->DeliverPosted();
  // With the carrier gone and AbortNoCarrier set, the transfer ends at once, and the last report
  // comes exactly once.
  EXPECT_EQ(events.back(), "finish -6014");
  EXPECT_EQ(Count("status 2"), 1u);
}

// ---- cancel -----------------------------------------------------------------------------------

TEST_F(ProtocolTest, AbortTransferWithNothingRunningDoesNothing) {
  EXPECT_FALSE(protocol.AbortTransfer());
  protocol.BeginSending();
  AckEverything();
  events.clear();
  // Reply took every byte written so far, so an empty Sent() below shows that the late abort wrote
  // nothing.
  EXPECT_FALSE(protocol.AbortTransfer());
  channel->DeliverPosted();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(port.Sent().empty());
}

TEST_F(ProtocolTest, AbortTransferCancelsWithLastStatusThenFinish) {
  protocol.BeginSending();
  // The NAK starts the transfer, so a block is in flight to cancel.
  Reply(kNak);
  events.clear();
  EXPECT_TRUE(protocol.AbortTransfer());
  // The last report is made inside AbortTransfer, while the finish waits for DeliverPosted.
  EXPECT_EQ(events, std::vector<std::string>{"status 2"});  // the finish is posted, not sent
  EXPECT_EQ(port.TakeSent(), kCancelSequence);
  channel->DeliverPosted();
  EXPECT_EQ(events, (std::vector<std::string>{"status 2", "finish -6005"}));
  EXPECT_FALSE(protocol.Running());
}

TEST_F(ProtocolTest, ClosingThePortCancelsAtTheClosingNotice) {
  protocol.BeginSending();
  Reply(kNak);
  events.clear();
  // SetOpen notifies the port's watchers, and the component cancels from that notice.
  port.SetOpen(false);
  EXPECT_EQ(port.TakeSent(), kCancelSequence);  // sent while the port was still open
  channel->DeliverPosted();
  EXPECT_EQ(events, (std::vector<std::string>{"status 2", "finish -6005"}));
  EXPECT_EQ(port.WatcherCount(), 0u);
}

TEST_F(ProtocolTest, ClosingThePortFromTheFinishEventStartsNoCancel) {
  protocol.OnProtocolFinish = [this](TProtocol& cp, int code) {
    events.push_back("finish " + std::to_string(code));
    port.SetOpen(false);
    // The transfer has already ended when the finish event runs, so there is nothing left to
    // cancel.
    EXPECT_FALSE(cp.AbortTransfer());
  };
  protocol.BeginSending();
  AckEverything();
  // Exactly one finish is reported, and nothing follows it.
  EXPECT_EQ(Count("finish 0"), 1u);
  EXPECT_EQ(events.back(), "finish 0");
  EXPECT_FALSE(port.Open());
}

TEST_F(ProtocolTest, ComponentDestroyedDuringATransferLeavesThePortClean) {
  {
    TProtocol temporary(std::make_unique<TDirectNoticeChannel>());
    temporary.SetComPort(&port);
    temporary.SetProtocolType(ptXmodem);
    temporary.OnProtocolNextFile = [this](TProtocol&, TPassString& name) { name = selectedFile; };
    temporary.BeginSending();
    Reply(kNak);
  }
  // Destruction sends the cancel sequence and leaves no handler, trigger, watcher or user slot
  // behind.
  EXPECT_EQ(port.TakeSent(), kCancelSequence);
  EXPECT_EQ(port.AttachedHandlerCount(), 0u);
  EXPECT_EQ(port.LiveTriggerCount(), 0u);
  EXPECT_EQ(port.WatcherCount(), 0u);
  EXPECT_EQ(port.GetUserSlot(port::kTransferUserSlot), nullptr);
}

// ---- display and log --------------------------------------------------------------------------

TEST_F(ProtocolTest, StatusDisplayIsToldBeforeTheStatusEvent) {
  auto spy = std::make_unique<TStatusSpy>(events);
  protocol.SetStatusDisplay(spy.get());
  // Setting the display also links the display back to the component.
  EXPECT_EQ(spy->Protocol(), &protocol);
  protocol.BeginSending();
  AckEverything();
  ASSERT_GE(events.size(), 4u);
  // The display's first update comes before the first status event.
  EXPECT_EQ(events[0], "display 10");
  EXPECT_EQ(events[1], "status 1");
  const auto last = std::find(events.begin(), events.end(), "status 2");
  ASSERT_NE(last, events.end());
  // The last display update comes right before the last status event.
  EXPECT_EQ(*(last - 1), "display 01");
  EXPECT_GT(Count("display 00"), 0u) << "running reports reach the display too";

  // Destroying the display unlinks it, so the component holds no pointer to it.
  spy.reset();
  EXPECT_EQ(protocol.StatusDisplay(), nullptr);
}

TEST_F(ProtocolTest, LogComponentAndLogEventHearEveryLogCode) {
  TLogSpy log;
  std::vector<int> eventCodes;
  protocol.SetProtocolLog(&log);
  protocol.OnProtocolLog = [&](TProtocol&, std::uint16_t code) { eventCodes.push_back(code); };
  // Linking the log also sets the log's component.
  EXPECT_EQ(log.Protocol(), &protocol);
  protocol.BeginSending();
  AckEverything();
  // The log object and the event receive the same codes in the same order.
  EXPECT_EQ(log.Codes, (std::vector<int>{4, 5}));
  EXPECT_EQ(eventCodes, (std::vector<int>{4, 5}));
  protocol.SetProtocolLog(nullptr);
}

// ---- links to the display and the log ----------------------------------------------------------

class TQuietDisplay : public TAbstractStatus {
 public:
  // Ignores every update; it only gives the display link a partner type.
  void UpdateDisplay(bool, bool) override {}
};

// The two kinds of partner a component links to, with the component's side of each link.
struct TDisplayLink {
  using TPartner = TQuietDisplay;
  // Also used as the typed test's name suffix.
  static const char* Name() { return "StatusDisplay"; }
  static TAbstractStatus* Linked(const TProtocol& protocol) { return protocol.StatusDisplay(); }
  static void Link(TProtocol& protocol, TPartner* partner) { protocol.SetStatusDisplay(partner); }
};

struct TLogLink {
  using TPartner = TLogSpy;
  static const char* Name() { return "ProtocolLog"; }
  static TProtocolLog* Linked(const TProtocol& protocol) { return protocol.ProtocolLog(); }
  static void Link(TProtocol& protocol, TPartner* partner) { protocol.SetProtocolLog(partner); }
};

struct TLinkNames {
  // GoogleTest passes the type's index, which is not needed because each link type carries its own
  // name.
  template <class TLink>
  static std::string GetName(int) {
    return TLink::Name();
  }
};

std::unique_ptr<TProtocol> NewProtocol() {
  // Each component gets its own direct channel.
  return std::make_unique<TProtocol>(std::make_unique<TDirectNoticeChannel>());
}

template <class TLink>
class PartnerLinkTest : public ::testing::Test {};

using TLinkKinds = ::testing::Types<TDisplayLink, TLogLink>;
TYPED_TEST_SUITE(PartnerLinkTest, TLinkKinds, TLinkNames);

TYPED_TEST(PartnerLinkTest, BothSidesAgreeThroughEveryChange) {
  using TLink = TypeParam;
  auto first = NewProtocol();
  auto second = NewProtocol();
  typename TLink::TPartner a;
  typename TLink::TPartner b;

  TLink::Link(*first, &a);
  EXPECT_EQ(a.Protocol(), first.get());
  TLink::Link(*first, &b);  // a new partner: the previous one is let go
  EXPECT_EQ(a.Protocol(), nullptr);
  EXPECT_EQ(b.Protocol(), first.get());
  TLink::Link(*second, &b);  // the partner moves: the component it left lets it go
  EXPECT_EQ(TLink::Linked(*first), nullptr);
  EXPECT_EQ(TLink::Linked(*second), &b);
  // Linking from the partner's side changes the component's link and releases the partner that was
  // linked before.
  a.SetProtocol(second.get());  // linked from the partner's side
  EXPECT_EQ(TLink::Linked(*second), &a);
  EXPECT_EQ(b.Protocol(), nullptr);
  a.SetProtocol(nullptr);
  EXPECT_EQ(TLink::Linked(*second), nullptr);

  TLink::Link(*first, &a);
  second->Assign(*first);  // a partner follows one component: a copy does not take it
  EXPECT_EQ(TLink::Linked(*second), nullptr);
  EXPECT_EQ(a.Protocol(), first.get());
  TLink::Link(*first, nullptr);  // unlinked: the partner hears of it
  EXPECT_EQ(a.Protocol(), nullptr);
}

// The main window's order at exit: the component goes first, linked or not, then the partner,
// which must not reach the freed component (AddressSanitizer reports any such access).
TYPED_TEST(PartnerLinkTest, ComponentDestroyedFirst) {
  using TLink = TypeParam;
  // Each pass sets up one state before the component is destroyed: still linked, unlinked again,
  // or moved to another component.
  for (const char* before : {"linked", "unlinked", "moved to another component"}) {
    SCOPED_TRACE(before);
    auto other = NewProtocol();
    auto protocol = NewProtocol();
    auto partner = std::make_unique<typename TLink::TPartner>();
    TLink::Link(*protocol, partner.get());
    if (std::string(before) == "unlinked") TLink::Link(*protocol, nullptr);
    if (std::string(before) == "moved to another component") TLink::Link(*other, partner.get());
    protocol.reset();
    // A moved partner keeps its new component; in the other two cases the destroyed component
    // cleared the link.
    EXPECT_EQ(partner->Protocol(), std::string(before) == "moved to another component" ? other.get() : nullptr);
    partner.reset();
    // Once the partner is gone, the other component holds no link to it in any case.
    EXPECT_EQ(TLink::Linked(*other), nullptr);
  }
}

TYPED_TEST(PartnerLinkTest, PartnerDestroyedFirst) {
  using TLink = TypeParam;
  auto first = NewProtocol();
  auto second = NewProtocol();
  auto partner = std::make_unique<typename TLink::TPartner>();
  TLink::Link(*first, partner.get());
  TLink::Link(*second, partner.get());
  // The first component had already let the partner go when it moved; the second clears its link
  // when the partner is destroyed.
  partner.reset();
  EXPECT_EQ(TLink::Linked(*first), nullptr);
  EXPECT_EQ(TLink::Linked(*second), nullptr);
}

TEST(ProtocolStatusText, GivesTextsOnlyForStatusCodes) {
  // Only some codes have texts: 4713 and 4700 do, while 4724 and -6005 give an empty string.
  EXPECT_EQ(TProtocol::StatusText(4713), "Cancel requested");
  EXPECT_EQ(TProtocol::StatusText(4700), "OK");
  EXPECT_EQ(TProtocol::StatusText(4724), "");
  EXPECT_EQ(TProtocol::StatusText(-6005), "");
}

}  // namespace
}  // namespace chipfeed::protocol
