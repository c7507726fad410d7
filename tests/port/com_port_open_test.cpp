// Opening and closing the port: the line set-up, the refusals, the modem lines, and what a
// closed port answers.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <ostream>

#include <functional>
#include <memory>

#include "port/com_port.h"
#include "port/posix_serial_device.h"
#include "port/result_codes.h"
#include "tests/port/handler_probe.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"
#include "tests/port/scripted_system_calls.h"

namespace chipfeed::port::test {
namespace {

// Reads the slave's termios after open: 8 data bits, no parity, one stop bit, no hardware or
// software flow control, no input translation, non-canonical mode without echo or signals, and no
// output processing.
TEST(ComPortOpen, SetsARawEightNOneLineWithoutFlowControl) {
  TPtyPair pty;
  TComPort port;
  UseDevice(port, pty.SlavePath());
  port.SetBaud(115200);
  port.SetOpen(true);
  ASSERT_TRUE(port.Open());

  termios t{};
  ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // Both flags must be set: the receiver is enabled and the modem control lines are ignored.
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));

  // A new speed takes effect on the open line at once.
  port.SetBaud(9600);
  // Reads the termios again rather than trusting the port; ReadLineSettings must agree with it.
  ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(port.ReadLineSettings().Baud, 9600);

  // Closing gives the device back as it was found (openpty leaves it canonical).
  port.SetOpen(false);
  ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
  // ICANON being set again shows that the close restored the settings found at open.
  EXPECT_NE(t.c_lflag & ICANON, 0u);
}

// A pseudo-terminal has no modem lines, so setting them raises nothing, the stored values are
// reported back, and carrier stays absent. At open the defaults are DTR low and RTS high.
TEST(ComPortOpen, ReportsTheLineAndTakesModemChangesOnAPseudoTerminalAsNoOps) {
  TPtyPair pty;
  TComPort port;
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);

  EXPECT_FALSE(port.DTR());
  EXPECT_TRUE(port.RTS());
  EXPECT_FALSE(port.LineLost());
  EXPECT_FALSE(port.CarrierPresent());
  EXPECT_GE(port.DispatcherIndex(), 0);
  const TLineSettings line = port.ReadLineSettings();
  EXPECT_EQ(line.Baud, TComPort::kDefaultBaud);
  EXPECT_EQ(line.Parity, TParity::pNone);
  EXPECT_EQ(line.DataBits, 8);
  EXPECT_EQ(line.StopBits, 1);

  EXPECT_EQ(CodeRaisedBy([&] { port.SetDTR(true); }), 0);
  EXPECT_EQ(CodeRaisedBy([&] { port.SetRTS(false); }), 0);
  EXPECT_TRUE(port.DTR());
  EXPECT_FALSE(port.RTS());
  EXPECT_FALSE(port.CarrierPresent());
}

TEST(ComPortOpen, DrivesTheModemLinesOfADeviceThatHasThem) {
  TPtyPair pty;
  auto calls = std::make_shared<TScriptedSystemCalls>();
  // Starting with only DTR set shows that the port sets both lines itself at open instead of
  // keeping what the driver left.
  calls->ScriptModemLines = true;
  calls->ModemBits = TIOCM_DTR;  // as the driver leaves it on open
  TComPort port(PosixSerialDevices(calls));
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);

  EXPECT_EQ(calls->ModemBits & (TIOCM_DTR | TIOCM_RTS), TIOCM_RTS);  // DTR low, RTS high
  port.SetDTR(true);
  EXPECT_NE(calls->ModemBits & TIOCM_DTR, 0);
  port.SetDTR(false);
  EXPECT_EQ(calls->ModemBits & TIOCM_DTR, 0);
  port.SetRTS(false);
  EXPECT_EQ(calls->ModemBits & TIOCM_RTS, 0);

  EXPECT_FALSE(port.CarrierPresent());
  // Carrier is read from the device on each call, so a change shows without a reopen.
  calls->ModemBits |= TIOCM_CAR;
  EXPECT_TRUE(port.CarrierPresent());
}

