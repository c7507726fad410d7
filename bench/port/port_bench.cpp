// Latency and throughput of the serial port over a pseudo-terminal: one byte there and
// back through an echoing far end, the time from a byte's arrival to the handler's data
// notice, how late a timer trigger fires, and WriteBlock throughput.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "port/com_port.h"
#include "port/port_resolver.h"
#include "port/ticks.h"

namespace {

using chipfeed::port::TComPort;
using chipfeed::port::TCustomComPort;
using Clock = std::chrono::steady_clock;

// OpenOn maps this COM number to the pseudo-terminal's path, and the port opens it through the
// resolver.
constexpr int kComNumber = 1;
// This bounds every wait in the file, poll in Drain and the condition waits, so a lost byte or
// notice ends a benchmark with an error after five seconds instead of hanging it.
constexpr int kWaitMs = 5000;

// The far end of the line: the master side of a pseudo-terminal.
class TFarEnd {
 public:
  TFarEnd() {
    std::array<char, 128> name{};
    int slave = -1;
    // The slave side is closed at once; the port opens it again by its name, kept in m_path.
    if (::openpty(&m_master, &slave, name.data(), nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    ::close(slave);
    m_path = name.data();
  }
  ~TFarEnd() {
    StopEcho();
    ::close(m_master);
  }
  const std::string& Path() const { return m_path; }
  int Fd() const { return m_master; }

  // Sends back whatever arrives until StopEcho; the stop pipe ends the wait in poll.
  void StartEcho() {
    if (::pipe(m_stopPipe.data()) != 0) throw std::runtime_error("pipe");
    m_echo = std::jthread([this] {
      std::array<std::uint8_t, 4096> buffer{};
      for (;;) {
        std::array<pollfd, 2> p{pollfd{m_master, POLLIN, 0}, pollfd{m_stopPipe[0], POLLIN, 0}};
        // poll waits without a limit, so only the stop pipe or an error other than EINTR ends the
        // thread.
        if (::poll(p.data(), p.size(), -1) < 0 && errno != EINTR) return;
        // The stop byte is tested before the data, so StopEcho ends the thread even while echoed
        // bytes are still arriving.
        if (p[1].revents != 0) return;
        if (p[0].revents == 0) continue;
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n > 0) (void)!::write(m_master, buffer.data(), static_cast<std::size_t>(n));
      }
    });
  }
  void StopEcho() {
    // After a join the thread is no longer joinable, so a second call, or the destructor after
    // StartEcho was never called, returns here.
    if (!m_echo.joinable()) return;
    (void)!::write(m_stopPipe[1], "s", 1);
    m_echo.join();
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
  }

  // Reads `count` bytes, blocking in poll.
  bool Drain(std::size_t count) {
    std::array<std::uint8_t, 16384> buffer{};
    while (count > 0) {
      pollfd p{m_master, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) return false;
      // It reads at most the bytes still owed, so it never takes more from the line than `count`.
      const ssize_t n = ::read(m_master, buffer.data(), std::min(buffer.size(), count));
      if (n <= 0) return false;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int m_master = -1;
  std::string m_path;
  std::array<int, 2> m_stopPipe{-1, -1};
  std::jthread m_echo;
};

// Counts the handler calls of each kind, for the benchmark thread to wait on.
struct TSignals {
  std::mutex Lock;
  std::condition_variable Changed;
  std::uint64_t Data = 0;
  std::uint64_t Status = 0;
  std::uint64_t Timer = 0;
  Clock::time_point TimerAt{};

  // Slot 1 holds the TSignals that OpenOn stored; the counters change under the lock, and waiters
  // are woken after it is released.
  static int Handler(TCustomComPort& port, unsigned message, unsigned, std::int32_t) {
    auto* s = static_cast<TSignals*>(port.GetUserSlot(1));
    {
      std::lock_guard lock(s->Lock);
      if (message == chipfeed::port::kNoticeDataAvailable) ++s->Data;
      if (message == chipfeed::port::kNoticeStatus) ++s->Status;
      if (message == chipfeed::port::kNoticeTimer) {
        ++s->Timer;
        s->TimerAt = Clock::now();
      }
    }
    s->Changed.notify_all();
    return 0;
  }

  bool WaitFor(std::uint64_t TSignals::*counter, std::uint64_t value) {
    std::unique_lock lock(Lock);
    // Counts only grow, so a caller waits for a running total; the member pointer picks Data,
    // Status or Timer.
    return Changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return this->*counter >= value; });
  }
};

void OpenOn(TComPort& port, const std::string& path, TSignals& signals) {
  chipfeed::port::TPortResolver resolver;
  resolver.Map(kComNumber, path);
  port.SetResolver(resolver);
  port.SetComNumber(kComNumber);
  port.SetBaud(115200);
  port.SetOpen(true);
  // The slot is filled before the handler is attached, so the handler's first call already finds
  // its TSignals.
  port.SetUserSlot(1, &signals);
  port.AttachTriggerHandler(&TSignals::Handler);
}

void BM_RoundTripOneByte(benchmark::State& state) {
  TFarEnd farEnd;
  TSignals signals;
  TComPort port;
  OpenOn(port, farEnd.Path(), signals);
  farEnd.StartEcho();
  std::uint64_t seen = 0;
  for (auto _ : state) {
    port.WriteByte(0x55);
    // Each echoed byte adds one data notice, so the n-th iteration waits for a total of n and then
    // reads that byte.
    if (!signals.WaitFor(&TSignals::Data, ++seen)) {
      state.SkipWithError("no echo");
      break;
    }
    benchmark::DoNotOptimize(port.ReadByte());
  }
  farEnd.StopEcho();
}
BENCHMARK(BM_RoundTripOneByte)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DataNoticeLatency(benchmark::State& state) {
  TFarEnd farEnd;
  TSignals signals;
  TComPort port;
  OpenOn(port, farEnd.Path(), signals);
  std::uint64_t seen = 0;
  const std::uint8_t byte = 0xAA;
  for (auto _ : state) {
    // A byte written to the master side arrives as input at the port, so the time runs from the
    // write to the handler's notice.
    if (::write(farEnd.Fd(), &byte, 1) != 1 || !signals.WaitFor(&TSignals::Data, ++seen)) {
      state.SkipWithError("no data notice");
      break;
    }
    benchmark::DoNotOptimize(port.ReadByte());
  }
}
BENCHMARK(BM_DataNoticeLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reports how long after its due time a one-tick timer reaches the handler.
void BM_TimerLateness(benchmark::State& state) {
  TFarEnd farEnd;
  TSignals signals;
  TComPort port;
  OpenOn(port, farEnd.Path(), signals);
  const int timer = port.CreateTimerTrigger();
  std::uint64_t fired = 0;
  double latenessTotalUs = 0;
  double latenessMostUs = 0;
  for (auto _ : state) {
    // The due time is taken before arming, so the time that arming takes counts as lateness.
    const auto due = Clock::now() + chipfeed::port::TicksToDuration(1);
    port.ArmTimerTrigger(timer, 1, true);
    if (!signals.WaitFor(&TSignals::Timer, ++fired)) {
      state.SkipWithError("timer did not fire");
      break;
    }
    // TimerAt is written by the handler, so it is read under the same lock.
    std::lock_guard lock(signals.Lock);
    const double late = std::chrono::duration<double, std::micro>(signals.TimerAt - due).count();
    latenessTotalUs += late;
    latenessMostUs = std::max(latenessMostUs, late);
  }
  // The max with 1 keeps the mean from dividing by zero.
  state.counters["late_us_mean"] = latenessTotalUs / static_cast<double>(std::max<std::uint64_t>(fired, 1));
  state.counters["late_us_max"] = latenessMostUs;
}
BENCHMARK(BM_TimerLateness)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_WriteBlockThroughput(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0));
  TFarEnd farEnd;
  TSignals signals;
  TComPort port;
  OpenOn(port, farEnd.Path(), signals);
  const int room = port.CreateStatusTrigger(chipfeed::port::stOutBuffFree);
  const std::vector<std::uint8_t> data(total, 0x5A);
  for (auto _ : state) {
    std::atomic<bool> drained{false};
    // The reader empties the master side while the port writes, so the pseudo-terminal's buffer
    // cannot fill and stop the output.
    std::thread reader([&] { drained = farEnd.Drain(total); });
    std::size_t sent = 0;
    bool stuck = false;
    while (sent < total) {
      // Each write takes only what the output buffer has room for; with no room the loop waits for
      // room instead.
      const std::size_t chunk = std::min<std::size_t>(port.OutputRoom(), total - sent);
      if (chunk > 0) {
        port.WriteBlock(data.data() + sent, chunk);
        sent += chunk;
        continue;
      }
      std::uint64_t before = 0;
      {
        std::lock_guard lock(signals.Lock);
        // The count is read before arming, so a notice that comes right after arming still reaches
        // before + 1 and is not missed.
        before = signals.Status;
      }
      // The trigger fires once half of kOutSize is free again.
      port.ArmStatusTrigger(room, TCustomComPort::kOutSize / 2, true);
      if (!signals.WaitFor(&TSignals::Status, before + 1)) {
        stuck = true;
        break;
      }
    }
    // The reader is joined before drained is tested, so its result is final.
    reader.join();
    if (stuck || !drained) {
      state.SkipWithError("output stalled");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(total));
}
// A single run of 262,144 bytes, which is 256 KiB.
BENCHMARK(BM_WriteBlockThroughput)->Arg(256 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
