// Bytes through the port: both directions, the receive ring and the output buffer at
// their limits, discarding, and interrupted system calls.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <random>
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

// 300 KiB is far more than the output buffer holds (a later test fits 3000 bytes in it but not
// 6000), so a transfer this size has to pass through both buffers many times.
constexpr std::size_t kLargeTransfer = 300 * 1024;
constexpr std::chrono::milliseconds kLargeTransferWait{30000};
// How long a line must stay silent to count as quiet; also how long FillSlaveOutput waits for a
// stalled write before it stops filling.
constexpr std::chrono::milliseconds kQuiet{300};

// A seeded mt19937 gives each test the same bytes on every run, and the different seeds (1 to 4)
// keep the tests' data apart; each byte is the low 8 bits of one 32-bit draw.
std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Takes only what the ring holds right now and does not wait for bytes still on their way; it
// checks ByteWaiting first, so it never raises on an empty ring.
std::vector<std::uint8_t> ReadAll(TComPort& port) {
  std::vector<std::uint8_t> bytes;
  while (port.ByteWaiting()) bytes.push_back(port.ReadByte());
  return bytes;
}

// Collects every received byte on the dispatcher thread, as the engine's handler does.
class TReceiver {
 public:
  // One data-available notice can stand for several bytes, so the handler drains the ring each
  // time. The lock is needed because the handler runs on the dispatcher thread while the test
  // reads Size and Bytes from its own thread.
  explicit TReceiver(std::size_t expected) : m_expected(expected) {
    m_probe.OnCall = [this](TCustomComPort& port, const THandlerCall& call) {
      if (call.Message != kNoticeDataAvailable) return;
      std::lock_guard lock(m_lock);
      while (port.ByteWaiting()) m_bytes.push_back(port.ReadByte());
    };
  }
  void Install(TCustomComPort& port) { m_probe.Install(port); }
  // True once at least the expected count has been collected; false if the timeout comes first.
  bool WaitForAll(std::chrono::milliseconds timeout) {
    return m_probe.WaitUntil([this](const auto&) { return Size() >= m_expected; }, timeout);
  }
  std::size_t Size() {
    std::lock_guard lock(m_lock);
    return m_bytes.size();
  }
  std::vector<std::uint8_t> Bytes() {
    std::lock_guard lock(m_lock);
    return m_bytes;
  }

 private:
  std::size_t m_expected;
  THandlerProbe m_probe;
  std::mutex m_lock;
  std::vector<std::uint8_t> m_bytes;
};

class ComPortData : public ::testing::Test {
 protected:
  // The speed is set before the open, so the line starts at 115200 and every test begins with an
  // open port.
  void SetUp() override {
    UseDevice(m_port, m_pty.SlavePath());
    m_port.SetBaud(115200);
    m_port.SetOpen(true);
  }

  // Writes everything, waiting for output room with an output-room trigger.
  void WriteAll(const std::vector<std::uint8_t>& data, THandlerProbe& probe) {
    // When the buffer is full, the status notice count is taken before the trigger is armed, so a
    // notice that arrives right after arming still counts. A failed ASSERT returns only from this
    // helper, not from the test.
    const int room = m_port.CreateStatusTrigger(stOutBuffFree);
    std::size_t sent = 0;
    while (sent < data.size()) {
      // For example, with 1000 bytes of room and 300 left to send, this writes 300 and the loop
      // ends.
      const std::size_t chunk = std::min<std::size_t>(m_port.OutputRoom(), data.size() - sent);
      if (chunk > 0) {
        m_port.WriteBlock(data.data() + sent, chunk);
        sent += chunk;
        continue;
      }
      const std::size_t before = probe.Count(kNoticeStatus);
      // The trigger is armed at half of kOutSize, so the writer goes on with a large chunk instead
      // of one byte at a time.
      m_port.ArmStatusTrigger(room, TCustomComPort::kOutSize / 2, true);
      ASSERT_TRUE(probe.WaitForCount(kNoticeStatus, before + 1, kLargeTransferWait)) << "no output room came";
    }
    m_port.DropTrigger(room);
  }

