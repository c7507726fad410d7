// What a real adapter sees of the port, checked through the system-call seam since no
// hardware is here: the order of the calls at close, the driver's low-latency setting,
// modem-line changes the device refuses, and why an open failed.

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "port/com_port.h"
#include "port/port_exception.h"
#include "port/posix_serial_device.h"
#include "port/result_codes.h"
#include "tests/port/handler_probe.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"
#include "tests/port/scripted_system_calls.h"

namespace chipfeed::port::test {
namespace {

using TJournal = std::vector<std::string>;

// Position of the first `word` at or after `from`; the journal's size when absent.
std::size_t Find(const TJournal& journal, const std::string& word, std::size_t from = 0) {
  // from must not exceed the journal's size. An absent word yields size(), so comparisons such as
  // drain < restore also hold when restore is absent; the check on the line after them catches
  // that case.
  return static_cast<std::size_t>(std::find(journal.begin() + static_cast<std::ptrdiff_t>(from), journal.end(), word) -
                                  journal.begin());
}

// Converts the reverse hit back to a forward index. For example, in {open, write, write, close}
// the hit is the second "write": rend() - it is 3, so the index is 3 - 1 = 2.
std::size_t FindLast(const TJournal& journal, const std::string& word) {
  const auto it = std::find(journal.rbegin(), journal.rend(), word);
  return it == journal.rend() ? journal.size() : static_cast<std::size_t>(journal.rend() - it - 1);
}

class DeviceHandling : public ::testing::Test {
 protected:
  // Before each test, the port is given the slave path of this fixture's pseudo-terminal pair.
  void SetUp() override { UseDevice(m_port, m_pty.SlavePath()); }

  // Opens, writes a few bytes the far end takes, closes; returns the journal from the
  // first write on.
  TJournal WriteAndClose(int baud = 115200) {
    m_port.SetBaud(baud);
    m_port.SetOpen(true);
    const std::vector<std::uint8_t> bytes{24, 24, 24};
    m_port.WriteBlock(bytes.data(), bytes.size());
    // Reading the bytes at the master end ensures the write really left, so a "write" precedes
    // everything the close journals.
    EXPECT_EQ(m_pty.ReadMaster(bytes.size(), kGenerousWait).size(), bytes.size());
    m_port.SetOpen(false);
    return m_calls->Journal();
  }

  // Declared before m_port because m_port's initializer uses it; members are initialized in
  // declaration order, and m_port is destroyed first.
  std::shared_ptr<TScriptedSystemCalls> m_calls = std::make_shared<TScriptedSystemCalls>();
  TPtyPair m_pty;
  TComPort m_port{PosixSerialDevices(m_calls, {})};
};

TEST_F(DeviceHandling, CloseLetsTheOutputLeaveBeforeItRestoresTheSettings) {
  // The scripted queue reads 40, then 12, then 0, so the close has to query it three times before
  // it is empty.
  m_calls->SetOutputQueue({40, 12, 0});
  const TJournal journal = WriteAndClose(2400);

  const std::size_t lastWrite = FindLast(journal, "write");
  const std::size_t drain = Find(journal, "tcdrain", lastWrite);
  const std::size_t restore = Find(journal, "set-attributes", lastWrite);
  ASSERT_LT(lastWrite, journal.size());
  ASSERT_LT(drain, journal.size()) << "no tcdrain after the last write";
  EXPECT_LT(drain, restore);
  // If "set-attributes" is missing, restore equals the journal's size, and this comparison then
  // fails.
  EXPECT_LT(restore, Find(journal, "close", restore));
  EXPECT_EQ(Find(journal, "flush-out", lastWrite), journal.size()) << "output that could leave was dropped";
  // The queue was watched until it was empty, and only then drained.
  EXPECT_EQ(std::count(journal.begin() + static_cast<std::ptrdiff_t>(lastWrite), journal.end(), "outq"), 3);
}

TEST_F(DeviceHandling, OutputHeldByTheDeviceIsDroppedInsteadOfWaitedForEndlessly) {
  // A device that never takes its queue (flow control from a far end that is not there).
  m_calls->SetOutputQueue({100});
  const TJournal journal = WriteAndClose(2400);

  const std::size_t lastWrite = FindLast(journal, "write");
  const std::size_t flush = Find(journal, "flush-out", lastWrite);
  ASSERT_LT(flush, journal.size());
  EXPECT_LT(flush, Find(journal, "set-attributes", lastWrite));
  // The port must drop the output and not drain it, and the close must still reach close(2) and
  // leave the port shut.
  EXPECT_EQ(Find(journal, "tcdrain", lastWrite), journal.size());
  EXPECT_LT(Find(journal, "close", lastWrite), journal.size());
  EXPECT_FALSE(m_port.Open());
}

TEST_F(DeviceHandling, AsksTheDriverForLowLatencyAndGivesItsSettingBack) {
  m_calls->ScriptSerialInfo = true;
  // Any flag the driver already had must survive; low latency is added beside it and then taken
  // back alone.
  m_calls->SerialFlags = ASYNC_SKIP_TEST;
  m_port.SetOpen(true);
  EXPECT_EQ(m_calls->SerialFlags, ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY);
  m_port.SetOpen(false);
  EXPECT_EQ(m_calls->SerialFlags, ASYNC_SKIP_TEST);

  const TJournal journal = m_calls->Journal();
  const std::size_t off = Find(journal, "low-latency-off");
  ASSERT_LT(off, journal.size());
  // The flag is given back while the descriptor is still open.
  EXPECT_LT(off, Find(journal, "close", off));
}

TEST_F(DeviceHandling, LeavesALowLatencyDriverAsItWas) {
  m_calls->ScriptSerialInfo = true;
  // The driver already has the flag, so the port neither sets it nor clears it at close.
  m_calls->SerialFlags = ASYNC_LOW_LATENCY;
  m_port.SetOpen(true);
  m_port.SetOpen(false);
  const TJournal journal = m_calls->Journal();
  EXPECT_EQ(Find(journal, "low-latency-on"), journal.size());
  EXPECT_EQ(Find(journal, "low-latency-off"), journal.size());
  EXPECT_EQ(m_calls->SerialFlags, ASYNC_LOW_LATENCY);
}

TEST_F(DeviceHandling, ADriverThatRefusesLowLatencyIsUsedAsItIs) {
  m_calls->ScriptSerialInfo = true;
  // The refusal must not fail the open, and the flags stay as they were.
  m_calls->SerialSetError = EPERM;
  m_port.SetOpen(true);
  EXPECT_TRUE(m_port.Open());
  m_port.SetOpen(false);
  EXPECT_EQ(m_calls->SerialFlags, 0);
}

struct TRefusalCase {
  const char* Name;
  int Error;
  // ENOTTY is the one error not kept: it means the device has no modem lines at all.
  bool Kept;  // whether the refusal is reported
};

void PrintTo(const TRefusalCase& c, std::ostream* out) { *out << c.Name; }

class ModemLineRefusal : public DeviceHandling, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(ModemLineRefusal, IsKeptForTheCallerUnlessTheDeviceHasNoModemLines) {
  m_calls->ScriptModemLines = true;  // a device with modem lines, unlike a pseudo-terminal
  m_port.SetOpen(true);
  // Opening must not leave a refusal behind before any change has been refused.
  ASSERT_FALSE(m_port.TakeModemLineRefusal());
  m_calls->ModemChangeError = GetParam().Error;
  // The change itself never raises: the upload goes on without the reset.
  EXPECT_EQ(CodeRaisedBy([&] { m_port.SetDTR(true); }), 0);
  EXPECT_EQ(CodeRaisedBy([&] { m_port.SetDTR(false); }), 0);

