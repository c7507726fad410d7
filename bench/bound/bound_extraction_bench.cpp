// Extraction throughput of a bound entry of about 1 MiB, compressed and encrypted, taken
// from a container already in memory (the file read is left out), plus the two stages alone.

#include "bound/container_format.h"
#include "bound/container_reader.h"
#include "bound/container_writer.h"
#include "bound/entry_decompression.h"
#include "bound/entry_decryption.h"
#include "bound/memory_stream.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace chipfeed::bound;

// Each benchmark reports this uncompressed size through SetBytesProcessed, so every throughput
// figure is in decoded bytes a second, whatever the entry takes up when stored.
constexpr std::size_t kEntrySize = 1 << 20;
constexpr int kLevel = 6;
const char kPassword[] = "Kw4pZr8Lq2";
const char kName[] = "FIRMWARE.BIN";

// Firmware-like: runs of code-ish random bytes between stretches of padding and tables.
std::vector<std::uint8_t> FirmwareLikeContent() {
  // A fixed seed gives every run the same content, so the stored size and the work of each stage
  // repeat from run to run.
  std::mt19937 generator(1);
  std::vector<std::uint8_t> content(kEntrySize);
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Every fourth 4096-byte stretch is padding: for i = 12288, 12288 / 4096 = 3 and 3 % 4 == 3,
    // so bytes 12288 to 16383 become 0xFF. The other bytes stay below 64.
    const bool padding = (i / 4096) % 4 == 3;
    content[i] = padding ? 0xFF : static_cast<std::uint8_t>(generator() % 64);
  }
  return content;
}

TMemoryStream ContainerInMemory() {
  TContainerWriter writer;
  writer.AddEntry(kName, FirmwareLikeContent(), kLevel, true, kPassword);
  TMemoryStream container(writer.Build());
  // The stream given to extraction ends where the trailer began, kTrailerSize bytes short of what
  // Build returned.
  container.SetSize(container.Length() - format::kTrailerSize);
  return container;
}

void BM_ExtractCompressedEncryptedEntry(benchmark::State& state) {
  // The container is built once, before the timed loop, so only extraction is measured; dest is
  // reused by every iteration.
  TMemoryStream container = ContainerInMemory();
  TMemoryStream dest;
  for (auto _ : state) {
    ExtractNamedEntry(kName, container, dest, kPassword);
    benchmark::DoNotOptimize(dest.Memory());
  }
  // stored_bytes shows the container's length beside the decoded 1 MiB, which shows how far
  // compression shrank the entry.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kEntrySize));
  state.counters["stored_bytes"] = static_cast<double>(container.Length());
}
BENCHMARK(BM_ExtractCompressedEncryptedEntry)->Unit(benchmark::kMillisecond);

void BM_DecryptOnly(benchmark::State& state) {
  TMemoryStream encrypted(FirmwareLikeContent());
  EncryptEntryData(kPassword, encrypted);
  // The encrypted bytes are kept apart from the stream, so every iteration can start from the same
  // stored bytes.
  const std::vector<std::uint8_t> stored(encrypted.Bytes().begin(), encrypted.Bytes().end());
  for (auto _ : state) {
    // A new stream for each iteration, because the stream handed to DecryptEntryData is the one
    // its result is read from; the copy is inside the timed loop.
    TMemoryStream data(stored);
    DecryptEntryData(kPassword, data);
    benchmark::DoNotOptimize(data.Memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kEntrySize));
}
BENCHMARK(BM_DecryptOnly)->Unit(benchmark::kMillisecond);

void BM_InflateOnly(benchmark::State& state) {
  TMemoryStream packed(FirmwareLikeContent());
  DeflateEntryData(kLevel, packed);
  const std::vector<std::uint8_t> stored(packed.Bytes().begin(), packed.Bytes().end());
  for (auto _ : state) {
    TMemoryStream data(stored);
    // Inflation is given the expected unpacked size, kEntrySize.
    InflateEntryData(static_cast<std::int64_t>(kEntrySize), data);
    benchmark::DoNotOptimize(data.Memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kEntrySize));
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
