// The Win32 backend through its seam: what the driver is told at open, close and for the
// modem lines, how its refusals reach the user, and the data path with real overlapped
// completions on an in-memory device.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "port/com_port.h"
#include "port/port_exception.h"
#include "port/result_codes.h"
#include "port/win32_serial_device.h"
#include "tests/port/fake_comm_calls.h"
#include "tests/port/handler_probe.h"

namespace chipfeed::port::test {
namespace {

// The port number the fixture sets; the tests expect it back in the device path as \\.\COM7.
constexpr int kCom = 7;

// True if the word appears anywhere in the journal; where order matters, the tests search onward
// from an earlier find instead.
bool Contains(const std::vector<std::string>& journal, const std::string& word) {
  return std::find(journal.begin(), journal.end(), word) != journal.end();
}

// Each test gets a fresh fake and a port built over it at COM 7 and 115200 baud. A test can set
// the fake's errors before opening and read back what the backend told the driver.
class Win32SerialDevice : public ::testing::Test {
 protected:
  Win32SerialDevice() {
    m_port.SetComNumber(kCom);
    m_port.SetBaud(115200);
  }

  // Declared before m_port because members are built in declaration order and m_port's initializer
  // already uses m_calls.
  std::shared_ptr<TFakeCommCalls> m_calls = std::make_shared<TFakeCommCalls>();
  TComPort m_port{Win32SerialDevices(m_calls)};
};

TEST_F(Win32SerialDevice, OpensTheComPortByItsOwnNameAsRaw8N1WithoutFlowControl) {
  m_port.SetOpen(true);
  EXPECT_EQ(m_calls->OpenedPath(), L"\\\\.\\COM7");
  const DCB state = *m_calls->State();
  EXPECT_EQ(state.BaudRate, 115200u);
  EXPECT_EQ(state.ByteSize, 8);
  EXPECT_EQ(state.Parity, NOPARITY);
  EXPECT_EQ(state.StopBits, ONESTOPBIT);
  EXPECT_FALSE(state.fOutxCtsFlow);
  EXPECT_FALSE(state.fOutxDsrFlow);
  EXPECT_FALSE(state.fOutX);
  EXPECT_FALSE(state.fInX);
  // Only handshaking DTR is ruled out here; the level DTR is left at is checked through the
  // journal below.
  EXPECT_NE(state.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
  // No time limits: a read of one byte waits for it.
  const COMMTIMEOUTS timeouts = m_calls->Timeouts();
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  // The port's stored lines: DTR low, RTS high.
  const auto journal = m_calls->Journal();
  EXPECT_TRUE(Contains(journal, "CLRDTR"));
  EXPECT_TRUE(Contains(journal, "SETRTS"));
}

TEST_F(Win32SerialDevice, CloseGivesTheDriverItsEarlierStateBack) {
  m_port.SetOpen(true);
  m_port.SetOpen(false);
  EXPECT_TRUE(m_calls->Closed());
  const DCB state = *m_calls->State();
  // These differ from what the open wrote (115200 baud, 8 data bits, no DTR handshake), so they
  // can only be the state the driver had before the open.
  EXPECT_EQ(state.BaudRate, static_cast<DWORD>(CBR_9600));
  EXPECT_EQ(state.ByteSize, 7);
  EXPECT_EQ(state.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
}

TEST_F(Win32SerialDevice, ModemLineChangesReachTheDriver) {
  m_port.SetOpen(true);
  m_port.SetDTR(true);
  m_port.SetDTR(false);
  const auto journal = m_calls->Journal();
  // The open already journals a CLRDTR, so the search for it starts at the SETDTR; a plain
  // Contains would pass even if the second change never reached the driver.
  const auto set = std::find(journal.begin(), journal.end(), "SETDTR");
  ASSERT_NE(set, journal.end());
  EXPECT_NE(std::find(set, journal.end(), "CLRDTR"), journal.end());
  EXPECT_FALSE(m_port.TakeModemLineRefusal());
}

TEST_F(Win32SerialDevice, ADriverWithoutModemLinesIsUsedWithoutAWord) {
  // A driver that does not support the escape is not a refusal: nothing is kept for the user and
  // the port stays open.
  m_calls->EscapeError = ERROR_NOT_SUPPORTED;
  m_port.SetOpen(true);
  m_port.SetDTR(true);
  EXPECT_FALSE(m_port.TakeModemLineRefusal());
  EXPECT_TRUE(m_port.Open());
}

TEST_F(Win32SerialDevice, ARefusedModemLineIsKeptForTheUser) {
  // Any other escape error is kept as a refusal naming the line, the device path and the system's
  // code, for TakeModemLineRefusal to hand over.
  m_calls->EscapeError = ERROR_INVALID_PARAMETER;
  m_port.SetOpen(true);
  m_port.SetDTR(true);
  const auto refusal = m_port.TakeModemLineRefusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Line, "DTR");
  EXPECT_EQ(refusal->Device, "\\\\.\\COM7");
  EXPECT_EQ(refusal->SystemError, static_cast<int>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SystemErrorText(refusal->SystemError).empty());
}

TEST_F(Win32SerialDevice, BytesGoBothWays) {
  m_port.SetOpen(true);
  THandlerProbe probe;
  probe.Install(m_port);
  // 131 bytes, some of them above 0x7F, so the round trip covers more than short text.
  const std::string block = "\x01\x01\xFE" + std::string(128, 'x');
  m_port.WriteBlock(block.data(), block.size());
  m_calls->Receive("\x06");
  // The byte arrives through an overlapped completion on another thread, so the test waits for the
  // data-available notice before looking at the buffer.
  ASSERT_TRUE(probe.WaitForCount(kNoticeDataAvailable, 1));
  ASSERT_TRUE(m_port.ByteWaiting());
  EXPECT_EQ(m_port.ReadByte(), 0x06);
  m_port.SetOpen(false);
  // The sent bytes are compared only after the close, by which time the whole block is expected to
  // have reached the fake.
  EXPECT_EQ(m_calls->Sent(), block);
}

// What came before a discard is gone, and the first byte after it arrives: the read under
// way at the discard must not swallow it, also on a driver that lets that read run on
// (Wine's ignores PURGE_RXABORT).
class Win32Discard : public Win32SerialDevice, public ::testing::WithParamInterface<bool> {};

TEST_P(Win32Discard, DropsWhatCameBeforeAndNothingAfter) {
  // True makes the fake let the read under way run on past the abort; false makes the abort end
  // it.
  m_calls->IgnoreReadAbort = GetParam();
  m_port.SetOpen(true);
  THandlerProbe probe;
  probe.Install(m_port);
  m_calls->Receive("old");
  // Waits until all three old bytes are buffered, so the discard has something to drop.
  ASSERT_TRUE(probe.WaitUntil([&](const auto&) { return m_port.InputCount() == 3; }));
  m_port.DiscardInput();
  EXPECT_FALSE(m_port.ByteWaiting());
  m_calls->Receive("new");
  // Exactly three bytes are waited for, so an old byte left over or a new one lost would show in
  // got.
  ASSERT_TRUE(probe.WaitUntil([&](const auto&) { return m_port.InputCount() == 3; }));
  std::string got;
  while (m_port.ByteWaiting()) got += static_cast<char>(m_port.ReadByte());
  EXPECT_EQ(got, "new");
  // Before the probe goes: its handler must not be called after it.
  m_port.SetOpen(false);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Win32Discard, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "ReadRunsOnAfterTheAbort" : "AbortEndsTheRead");
});

TEST_F(Win32SerialDevice, AHeldWriteIsCutOffAtCloseInsteadOfHanging) {
  // Held writes never complete, so the close must purge transmit first; the journal check below
  // wants purge-tx before close.
  m_calls->HoldWrites = true;
  m_port.SetOpen(true);
  const std::string cancel(8, '\x18');
  m_port.WriteBlock(cancel.data(), cancel.size());
  m_port.SetOpen(false);
  const auto journal = m_calls->Journal();
  const auto purge = std::find(journal.begin(), journal.end(), "purge-tx");
  ASSERT_NE(purge, journal.end());
  EXPECT_NE(std::find(purge, journal.end(), "close"), journal.end());
  EXPECT_TRUE(m_calls->Closed());
}

TEST_F(Win32SerialDevice, AnUnpluggedAdapterLosesTheLine) {
  m_port.SetOpen(true);
  THandlerProbe probe;
  probe.Install(m_port);
  m_calls->Unplug();
  // After the unplug the port must report the line lost, and the close must still close the
  // handle.
  ASSERT_TRUE(probe.WaitUntil([&](const auto&) { return m_port.LineLost(); }));
  m_port.SetOpen(false);
  EXPECT_TRUE(m_calls->Closed());
}

// Two programs' views of one device, each through calls of its own as two processes have.
struct TClaimCase {
  const char* Name;
  const char* SecondPath;
  // Whether opening SecondPath must be refused while the first device holds COM7.
  bool Refused;
};

void PrintTo(const TClaimCase& c, std::ostream* out) { *out << c.Name; }

class Win32Claim : public ::testing::TestWithParam<TClaimCase> {};

TEST_P(Win32Claim, ASecondInstanceKeepsOffTheDeviceTheFirstHolds) {
  const TClaimCase& c = GetParam();
  // The two devices get separate fakes, as separate processes would, and the second's journal may
  // hold nothing but the claim.
  auto secondCalls = std::make_shared<TFakeCommCalls>();
  TWin32SerialDevice first(std::make_shared<TFakeCommCalls>());
  TWin32SerialDevice second(secondCalls);
  std::string detail;
  TOpenFailure failure;
  ASSERT_EQ(first.Open("\\\\.\\COM7", 115200, detail, failure), 0) << detail;

  const int code = second.Open(c.SecondPath, 115200, detail, failure);
  // AnotherPort must open: COM17 must not be taken for COM7 although its name starts the same way.
  if (!c.Refused) {
    EXPECT_EQ(code, 0) << detail;
    return;
  }
  EXPECT_EQ(code, ResultAlreadyOpen) << detail;
  EXPECT_EQ(failure.Problem, TOpenProblem::InUse);
  EXPECT_FALSE(second.IsOpen());
  // Nothing reached the device: no reset pulse, no discard, no handshake into the upload
  // under way.
  EXPECT_EQ(secondCalls->Journal(), std::vector<std::string>{"claim"});

  // Once the first lets go, the same path opens for the second.
  first.Release();
  EXPECT_EQ(second.Open(c.SecondPath, 115200, detail, failure), 0) << detail;
}

// Letter case and a missing device prefix still name the held device, so both are refused; COM17
// is not refused.
INSTANTIATE_TEST_SUITE_P(Paths, Win32Claim,
                         ::testing::Values(TClaimCase{"SamePath", "\\\\.\\COM7", true},
                                           TClaimCase{"OtherLetterCase", "\\\\.\\com7", true},
                                           TClaimCase{"WithoutTheDevicePrefix", "COM7", true},
                                           TClaimCase{"AnotherPort", "\\\\.\\COM17", false}),
                         [](const ::testing::TestParamInfo<TClaimCase>& info) { return std::string(info.param.Name); });

TEST_F(Win32SerialDevice, AClaimThatCannotBeMadeLeavesThePortToTheDriver) {
  // A claim that fails with an invalid-name error does not stop the open; the device is opened by
  // its path as usual.
  m_calls->ClaimError = ERROR_INVALID_NAME;
  m_port.SetOpen(true);
  EXPECT_TRUE(m_port.Open());
  EXPECT_EQ(m_calls->OpenedPath(), L"\\\\.\\COM7");
}

// One way an open can fail, given by the error of the claim, the open or the state read, together
// with the result code and problem kind the user should get.
struct TOpenRefusal {
  const char* Name;
  DWORD ClaimError;
  DWORD OpenError;
  DWORD GetStateError;
  int Code;
  TOpenProblem Problem;
};

void PrintTo(const TOpenRefusal& refusal, std::ostream* out) { *out << refusal.Name; }

class Win32OpenRefusal : public ::testing::TestWithParam<TOpenRefusal> {};

TEST_P(Win32OpenRefusal, SaysWhyWithTheSystemsCode) {
  auto calls = std::make_shared<TFakeCommCalls>();
  calls->ClaimError = GetParam().ClaimError;
  calls->OpenError = GetParam().OpenError;
  calls->GetStateError = GetParam().GetStateError;
  TComPort port(Win32SerialDevices(calls));
  port.SetComNumber(kCom);
  try {
    port.SetOpen(true);
    FAIL() << "the open succeeded";
  } catch (const EPortException& e) {
    EXPECT_EQ(e.ErrorCode(), GetParam().Code);
    ASSERT_TRUE(e.OpenFailure());
    EXPECT_EQ(e.OpenFailure()->Problem, GetParam().Problem);
    EXPECT_EQ(e.OpenFailure()->Device, "\\\\.\\COM7");
    // Each case sets exactly one of the three errors, so OR-ing them gives that one code; for
    // NoSuchPort, 0 | ERROR_FILE_NOT_FOUND | 0 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(e.OpenFailure()->SystemError,
              static_cast<int>(GetParam().ClaimError | GetParam().OpenError | GetParam().GetStateError));
  }
  EXPECT_FALSE(port.Open());
  // A device that was opened and then refused is closed again.
  EXPECT_EQ(calls->Closed(), GetParam().GetStateError != 0);
}

