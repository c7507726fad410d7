// Block-check throughput; the engine's own cost of sending a 64 KiB file with XModem over a
// line that answers every block at once (no line time, no waiting); and what the receiver's
// answer latency costs an upload at 115200 baud.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "port/com_port.h"
#include "port/port_resolver.h"
#include "protocol/block_checks.h"
#include "protocol/transfer_core.h"
#include "protocol/xmodem_sender.h"
#include "tests/port/pty_pair.h"
#include "tests/protocol/fake_com_port.h"
#include "tests/support/direct_notice_channel.h"

namespace chipfeed::protocol {
namespace {

constexpr std::size_t kFileSize = 64 * 1024;
// More replies than any transfer of the file needs; a transfer that is still running then is
// stuck, and the benchmark says so instead of spinning.
constexpr std::size_t kMaxReplies = 2 * kFileSize / 128 + 16;

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(byte(random));
  return out;
}

void BM_Checksum(benchmark::State& state) {
  const auto block = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BlockChecksum(block));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Checksum)->Arg(128)->Arg(1024);

void BM_Crc16(benchmark::State& state) {
  const auto block = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BlockCrc16(block));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(128)->Arg(1024);

// A receiver of notices that names the file to send.
class TFileNamer : public TNoticeReceiver {
 public:
  explicit TFileNamer(std::string path) : m_path(std::move(path)) {}
  int HandleNotice(TNotice& notice) override {
    if (notice.Kind != TNoticeKind::NextFile) return 0;
    notice.FileName = m_path;
    return 1;
  }

 private:
  std::string m_path;
};