  const std::optional<TModemLineRefusal> refusal = m_port.TakeModemLineRefusal();
  ASSERT_EQ(refusal.has_value(), GetParam().Kept);
  // A refused modem line does not count as a lost line.
  EXPECT_FALSE(m_port.LineLost());
  if (!refusal) return;
  EXPECT_EQ(refusal->Line, "DTR");
  EXPECT_EQ(refusal->Device, m_pty.SlavePath());
  EXPECT_EQ(refusal->SystemError, GetParam().Error);
  // Taken once: the next pulse starts afresh.
  EXPECT_FALSE(m_port.TakeModemLineRefusal());
}

INSTANTIATE_TEST_SUITE_P(Errors, ModemLineRefusal,
                         ::testing::Values(TRefusalCase{"NotATerminal", ENOTTY, false},
                                           TRefusalCase{"InvalidArgument", EINVAL, true},
                                           TRefusalCase{"NotPermitted", EPERM, true},
                                           TRefusalCase{"ProtocolError", EPROTO, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TOpenReasonCase {
  const char* Name;
  // Error 0 selects /dev/null, which opens but is not a serial device.
  int Error;  // what open(2) fails with; 0: the device is /dev/null
  int Code;
  TOpenProblem Problem;
};

void PrintTo(const TOpenReasonCase& c, std::ostream* out) { *out << c.Name; }

class OpenFailureReason : public ::testing::TestWithParam<TOpenReasonCase> {};

TEST_P(OpenFailureReason, TravelsWithTheException) {
  auto calls = std::make_shared<TScriptedSystemCalls>();
  TComPort port(PosixSerialDevices(calls, {}));
  // With Error 0, OpenError stays 0 and open(2) succeeds, so the port itself must find that the
  // device is not a terminal.
  const std::string device = GetParam().Error == 0 ? "/dev/null" : "/dev/ttyUSB9";
  UseDevice(port, device);
  calls->OpenError = GetParam().Error;
  try {
    port.SetOpen(true);
    // Reached only if SetOpen returned instead of throwing; any other exception type escapes and
    // fails the test.
    FAIL() << "opened";
  } catch (const EPortException& e) {
    EXPECT_EQ(e.ErrorCode(), GetParam().Code);
    ASSERT_TRUE(e.OpenFailure());
    EXPECT_EQ(e.OpenFailure()->Problem, GetParam().Problem);
    EXPECT_EQ(e.OpenFailure()->Device, device);
    // /dev/null opened without error, so there is no system error to compare.
    if (GetParam().Error != 0) {
      EXPECT_EQ(e.OpenFailure()->SystemError, GetParam().Error);
    }
  }
}

// Permission errors and EBUSY map to ResultAlreadyOpen, and absent or unplugged devices map to
// ResultBadId. The names become the test names, so each must be a unique identifier.
INSTANTIATE_TEST_SUITE_P(
    Reasons, OpenFailureReason,
    ::testing::Values(TOpenReasonCase{"PermissionDenied", EACCES, ResultAlreadyOpen, TOpenProblem::PermissionDenied},
                      TOpenReasonCase{"NotPermitted", EPERM, ResultAlreadyOpen, TOpenProblem::PermissionDenied},
                      TOpenReasonCase{"Busy", EBUSY, ResultAlreadyOpen, TOpenProblem::InUse},
                      TOpenReasonCase{"Missing", ENOENT, ResultBadId, TOpenProblem::NoSuchDevice},
                      TOpenReasonCase{"Unplugged", ENXIO, ResultBadId, TOpenProblem::NoSuchDevice},
                      TOpenReasonCase{"NotASerialDevice", 0, ResultBadId, TOpenProblem::NotASerialDevice}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::port::test