// Values set while closed are applied at open: DTR high and RTS low leave only TIOCM_DTR set.
TEST(ComPortOpen, AppliesTheStoredDtrAndRtsAtOpen) {
  TPtyPair pty;
  auto calls = std::make_shared<TScriptedSystemCalls>();
  calls->ScriptModemLines = true;
  TComPort port(PosixSerialDevices(calls));
  UseDevice(port, pty.SlavePath());
  port.SetDTR(true);
  port.SetRTS(false);
  EXPECT_EQ(calls->ModemBits, 0);  // stored while closed
  port.SetOpen(true);
  EXPECT_EQ(calls->ModemBits & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
}

// Setup puts the port into a state that cannot open; Code is the result code the open must raise.
struct TOpenFailureCase {
  const char* Name;
  std::function<void(TComPort&)> Setup;
  int Code;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const TOpenFailureCase& c, std::ostream* out) { *out << c.Name; }

class ComPortOpenFailure : public ::testing::TestWithParam<TOpenFailureCase> {};

// After a failed open the same object is still usable.
TEST_P(ComPortOpenFailure, RaisesAndLeavesThePortClosed) {
  TComPort port;
  GetParam().Setup(port);
  EXPECT_EQ(CodeRaisedBy([&] { port.SetOpen(true); }), GetParam().Code);
  EXPECT_FALSE(port.Open());

  // The same port opens once it is given a device.
  TPtyPair pty;
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  EXPECT_TRUE(port.Open());
}

// A missing path and /dev/null (which exists but is not a serial device) both give ResultBadId; a
// com number of 0 gives ResultNoPortSelected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortOpenFailure,
    ::testing::Values(
        TOpenFailureCase{"NoComNumber", [](TComPort& p) { p.SetComNumber(0); }, ResultNoPortSelected},
        TOpenFailureCase{"MissingDevice", [](TComPort& p) { UseDevice(p, "/nonexistent/ttyNONE"); }, ResultBadId},
        TOpenFailureCase{"NotASerialDevice", [](TComPort& p) { UseDevice(p, "/dev/null"); }, ResultBadId}),
    [](const auto& info) { return std::string(info.param.Name); });