class TScratchFile {
 public:
  explicit TScratchFile(const std::vector<std::uint8_t>& content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "chipfeed-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    m_dir = pattern;
    m_path = (m_dir / "image.bin").string();
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  ~TScratchFile() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::filesystem::path m_dir;
  std::string m_path;
};

// range(0): the receiver's handshake byte (NAK: checksum blocks, 'C': CRC blocks);
// range(1): 1 for 1024-byte blocks.
void BM_XmodemTransfer64K(benchmark::State& state) {
  const auto handshake = static_cast<std::uint8_t>(state.range(0));
  const bool longBlocks = state.range(1) != 0;
  const TScratchFile file(RandomBytes(kFileSize));
  TFileNamer namer(file.Path());
  for (auto _ : state) {
    testing::TFakeComPort port;
    TDirectNoticeChannel channel;
    channel.SetReceiver(&namer);
    auto data = CreateTransferData(&port, 0);
    data->NoticeWindow = &channel;
    SetupXmodem(*data, longBlocks, longBlocks, false);
    SetCharRate(*data, 115200);
    StartTransfer(*data, longBlocks ? ptXmodem1K : ptXmodem, XmodemSender, PrepareSending);
    port.Receive({handshake});
    for (std::size_t reply = 0; reply < kMaxReplies && data->Xmodem.TxState != TTxState::txDone; ++reply) {
      port.TakeSent();
      port.Receive({kAck});
    }
    channel.DeliverPosted();
    if (data->Xmodem.TxState != TTxState::txDone || data->Counters.ResultCode != 0) {
      state.SkipWithError("the transfer did not end well");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileSize));
}
BENCHMARK(BM_XmodemTransfer64K)
    ->Args({kNak, 0})
    ->Args({kCrcRequest, 0})
    ->Args({kCrcRequest, 1})
    ->Unit(benchmark::kMillisecond);

// ---- answer latency ------------------------------------------------------------------------
//
// What the receiver's answer latency costs an XModem upload at 115200 baud. XModem waits for
// the answer to every block before it sends the next, so each block pays the line time of the
// block, the receiver's delay and the line time of the answer. A USB-serial adapter in front
// of the loader adds its latency timer to every answer (commonly 16 ms, 1 ms when tuned).
//
// The sender is the real engine on the real port; the receiver is a thread on the far end of
// a pseudo-terminal. A pseudo-terminal moves bytes at once, so the receiver keeps the line's
// time itself: a frame that started when its first byte was read has arrived only after its
// bytes' line time at 115200 8N1 (10 bit times a byte), behind the frames before it; the
// answer goes out after the delay and the answer's own line time. Counters: payload bytes a
// second, the line limit (11520 bytes a second of 8N1 characters, less the frame around each
// block) and the fraction of that limit reached.

using Clock = std::chrono::steady_clock;
using port::test::TPtyPair;

constexpr int kBaud = 115200;
constexpr int kBitsPerCharacter = 10;  // 8N1: start bit, 8 data bits, stop bit
constexpr double kCharactersPerSecond = static_cast<double>(kBaud) / kBitsPerCharacter;
constexpr std::chrono::nanoseconds kCharacterTime{1'000'000'000LL * kBitsPerCharacter / kBaud};
constexpr int kComNumber = 1;
// Long enough to average the start away, short enough for a quick run (16 ms answers at 128
// bytes a block: about four seconds).
constexpr std::size_t kLatencyFileSize = 16 * 1024;
// Far longer than any frame or answer takes; reached only when the transfer is stuck.
constexpr std::chrono::milliseconds kPatience{10000};
constexpr std::size_t kFrameHead = 3;  // header, number, complement

// Hands every sent notice to the receiver on the sending thread, and lets the benchmark wait
// for the finish notice, which the engine posts from the port's dispatcher thread.
class TFinishChannel : public TNoticeChannel {
 public:
  explicit TFinishChannel(TNoticeReceiver& receiver) : m_receiver(receiver) {}

  void SetReceiver(TNoticeReceiver*) override {}
  TSendResult Send(TNotice& notice) override { return {true, m_receiver.HandleNotice(notice)}; }
  void Post(const TNotice& notice) override {
    if (notice.Kind != TNoticeKind::Finish) return;
    {
      std::lock_guard lock(m_lock);
      m_finish = notice.Code;
    }
    m_finished.notify_all();
  }
  void GiveUpPending() override {}
  void BeginReceiverBlocked() override {}
  void EndReceiverBlocked() override {}

  // The transfer's result, or nothing when it did not end in time.
  std::optional<int> WaitForFinish() {
    std::unique_lock lock(m_lock);
    m_finished.wait_for(lock, kPatience, [&] { return m_finish.has_value(); });
    return std::exchange(m_finish, std::nullopt);
  }

 private:
  TNoticeReceiver& m_receiver;
  std::mutex m_lock;
  std::condition_variable m_finished;
  std::optional<int> m_finish;
};

// The loader behind its adapter: asks for the file, then answers each block and the EOT with
// ACK, each answer `delay` after the frame has crossed the line.
struct TLatentReceiver {
  TPtyPair& Line;
  std::uint8_t Request;  // NAK: checksum blocks; 'C': CRC blocks
  std::chrono::microseconds Delay;
  std::size_t BlockBytes = 0;  // the data of the blocks received
  bool Ended = false;          // the EOT was answered

  void Run() {
    const std::size_t checkSize = Request == kCrcRequest ? 2 : 1;
    const std::vector<std::uint8_t> ack{kAck};
    if (!Line.WriteMaster(&Request, 1, kPatience)) return;
    Clock::time_point lineFree = Clock::now();
    for (;;) {
      const std::vector<std::uint8_t> header = Line.ReadMaster(1, kPatience);
      if (header.empty()) return;
      const Clock::time_point started = std::max(lineFree, Clock::now());
      std::size_t frameSize = 1;
      if (header[0] == kSoh || header[0] == kStx) {
        const std::size_t blockSize = header[0] == kSoh ? kShortBlockSize : kLongBlockSize;
        frameSize = kFrameHead + blockSize + checkSize;
        if (Line.ReadMaster(frameSize - 1, kPatience).size() != frameSize - 1) return;
        BlockBytes += blockSize;
      } else if (header[0] != kEot) {
        return;  // a cancel or garbage: the benchmark reports the transfer as failed
      }
      lineFree = started + kCharacterTime * static_cast<long>(frameSize);
      std::this_thread::sleep_until(lineFree + Delay + kCharacterTime);
      if (!Line.WriteMaster(ack, kPatience)) return;
      if (header[0] == kEot) {
        Ended = true;
        return;
      }
    }
  }
};

// range(0): the receiver's delay before each answer, in milliseconds; range(1): 1 for
// 1024-byte blocks with CRC, 0 for 128-byte blocks with the checksum.
void BM_XmodemAnswerLatency(benchmark::State& state) {
  const auto delay = std::chrono::milliseconds(state.range(0));
  const bool longBlocks = state.range(1) != 0;
  const std::uint8_t request = longBlocks ? kCrcRequest : kNak;
  const std::size_t blockSize = longBlocks ? kLongBlockSize : kShortBlockSize;
  const std::size_t frameSize = kFrameHead + blockSize + (longBlocks ? 2 : 1);

  const TScratchFile file(RandomBytes(kLatencyFileSize));
  TFileNamer namer(file.Path());
  TFinishChannel channel(namer);
  TPtyPair line;
  port::TPortResolver resolver;
  resolver.Map(kComNumber, line.SlavePath());

  double seconds = 0;
  std::size_t payload = 0;
  for (auto _ : state) {
    port::TComPort comPort;
    comPort.SetResolver(resolver);
    comPort.SetComNumber(kComNumber);
    comPort.SetBaud(kBaud);
    comPort.SetOpen(true);
    auto data = CreateTransferData(&comPort, 0);
    data->NoticeWindow = &channel;
    SetupXmodem(*data, longBlocks, longBlocks, false);
    SetCharRate(*data, kBaud);
    TLatentReceiver receiver{line, request, delay};

    const Clock::time_point start = Clock::now();
    StartTransfer(*data, longBlocks ? ptXmodem1K : ptXmodem, XmodemSender, PrepareSending);
    std::thread farEnd([&receiver] { receiver.Run(); });
    const std::optional<int> finish = channel.WaitForFinish();
    const Clock::time_point end = Clock::now();
    farEnd.join();
    comPort.SetOpen(false);

    if (finish != 0 || !receiver.Ended || receiver.BlockBytes != kLatencyFileSize) {
      state.SkipWithError("the transfer did not end well");
      break;
    }
    const double took = std::chrono::duration<double>(end - start).count();
    seconds += took;
    payload += kLatencyFileSize;
    state.SetIterationTime(took);
  }
  if (seconds <= 0) return;
  // The payload rate of a line that never waits for an answer: every character time carries a
  // byte of a frame, and blockSize of every frameSize bytes are the file's.
  const double lineLimit = kCharactersPerSecond * static_cast<double>(blockSize) / static_cast<double>(frameSize);
  const double rate = static_cast<double>(payload) / seconds;
  state.counters["payload_per_s"] = rate;
  state.counters["line_limit_per_s"] = lineLimit;
  state.counters["of_limit"] = rate / lineLimit;
}
BENCHMARK(BM_XmodemAnswerLatency)
    ->ArgNames({"answer_ms", "long_blocks"})
    ->ArgsProduct({{0, 1, 16}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace chipfeed::protocol