  // Members are destroyed in reverse order: the port goes first, then the pseudo-terminal it uses,
  // then the probe its handler calls.
  THandlerProbe m_probe;
  TPtyPair m_pty;
  TComPort m_port;
};

TEST_F(ComPortData, EveryByteValuePassesBothWaysUnchangedAndUnechoed) {
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);

  m_port.WriteBlock(all.data(), all.size());
  EXPECT_EQ(m_pty.ReadMaster(all.size(), kGenerousWait), all);

  TReceiver receiver(all.size());
  // closeFirst is declared after receiver, so it is destroyed first and the port closes before the
  // handler's owner goes away.
  TClosePortAtExit closeFirst(m_port);
  receiver.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster(all, kGenerousWait));
  ASSERT_TRUE(receiver.WaitForAll(kGenerousWait));
  EXPECT_EQ(receiver.Bytes(), all);
  // Checks that nothing came back to the far end after all that traffic.
  EXPECT_TRUE(m_pty.MasterStaysQuiet(kQuiet)) << "the line echoed or answered";
}

TEST_F(ComPortData, ALargeBlockReachesTheFarEndInOrder) {
  const std::vector<std::uint8_t> data = RandomBytes(kLargeTransfer, 1);
  std::vector<std::uint8_t> received;
  // The far end reads on its own thread because WriteAll gets room only as the far end reads;
  // without it, WriteAll would wait for room until its timeout.
  std::thread farEnd([&] { received = m_pty.ReadMaster(data.size(), kLargeTransferWait); });
  m_probe.Install(m_port);
  WriteAll(data, m_probe);
  farEnd.join();
  EXPECT_EQ(received.size(), data.size());
  // == instead of EXPECT_EQ, so a failure does not print 300 KiB.
  EXPECT_TRUE(received == data);
}

TEST_F(ComPortData, ALargeBlockFromTheFarEndArrivesInOrder) {
  const std::vector<std::uint8_t> data = RandomBytes(kLargeTransfer, 2);
  TReceiver receiver(data.size());
  TClosePortAtExit closeFirst(m_port);
  receiver.Install(m_port);
  std::atomic<bool> written{false};
  // The far end writes on its own thread because the ring fills and the device holds the rest
  // until the receiver drains it.
  std::thread farEnd([&] { written = m_pty.WriteMaster(data, kLargeTransferWait); });
  const bool all = receiver.WaitForAll(kLargeTransferWait);
  farEnd.join();
  ASSERT_TRUE(written);
  ASSERT_TRUE(all) << receiver.Size() << " of " << data.size();
  EXPECT_TRUE(receiver.Bytes() == data);
}

TEST_F(ComPortData, TheRingHoldsItsSizeAndTheRestWaitsWithoutLoss) {
  // The ring overflows by 1808 bytes; those must wait in the device and arrive once there is room.
  constexpr std::size_t kSent = TCustomComPort::kInSize + 1808;
  const std::vector<std::uint8_t> data = RandomBytes(kSent, 3);
  m_probe.Install(m_port);

  // The Value of the last handler call is the ring's count, so 100 means the first write has
  // landed.
  ASSERT_TRUE(m_pty.WriteMaster(data.data(), 100, kGenerousWait));
  ASSERT_TRUE(m_probe.WaitUntil([](const auto& calls) { return !calls.empty() && calls.back().Value == 100; }));
  EXPECT_EQ(m_port.InputCount(), 100u);
  EXPECT_EQ(m_port.InputRoom(), TCustomComPort::kInSize - 100);

  ASSERT_TRUE(m_pty.WriteMaster(data.data() + 100, kSent - 100, kGenerousWait));
  ASSERT_TRUE(m_probe.WaitUntil(
      [](const auto& calls) { return !calls.empty() && calls.back().Value == TCustomComPort::kInSize; }));
  EXPECT_EQ(m_port.InputCount(), TCustomComPort::kInSize);
  EXPECT_EQ(m_port.InputRoom(), 0u);

  // Reading makes room, and what the device held back follows.
  std::vector<std::uint8_t> received = ReadAll(m_port);
  // For example, if the first ReadAll took kInSize bytes, this waits until the 1808 held-back
  // bytes are in the ring.
  ASSERT_TRUE(m_probe.WaitUntil([&](const auto&) { return m_port.InputCount() >= kSent - received.size(); }));
  const std::vector<std::uint8_t> rest = ReadAll(m_port);
  received.insert(received.end(), rest.begin(), rest.end());
  EXPECT_TRUE(received == data);
  EXPECT_EQ(CodeRaisedBy([&] { m_port.ReadByte(); }), ResultBufferIsEmpty);
}