// The message carries both the code's text and the device path.
TEST(ComPortOpen, MissingDeviceCarriesTheSystemReason) {
  TComPort port;
  UseDevice(port, "/nonexistent/ttyNONE");
  try {
    port.SetOpen(true);
    FAIL() << "opened a missing device";
  } catch (const EBadId& e) {
    EXPECT_EQ(e.ErrorCode(), ResultBadId);
    EXPECT_NE(std::string(e.what()).find(CodeText(ResultBadId)), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/ttyNONE"), std::string::npos);
  }
}

// 12345 is not a supported speed, so it is refused and the earlier 57600 stays.
TEST(ComPortOpen, RefusesAnUnsupportedSpeed) {
  TComPort port;
  port.SetBaud(57600);
  EXPECT_EQ(CodeRaisedBy([&] { port.SetBaud(12345); }), ResultBadArgument);
  EXPECT_EQ(port.Baud(), 57600);
}

// The first holder keeps working, and the device opens for the second object once the first
// closes.
TEST(ComPortOpen, SecondOpenOfTheSameDeviceInThisProcessIsRefused) {
  TPtyPair pty;
  TComPort first;
  TComPort second;
  UseDevice(first, pty.SlavePath());
  UseDevice(second, pty.SlavePath());
  first.SetOpen(true);

  try {
    second.SetOpen(true);
    FAIL() << "the device was opened twice";
  } catch (const EAlreadyOpen& e) {
    EXPECT_EQ(e.ErrorCode(), ResultAlreadyOpen);
  }
  EXPECT_FALSE(second.Open());

  // The holder is undisturbed, and once it lets go the device can be had.
  first.WriteByte('x');
  EXPECT_EQ(pty.ReadMaster(1, kGenerousWait), std::vector<std::uint8_t>{'x'});
  first.SetOpen(false);
  second.SetOpen(true);
  EXPECT_TRUE(second.Open());
}

// The child opens the slave, takes an exclusive flock, reports 'L' or 'F' through one pipe, and
// holds the lock until a byte arrives on the other pipe. The parent closes the pipe ends it does
// not use.
TEST(ComPortOpen, DeviceHeldByAnotherProcessIsRefused) {
  TPtyPair pty;
  int locked[2];
  int release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'L' : 'F';
    (void)!::write(locked[1], &ok, 1);
    char go = 0;
    (void)!::read(release[0], &go, 1);
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  char state = 0;
  // This read blocks until the child reports, so the port is tried only while the lock is held.
  ASSERT_EQ(::read(locked[0], &state, 1), 1);
  ASSERT_EQ(state, 'L');

  TComPort port;
  UseDevice(port, pty.SlavePath());
  EXPECT_EQ(CodeRaisedBy([&] { port.SetOpen(true); }), ResultAlreadyOpen);
  EXPECT_FALSE(port.Open());

  // The child is reaped before the retry, so its file and lock are gone when the port opens.
  ASSERT_EQ(::write(release[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(locked[0]);
  ::close(release[1]);

  port.SetOpen(true);
  EXPECT_TRUE(port.Open());
}

// Each operation that needs the line must raise ResultNotOpen. This is checked twice, on a fresh
// port and after an open and close, so a close must return the port to the same state.
TEST(ComPortOpen, ClosedPortRefusesWhatNeedsTheLine) {
  TComPort port;
  int dummy = 1;
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"ReadByte", [&] { port.ReadByte(); }},
      {"ByteWaiting", [&] { port.ByteWaiting(); }},
      {"InputCount", [&] { port.InputCount(); }},
      {"InputRoom", [&] { port.InputRoom(); }},
      {"WriteByte", [&] { port.WriteByte(1); }},
      {"WriteBlock", [&] { port.WriteBlock(&dummy, sizeof dummy); }},
      {"OutputPending", [&] { port.OutputPending(); }},
      {"DiscardInput", [&] { port.DiscardInput(); }},
      {"DiscardOutput", [&] { port.DiscardOutput(); }},
      {"CarrierPresent", [&] { port.CarrierPresent(); }},
      {"SetDataThreshold", [&] { port.SetDataThreshold(1); }},
      {"CreateTimerTrigger", [&] { port.CreateTimerTrigger(); }},
      {"CreateStatusTrigger", [&] { port.CreateStatusTrigger(stOutBuffFree); }},
      {"ArmTimerTrigger", [&] { port.ArmTimerTrigger(1, 1, true); }},
      {"ArmStatusTrigger", [&] { port.ArmStatusTrigger(1, 1, true); }},
      {"TimerTriggerLeft", [&] { port.TimerTriggerLeft(1); }},
      {"DropTrigger", [&] { port.DropTrigger(1); }},
      {"AttachTriggerHandler", [&] { port.AttachTriggerHandler(&THandlerProbe::Handler); }},
      {"DetachTriggerHandler", [&] { port.DetachTriggerHandler(&THandlerProbe::Handler); }},
      {"DispatcherIndex", [&] { port.DispatcherIndex(); }},
  };
  auto expectRefusals = [&](const char* when) {
    for (const auto& [name, operation] : operations) {
      EXPECT_EQ(CodeRaisedBy(operation), ResultNotOpen) << name << " " << when;
    }
    // What is stored, and the output room, are answered while closed.
    EXPECT_EQ(port.OutputRoom(), TCustomComPort::kOutSize) << when;
    EXPECT_FALSE(port.LineLost()) << when;
    EXPECT_FALSE(port.Open()) << when;
    EXPECT_EQ(CodeRaisedBy([&] { port.SetDTR(true); }), 0) << when;
    EXPECT_EQ(CodeRaisedBy([&] { port.ReadLineSettings(); }), 0) << when;
  };
  expectRefusals("before the first open");

  TPtyPair pty;
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  port.SetOpen(false);
  expectRefusals("after a close");
}

// A second open and a second close raise nothing. A trigger made during one opening is an unknown
// handle after the reopen.
TEST(ComPortOpen, OpenAndCloseAreIdempotentAndAReopenStartsAfresh) {
  TPtyPair pty;
  TComPort port;
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  port.SetOpen(true);
  EXPECT_TRUE(port.Open());
  const int timer = port.CreateTimerTrigger();
  port.SetOpen(false);
  port.SetOpen(false);
  EXPECT_FALSE(port.Open());

  port.SetOpen(true);
  // Triggers belong to one opening of the port.
  EXPECT_EQ(CodeRaisedBy([&] { port.DropTrigger(timer); }), ResultBadTriggerHandle);
  port.WriteByte('r');
  EXPECT_EQ(pty.ReadMaster(1, kGenerousWait), std::vector<std::uint8_t>{'r'});
}

// Each open port gets its own dispatcher index.
TEST(ComPortOpen, OpenPortsHaveDistinctDispatcherIndexes) {
  TPtyPair ptyA;
  TPtyPair ptyB;
  TComPort a;
  TComPort b;
  UseDevice(a, ptyA.SlavePath());
  UseDevice(b, ptyB.SlavePath());
  a.SetOpen(true);
  b.SetOpen(true);
  EXPECT_NE(a.DispatcherIndex(), b.DispatcherIndex());
}

}  // namespace
}  // namespace chipfeed::port::test
