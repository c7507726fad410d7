// Block-check throughput, and the engine's own cost of sending a 64 KiB file with XModem over
// a line that answers every block at once (no line time, no waiting).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_com_port.h"
#include "protocol/block_checks.h"
#include "protocol/transfer_core.h"
#include "protocol/xmodem_sender.h"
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

}  // namespace
}  // namespace chipfeed::protocol
