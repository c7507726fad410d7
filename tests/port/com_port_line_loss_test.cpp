// A device that goes away while the port is open: the far end of a pseudo-terminal closes,
// or reads fail as on an unplugged USB adapter. No thread may spin, the port keeps
// answering, and the handlers hear of it.

#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <thread>

#include "port/com_port.h"
#include "port/posix_serial_device.h"
#include "port/result_codes.h"
#include "tests/port/handler_probe.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"
#include "tests/port/scripted_system_calls.h"

namespace chipfeed::port::test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kIdle{1000};
// A spinning thread would burn the whole idle second; a blocked one next to nothing.
constexpr std::chrono::milliseconds kMostCpuWhileIdle{250};

std::chrono::nanoseconds ProcessCpuTime() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

class ComPortLineLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDevice(m_port, m_pty.SlavePath());
    m_port.SetOpen(true);
    m_probe.Install(m_port);
  }

  bool WaitForLoss() {
    return m_probe.WaitUntil([&](const auto&) { return m_port.LineLost(); });
  }

  THandlerProbe m_probe;
  TPtyPair m_pty;
  TComPort m_port;
};

TEST_F(ComPortLineLoss, FarEndClosingIsToldAsDataAvailableAndTheLineIsLost) {
  ASSERT_TRUE(m_pty.WriteMaster("last", 4, kGenerousWait));
  ASSERT_TRUE(m_probe.WaitUntil([&](const auto&) { return m_port.InputCount() == 4; }));
  const std::size_t before = m_probe.Count(kNoticeDataAvailable);
  m_pty.CloseMaster();

  ASSERT_TRUE(m_probe.WaitForCount(kNoticeDataAvailable, before + 1));
  EXPECT_TRUE(m_port.LineLost());
  EXPECT_EQ(m_probe.Calls().back().Value, 4u);
  // What came before the loss can still be read.
  std::string received;
  while (m_port.ByteWaiting()) received.push_back(static_cast<char>(m_port.ReadByte()));
  EXPECT_EQ(received, "last");
}

TEST_F(ComPortLineLoss, ALostLineUsesNoProcessorTime) {
  m_pty.CloseMaster();
  ASSERT_TRUE(WaitForLoss());
  const auto cpuBefore = ProcessCpuTime();
  std::this_thread::sleep_for(kIdle);
  const auto cpuUsed = ProcessCpuTime() - cpuBefore;
  EXPECT_LT(cpuUsed, kMostCpuWhileIdle) << "a thread spins on the lost line";
}

TEST_F(ComPortLineLoss, AnIdleOpenPortUsesNoProcessorTime) {
  const auto cpuBefore = ProcessCpuTime();
  std::this_thread::sleep_for(kIdle);
  EXPECT_LT(ProcessCpuTime() - cpuBefore, kMostCpuWhileIdle);
}

TEST_F(ComPortLineLoss, ThePortGoesOnAnsweringAndCloses) {
  m_port.AddPortWatcher(nullptr);  // ignored
  m_pty.CloseMaster();
  ASSERT_TRUE(WaitForLoss());

  EXPECT_TRUE(m_port.Open());
  EXPECT_FALSE(m_port.ByteWaiting());
  EXPECT_EQ(CodeRaisedBy([&] { m_port.ReadByte(); }), ResultBufferIsEmpty);
  EXPECT_EQ(CodeRaisedBy([&] { m_port.WriteBlock("gone", 4); }), 0);
  EXPECT_EQ(m_port.OutputPending(), 0u);
  EXPECT_EQ(m_port.OutputRoom(), TCustomComPort::kOutSize);
  EXPECT_EQ(CodeRaisedBy([&] { m_port.SetDTR(true); }), 0);
  EXPECT_EQ(CodeRaisedBy([&] { m_port.SetBaud(9600); }), 0);
  EXPECT_FALSE(m_port.CarrierPresent());
  EXPECT_EQ(CodeRaisedBy([&] { m_port.DiscardInput(); }), 0);
  EXPECT_EQ(CodeRaisedBy([&] { m_port.DiscardOutput(); }), 0);

  // Timers still run, so an engine waiting on one comes to its end.
  const int timer = m_port.CreateTimerTrigger();
  m_port.ArmTimerTrigger(timer, 1, true);
  EXPECT_TRUE(m_probe.WaitForCount(kNoticeTimer, 1));

  m_port.SetOpen(false);
  EXPECT_FALSE(m_port.Open());
  EXPECT_FALSE(m_port.LineLost());

  // A fresh device opens on the same port.
  TPtyPair fresh;
  UseDevice(m_port, fresh.SlavePath());
  m_port.SetOpen(true);
  EXPECT_FALSE(m_port.LineLost());
  m_port.WriteByte('n');
  EXPECT_EQ(fresh.ReadMaster(1, kGenerousWait), std::vector<std::uint8_t>{'n'});
}

TEST(ComPortDeviceFailure, AReadErrorLosesTheLine) {
  TPtyPair pty;
  auto calls = std::make_shared<TScriptedSystemCalls>();
  THandlerProbe probe;
  TComPort port(PosixSerialDevices(calls));
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  probe.Install(port);

  calls->ReadsFailWithEio = true;
  ASSERT_TRUE(pty.WriteMaster("x", 1, kGenerousWait));
  ASSERT_TRUE(probe.WaitForCount(kNoticeDataAvailable, 1));
  EXPECT_TRUE(port.LineLost());
  EXPECT_EQ(port.InputCount(), 0u);

  const auto cpuBefore = ProcessCpuTime();
  std::this_thread::sleep_for(kIdle);
  EXPECT_LT(ProcessCpuTime() - cpuBefore, kMostCpuWhileIdle);
  port.SetOpen(false);
}

}  // namespace
}  // namespace chipfeed::port::test