TEST_F(ComPortData, ReadingAnEmptyRingRaises) {
  EXPECT_FALSE(m_port.ByteWaiting());
  try {
    m_port.ReadByte();
    FAIL() << "read a byte that never came";
  } catch (const EBufferIsEmpty& e) {
    EXPECT_EQ(e.ErrorCode(), ResultBufferIsEmpty);
  }
}

// One byte more than the room: the write is all or nothing, so nothing is queued and nothing
// reaches the line.
TEST_F(ComPortData, WritingMoreThanTheRoomRaisesAndSendsNothing) {
  const std::vector<std::uint8_t> block(m_port.OutputRoom() + 1, 'z');
  try {
    m_port.WriteBlock(block.data(), block.size());
    FAIL() << "wrote more than the room";
  } catch (const EOutputBufferTooSmall& e) {
    EXPECT_EQ(e.ErrorCode(), ResultOutputBufferTooSmall);
  }
  EXPECT_EQ(m_port.OutputPending(), 0u);
  EXPECT_TRUE(m_pty.MasterStaysQuiet(kQuiet));
}

TEST_F(ComPortData, OutputBacksUpWhileTheFarEndDoesNotReadAndDrainsWhenItDoes) {
  // The pseudo-terminal is filled until writes stall, so the port's own writes stay in its buffer.
  // ASSERT_GT checks that some filling took place.
  const std::size_t filler = m_pty.FillSlaveOutput('f', kQuiet);
  ASSERT_GT(filler, 0u);
  const std::vector<std::uint8_t> data = RandomBytes(3000, 4);
  m_port.WriteBlock(data.data(), data.size());
  EXPECT_EQ(m_port.OutputPending(), data.size());
  EXPECT_EQ(m_port.OutputRoom(), TCustomComPort::kOutSize - data.size());
  // 3000 more bytes no longer fit, which also bounds kOutSize below 6000.
  EXPECT_EQ(CodeRaisedBy([&] { m_port.WriteBlock(data.data(), data.size()); }), ResultOutputBufferTooSmall);

  m_probe.Install(m_port);
  // "Used falls to 0" and "free reaches kOutSize" both mean fully drained. Neither may fire while
  // the line is stuck, and both must fire (two notices) once the far end reads.
  const int drained = m_port.CreateStatusTrigger(stOutBuffUsed);
  const int free = m_port.CreateStatusTrigger(stOutBuffFree);
  m_port.ArmStatusTrigger(drained, 0, true);
  m_port.ArmStatusTrigger(free, TCustomComPort::kOutSize, true);
  EXPECT_FALSE(m_probe.WaitForCount(kNoticeStatus, 1, kQuiet)) << "fired while the output was stuck";

  std::vector<std::uint8_t> received;
  std::thread farEnd([&] { received = m_pty.ReadMaster(filler + data.size(), kLargeTransferWait); });
  ASSERT_TRUE(m_probe.WaitForCount(kNoticeStatus, 2));
  farEnd.join();
  ASSERT_EQ(received.size(), filler + data.size());
  // The port's bytes come in order right after the filler.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin() + static_cast<std::ptrdiff_t>(filler)));
  EXPECT_EQ(m_port.OutputPending(), 0u);
}

