// How often inflating an entry allocates a buffer as large as the entry. The global
// operator new of this program counts such allocations.

#include "bound/entry_decompression.h"
#include "bound/memory_stream.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> g_LargeThreshold{std::numeric_limits<std::size_t>::max()};
std::atomic<int> g_LargeAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (size >= g_LargeThreshold.load(std::memory_order_relaxed)) {
    g_LargeAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace chipfeed::bound::test {
namespace {

// Counts allocations of at least threshold bytes while it lives.
class TLargeAllocationCounter {
 public:
  explicit TLargeAllocationCounter(std::size_t threshold) {
    g_LargeAllocations = 0;
    g_LargeThreshold = threshold;
  }
  ~TLargeAllocationCounter() { g_LargeThreshold = std::numeric_limits<std::size_t>::max(); }
  TLargeAllocationCounter(const TLargeAllocationCounter&) = delete;
  TLargeAllocationCounter& operator=(const TLargeAllocationCounter&) = delete;
  int Count() const { return g_LargeAllocations.load(); }
};

TEST(InflateMemoryTest, InflatedContentIsHeldOnceNotCopied) {
  // The output buffer grows until one allocation holds the whole entry; a copy of it into
  // the caller's stream would be a second one, doubling the peak for a large entry.
  constexpr std::size_t kEntrySize = 8 << 20;
  // A random run repeated within deflate's 32 KiB window: small to store, large to inflate.
  constexpr std::size_t kRunSize = 16 << 10;
  const Bytes plain = RandomBytes(kRunSize, 3);
  Bytes content;
  content.reserve(kEntrySize);
  while (content.size() < kEntrySize) {
    content.insert(content.end(), plain.begin(), plain.end());
  }
  Bytes room(compressBound(kEntrySize));
  uLongf packedLength = room.size();
  ASSERT_EQ(compress(room.data(), &packedLength, content.data(), kEntrySize), Z_OK);
  ASSERT_LT(packedLength, kEntrySize / 2);
  // Stored bytes arrive in a buffer of their own size, as the container reader leaves them;
  // one with spare room would hide a copy made into it.
  TMemoryStream data(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(packedLength)));
  int largeAllocations = 0;
  {
    TLargeAllocationCounter counter(kEntrySize);
    InflateEntryData(static_cast<std::int64_t>(kEntrySize), data);
    largeAllocations = counter.Count();
  }
  EXPECT_EQ(largeAllocations, 1);
  EXPECT_EQ(Content(data), content);
  EXPECT_EQ(data.Position(), 0u);
}

}  // namespace
}  // namespace chipfeed::bound::test