// Access denied at the claim or at the open, and a sharing violation, all mean the device is in
// use; the other errors give ResultBadId with their own problem kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, Win32OpenRefusal,
    ::testing::Values(
        TOpenRefusal{"NoSuchPort", 0, ERROR_FILE_NOT_FOUND, 0, ResultBadId, TOpenProblem::NoSuchDevice},
        TOpenRefusal{"HeldByAnotherProgram", 0, ERROR_ACCESS_DENIED, 0, ResultAlreadyOpen, TOpenProblem::InUse},
        // Another user's instance holds the device: its claim is not ours to open.
        TOpenRefusal{"ClaimedByAnotherUser", ERROR_ACCESS_DENIED, 0, 0, ResultAlreadyOpen, TOpenProblem::InUse},
        TOpenRefusal{"SharingViolation", 0, ERROR_SHARING_VIOLATION, 0, ResultAlreadyOpen, TOpenProblem::InUse},
        TOpenRefusal{"DriverFailure", 0, ERROR_GEN_FAILURE, 0, ResultBadId, TOpenProblem::Other},
        TOpenRefusal{"NotACommunicationsDevice", 0, 0, ERROR_INVALID_FUNCTION, ResultBadId,
                     TOpenProblem::NotASerialDevice}),
    [](const ::testing::TestParamInfo<TOpenRefusal>& info) { return std::string(info.param.Name); });

TEST(Win32SystemErrorText, IsTheSystemsSentenceWithoutItsLineEnd) {
  // The text for a known code must be non-empty and end with neither a line end nor a full stop.
  const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '.');
}

}  // namespace
}  // namespace chipfeed::port::test
