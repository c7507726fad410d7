// What a close does with output the device has not taken yet: the last bytes a program
// writes before it lets go of the line (an XModem cancel sequence, say) still reach the far
// end, and a line that never takes them holds the close up only for a bounded time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "port/com_port.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"

namespace chipfeed::port::test {
namespace {

constexpr std::chrono::milliseconds kQuiet{300};
constexpr std::chrono::seconds kPatience{20};
const std::vector<std::uint8_t> kLastWords{24, 24, 24, 8, 8, 8};

// Tells the test when a close has begun.
class TClosingWatcher : public TPortWatcher {
 public:
  void HandlePortNotice(TCustomComPort&, TPortNotice notice) override {
    if (notice == TPortNotice::Closing) m_closing.set_value();
  }
  bool WaitForClosing() { return m_future.wait_for(kPatience) == std::future_status::ready; }

 private:
  std::promise<void> m_closing;
  std::future<void> m_future = m_closing.get_future();
};

TEST(ComPortClose, HandsPendingOutputToTheDeviceFirst) {
  TPtyPair pty;
  TComPort port;
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  // The far end reads nothing for now, so the bytes stay in the port's own buffer.
  const std::size_t filler = pty.FillSlaveOutput('f', kQuiet);
  port.WriteBlock(kLastWords.data(), kLastWords.size());
  ASSERT_EQ(port.OutputPending(), kLastWords.size());

  TClosingWatcher watcher;
  port.AddPortWatcher(&watcher);
  std::thread closer([&] { port.SetOpen(false); });
  const bool closing = watcher.WaitForClosing();
  // The far end starts reading only once the close is under way.
  const std::vector<std::uint8_t> received = pty.ReadMaster(filler + kLastWords.size(), kPatience);
  closer.join();
  port.RemovePortWatcher(&watcher);

  ASSERT_TRUE(closing);
  ASSERT_EQ(received.size(), filler + kLastWords.size());
  EXPECT_TRUE(std::equal(kLastWords.begin(), kLastWords.end(),
                         received.end() - static_cast<std::ptrdiff_t>(kLastWords.size())));
}

TEST(ComPortClose, GivesUpOnALineThatTakesNothing) {
  TPtyPair pty;
  TComPort port;
  UseDevice(port, pty.SlavePath());
  port.SetOpen(true);
  const std::size_t filler = pty.FillSlaveOutput('f', kQuiet);
  port.WriteBlock(kLastWords.data(), kLastWords.size());

  auto close = std::async(std::launch::async, [&] { port.SetOpen(false); });
  const bool endedAlone = close.wait_for(kPatience) == std::future_status::ready;
  // A close that waits for the line for good is let go, so that the test ends either way.
  if (!endedAlone) pty.ReadMaster(filler + kLastWords.size(), kPatience);
  close.get();
  EXPECT_TRUE(endedAlone);
  EXPECT_FALSE(port.Open());
}

}  // namespace
}  // namespace chipfeed::port::test