TEST_F(ComPortData, DiscardOutputDropsWhatWasNotSent) {
  const std::size_t filler = m_pty.FillSlaveOutput('f', kQuiet);
  const std::vector<std::uint8_t> dropped(3000, 'D');
  m_port.WriteBlock(dropped.data(), dropped.size());
  ASSERT_EQ(m_port.OutputPending(), dropped.size());
  m_port.DiscardOutput();
  EXPECT_EQ(m_port.OutputPending(), 0u);
  EXPECT_EQ(m_port.OutputRoom(), TCustomComPort::kOutSize);

  // Output after the discard goes out as usual; nothing of what was dropped does.
  m_port.WriteBlock("after", 5);
  // Asks for more than can ever arrive, so the read ends by timeout with whatever did come.
  const std::vector<std::uint8_t> received = m_pty.ReadMaster(filler + dropped.size() + 5, kQuiet * 3);
  ASSERT_GE(received.size(), 5u);
  EXPECT_EQ(std::string(received.end() - 5, received.end()), "after");
  EXPECT_EQ(std::count(received.begin(), received.end(), 'D'), 0);
}

TEST_F(ComPortData, DiscardInputDropsWhatCameAndKeepsWhatComesAfter) {
  m_probe.Install(m_port);
  ASSERT_TRUE(m_pty.WriteMaster("old", 3, kGenerousWait));
  // The old bytes must be in the ring before the discard; otherwise they could land after it and
  // be taken for new ones.
  ASSERT_TRUE(m_probe.WaitUntil([](const auto& calls) { return !calls.empty() && calls.back().Value == 3; }));
  m_port.DiscardInput();
  EXPECT_FALSE(m_port.ByteWaiting());
  EXPECT_EQ(m_port.InputCount(), 0u);
  EXPECT_EQ(m_port.InputRoom(), TCustomComPort::kInSize);

  ASSERT_TRUE(m_pty.WriteMaster("new", 3, kGenerousWait));
  ASSERT_TRUE(m_probe.WaitUntil([&](const auto&) { return m_port.InputCount() == 3; }));
  EXPECT_EQ(ReadAll(m_port), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
}

// The scripted calls make the first N calls of each kind fail as interrupted. A counter that ends
// at zero shows that every interruption was met and the call was made again.
TEST(ComPortInterrupted, CallsInterruptedBySignalsAreMadeAgain) {
  TPtyPair pty;
  auto calls = std::make_shared<TScriptedSystemCalls>();
  THandlerProbe probe;
  TComPort port(PosixSerialDevices(calls));
  UseDevice(port, pty.SlavePath());
  calls->IoctlInterruptions = 3;  // exclusive use and the modem lines at open
  port.SetOpen(true);
  EXPECT_EQ(calls->IoctlInterruptions, 0);

  calls->WriteInterruptions = 2;
  port.WriteBlock("out", 3);
  EXPECT_EQ(pty.ReadMaster(3, kGenerousWait), (std::vector<std::uint8_t>{'o', 'u', 't'}));
  EXPECT_EQ(calls->WriteInterruptions, 0);

  probe.Install(port);
  calls->ReadInterruptions = 2;
  ASSERT_TRUE(pty.WriteMaster("in", 2, kGenerousWait));
  ASSERT_TRUE(probe.WaitUntil([&](const auto&) { return port.InputCount() == 2; }));
  EXPECT_EQ(ReadAll(port), (std::vector<std::uint8_t>{'i', 'n'}));
  // Interruptions are not taken as loss of the line.
  EXPECT_FALSE(port.LineLost());
}

}  // namespace
}  // namespace chipfeed::port::test
