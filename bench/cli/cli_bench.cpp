// Whole unattended uploads as a build server runs them: the real chipfeed-cli, and the
// window's program with a complete command line on the offscreen platform, each send a
// 64 KiB image to the virtual target on a pseudo-terminal that keeps the line time of
// 115200 baud 8N1 (chipfeed-target --line-time). Run by hand:
//
//   build/bench/cli/chipfeed_cli_bench --benchmark_repetitions=3
//
// The time of a run is the whole run: process start, settings, the reset pulse, the
// handshake, the transfer and the exit (for the window also its one-second start delay).
// Counters: payload bytes a second of the transfer alone, from the target's request for the
// file to its answer to EOT as its log stamps them; the line limit (11,520 characters a
// second less the frame around each 128-byte checksum block) and the fraction of it reached;
// the transfer's seconds. Every run must exit with 0, say "Finish code : 0", and leave the
// image, padded to whole blocks, with the target; otherwise the benchmark prints what both
// sides said and the program exits with 1.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/file_bytes.h"
#include "tests/tools/pipe_collector.h"
#include "tests/tools/pipe_ends.h"
#include "tests/tools/target_process.h"

namespace chipfeed::cli {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using target::test::TChildProcess;
using target::test::TPipeCollector;
using target::test::TTargetProcess;

constexpr std::size_t kImageSize = 64 * 1024;
constexpr unsigned kImageSeed = 64;
constexpr int kBaud = 115200;
constexpr double kCharactersPerSecond = kBaud / 10.0;  // 8N1: start bit, 8 data bits, stop bit
// The programs send 128-byte blocks; the target asks for the checksum (its default).
constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kFrameSize = 3 + kBlockSize + 1;  // header, number, complement; checksum
constexpr std::uint8_t kPadding = 0x1A;
// An upload of the image takes about seven seconds; only a stuck one comes near this.
constexpr std::chrono::milliseconds kRunPatience{120'000};

// A folder of the benchmark's own: the program's copy beside its settings file (which is
// where both programs read the port mapping), the image, the target's output and the
// program's temporary folder. Removed with everything in it.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::filesystem::path& program) {
    std::string pattern = (std::filesystem::temp_directory_path() / "chipfeed-cli-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    m_root = pattern;
    std::filesystem::create_directory(Temp());
    m_program = m_root / program.filename();
    std::filesystem::copy_file(program, m_program);
    target::test::WriteFileBytes(Image(), ImageBytes());
  }
  ~TBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  const std::filesystem::path& Root() const { return m_root; }
  const std::filesystem::path& Program() const { return m_program; }
  std::filesystem::path Image() const { return m_root / "firmware.bin"; }
  std::filesystem::path Received() const { return m_root / "received.bin"; }
  std::filesystem::path Temp() const { return m_root / "tmp"; }

  // Maps COM1 to the device, as a user does in the window's port list.
  void MapCom1(const std::string& device) const {
    std::ofstream settings(m_root / "chipfeed.xml", std::ios::binary | std::ios::trunc);
    settings << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Ports>\r\n"
             << "    <COM1>" << device << "</COM1>\r\n  </Ports>\r\n</Configuration>\r\n";
    if (!settings.flush()) throw std::runtime_error("cannot write the settings file");
  }

  static Bytes ImageBytes() {
    std::mt19937 random(kImageSeed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes image(kImageSize);
    for (auto& b : image) b = static_cast<std::uint8_t>(byte(random));
    return image;
  }

 private:
  std::filesystem::path m_root;
  std::filesystem::path m_program;
};

// What an XModem receiver keeps: the image with its last block filled up.
Bytes PaddedToBlocks(Bytes image) {
  image.resize((image.size() + kBlockSize - 1) / kBlockSize * kBlockSize, kPadding);
  return image;
}

// The stamp of the target's log line "[   1.234] text", in milliseconds.
std::optional<long long> StampOf(std::string_view line) {
  long long seconds = 0;
  long long milliseconds = 0;
  if (std::sscanf(std::string(line).c_str(), "[%lld.%lld]", &seconds, &milliseconds) != 2) return std::nullopt;
  return seconds * 1000 + milliseconds;
}

// The transfer as the target saw it: from the request that the first block answered to the
// answer to EOT. Nothing when the log does not show a whole transfer.
std::optional<double> TransferSeconds(const std::string& log) {
  std::optional<long long> request;
  std::optional<long long> firstBlock;
  std::optional<long long> end;
  std::size_t begin = 0;
  for (std::size_t next = log.find('\n'); next != std::string::npos; begin = next + 1, next = log.find('\n', begin)) {
    const std::string_view line(log.data() + begin, next - begin);
    const std::optional<long long> stamp = StampOf(line);
    if (!stamp) continue;
    if (!firstBlock && line.find("] sent request ") != std::string_view::npos) request = stamp;
    if (!firstBlock && line.find("] block 1 (") != std::string_view::npos) firstBlock = stamp;
    if (line.find("] EOT: ACK") != std::string_view::npos) end = stamp;
  }
  if (!request || !firstBlock || !end || *end <= *request) return std::nullopt;
  return static_cast<double>(*end - *request) / 1000.0;
}

bool g_failed = false;

// Ends the benchmark as failed, with everything both sides said.
void Fail(benchmark::State& state, const std::string& why, const std::string& said) {
  std::fprintf(stderr, "\n*** %s\n%s\n", why.c_str(), said.c_str());
  g_failed = true;
  state.SkipWithError(why.c_str());
}

void BM_UnattendedUpload(benchmark::State& state, const char* programPath) {
  const TBenchFolder folder{std::filesystem::path(programPath)};
  const Bytes expected = PaddedToBlocks(TBenchFolder::ImageBytes());
  const std::vector<std::string> command{folder.Program().string(), "file=" + folder.Image().string(), "com=1",
                                         "baud=" + std::to_string(kBaud)};
  const TChildProcess::TSurroundings surroundings{folder.Root().string(),
                                                  {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + folder.Temp().string()}};

  double transferSeconds = 0;
  for (auto _ : state) {
    std::filesystem::remove(folder.Received());
    TTargetProcess target({"--output", folder.Received().string(), "--line-time", "--baud", std::to_string(kBaud)});
    const std::string device = target.WaitForPath();
    if (device.empty()) {
      Fail(state, "the target printed no device", target.Log());
      break;
    }
    folder.MapCom1(device);

    target::test::TPipeEnds output = target::test::MakePipe();
    target::test::TPipeEnds errors = target::test::MakePipe();
    // Declared first, so that they are read to their end after the program has gone.
    TPipeCollector outputText(std::move(output.Read));
    TPipeCollector errorText(std::move(errors.Read));
    const Clock::time_point start = Clock::now();
    TChildProcess program(command, {-1, output.Write.Get(), errors.Write.Get()}, surroundings);
    output.Write.Reset();
    errors.Write.Reset();
    const std::optional<int> status = program.WaitForExit(kRunPatience);
    const Clock::time_point end = Clock::now();
    program.KillAndReap();
    outputText.WaitForEnd(kRunPatience);
    errorText.WaitForEnd(kRunPatience);
    const std::optional<int> targetStatus = target.WaitForExit();

    const auto said = [&] {
      return "--- standard output ---\n" + outputText.Text() + "--- standard error ---\n" + errorText.Text() +
             "--- target ---\n" + target.Log();
    };
    if (status != 0) {
      Fail(state, status ? "the program exited with " + std::to_string(*status) : "the program did not end", said());
      break;
    }
    if (outputText.Text().find("\nFinish code : 0\n") == std::string::npos) {
      Fail(state, "the program did not say \"Finish code : 0\"", said());
      break;
    }
    if (targetStatus != 0) {
      Fail(state, "the target did not receive the file", said());
      break;
    }
    if (target::test::ReadFileBytes(folder.Received()) != expected) {
      Fail(state, "the target received other bytes than the image", said());
      break;
    }
    const std::optional<double> transfer = TransferSeconds(target.Log());
    if (!transfer) {
      Fail(state, "the target's log shows no whole transfer", said());
      break;
    }
    const double run = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(run);
    transferSeconds += *transfer;
  }
  if (transferSeconds <= 0) return;
  const double iterations = static_cast<double>(state.iterations());
  const double lineLimit = kCharactersPerSecond * kBlockSize / kFrameSize;
  const double rate = iterations * static_cast<double>(kImageSize) / transferSeconds;
  state.counters["payload_per_s"] = rate;
  state.counters["line_limit_per_s"] = lineLimit;
  state.counters["of_limit"] = rate / lineLimit;
  state.counters["transfer_s"] = transferSeconds / iterations;
}
BENCHMARK_CAPTURE(BM_UnattendedUpload, cli, CHIPFEED_CLI_PATH)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_UnattendedUpload, window, CHIPFEED_PROGRAM_PATH)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace chipfeed::cli

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return chipfeed::cli::g_failed ? 1 : 0;
}
