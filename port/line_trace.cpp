#include "port/line_trace.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace chipfeed::port {
namespace {

constexpr const char* kSwitchVariable = "CHIPFEED_TRACE";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kStateArrow = " -> ";
constexpr long long kMillisecondsPerSecond = 1000;
constexpr int kDecimal = 10;

#ifdef _WIN32
// The C runtime's write(2); POSIX's guarantee of whole writes up to PIPE_BUF has no
// counterpart here, so its least value stands in.
constexpr std::size_t kWholeWrite = 512;
long long WriteSome(int descriptor, const char* text, std::size_t size) noexcept {
  return ::_write(descriptor, text, static_cast<unsigned>(size));
}
#else
constexpr std::size_t kWholeWrite = PIPE_BUF;
long long WriteSome(int descriptor, const char* text, std::size_t size) noexcept {
  return ::write(descriptor, text, size);
}
#endif

// The longest time stamp: every digit of the seconds, the point and the milliseconds.
constexpr std::size_t kMaxStampLength = 20 + 1 + 3;
constexpr std::size_t kMaxHeadLength = TLineTrace::kPrefix.size() + 1 + kMaxStampLength + 1;
constexpr std::size_t kMaxBytesLineLength = kMaxHeadLength + 1 + 3 * TLineTrace::kBytesPerLine + 1;
constexpr std::size_t kMaxStateLineLength =
    kMaxHeadLength + 3 * TLineTrace::kMaxNameLength + 1 + kStateArrow.size() + 1;

bool SwitchedOnByEnvironment() noexcept {
  const char* value = std::getenv(kSwitchVariable);
  if (value == nullptr) return false;
  const std::string_view text(value);
  return !text.empty() && text != "0";
}

// Whole lines gathered on the stack and written out at most PIPE_BUF bytes at a time: a
// write to a pipe of no more than that is never mixed with another thread's.
class TLineBatch {
 public:
  TLineBatch(int descriptor, std::string_view head) noexcept : m_descriptor(descriptor), m_head(head) {}
  TLineBatch(const TLineBatch&) = delete;
  TLineBatch& operator=(const TLineBatch&) = delete;

  // Starts a line that is at most `length` long, writing out the lines before it when it
  // would not fit.
  void BeginLine(std::size_t length) noexcept {
    if (m_size + length > m_text.size()) Flush();
    Append(m_head);
  }
  void Append(std::string_view text) noexcept {
    std::copy(text.begin(), text.end(), m_text.begin() + static_cast<std::ptrdiff_t>(m_size));
    m_size += text.size();
  }
  void Append(char c) noexcept { m_text[m_size++] = c; }
  void AppendHex(std::uint8_t byte) noexcept {
    constexpr unsigned kNibble = 4;
    constexpr unsigned kNibbleMask = 0xF;
    Append(kHexDigits[byte >> kNibble]);
    Append(kHexDigits[byte & kNibbleMask]);
  }

  void Flush() noexcept {
    const char* text = m_text.data();
    std::size_t left = m_size;
    m_size = 0;
    while (left > 0) {
      const long long written = WriteSome(m_descriptor, text, left);
      if (written < 0 && errno == EINTR) continue;
      // Closed, broken, or full and non-blocking: the trace is lost, the upload goes on.
      if (written <= 0) return;
      text += written;
      left -= static_cast<std::size_t>(written);
    }
  }

 private:
  int m_descriptor;
  std::string_view m_head;
  std::array<char, kWholeWrite> m_text;
  std::size_t m_size = 0;
};

static_assert(kMaxBytesLineLength <= kWholeWrite && kMaxStateLineLength <= kWholeWrite);

// "chipfeed-trace 12.345 " for the time since `start`.
std::string_view FormatHead(std::chrono::steady_clock::time_point start,
                            std::array<char, kMaxHeadLength>& buffer) noexcept {
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const long long sinceStart = std::max(ms, 0LL);
  char* out = std::copy(TLineTrace::kPrefix.begin(), TLineTrace::kPrefix.end(), buffer.begin());
  *out++ = ' ';
  out = std::to_chars(out, buffer.end(), sinceStart / kMillisecondsPerSecond).ptr;
  *out++ = '.';
  long long fraction = sinceStart % kMillisecondsPerSecond;
  for (char* digit = out + 2; digit >= out; --digit) {
    *digit = static_cast<char>('0' + fraction % kDecimal);
    fraction /= kDecimal;
  }
  out += 3;
  *out++ = ' ';
  return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

// Keeps errno as the traced code left it, whatever the trace's own calls did to it.
class TKeepErrno {
 public:
  TKeepErrno() noexcept : m_saved(errno) {}
  ~TKeepErrno() { errno = m_saved; }
  TKeepErrno(const TKeepErrno&) = delete;
  TKeepErrno& operator=(const TKeepErrno&) = delete;

 private:
  int m_saved;
};

}  // namespace

TLineTrace TLineTrace::m_process{STDERR_FILENO, SwitchedOnByEnvironment()};

TLineTrace::TLineTrace(int descriptor, bool enabled) noexcept
    : m_enabled(enabled), m_descriptor(descriptor), m_start(std::chrono::steady_clock::now()) {}

void TLineTrace::WriteBytes(char direction, std::span<const std::uint8_t> bytes) const noexcept {
  const TKeepErrno keepErrno;
  std::array<char, kMaxHeadLength> head{};
  TLineBatch batch(Descriptor(), FormatHead(m_start, head));
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
    batch.BeginLine(kMaxBytesLineLength);
    batch.Append(direction);
    for (const std::uint8_t byte : bytes.subspan(offset, std::min(kBytesPerLine, bytes.size() - offset))) {
      batch.Append(' ');
      batch.AppendHex(byte);
    }
    batch.Append('\n');
  }
  batch.Flush();
}

void TLineTrace::WriteStateChange(std::string_view machine, std::string_view from, std::string_view to) const noexcept {
  const TKeepErrno keepErrno;
  std::array<char, kMaxHeadLength> head{};
  TLineBatch batch(Descriptor(), FormatHead(m_start, head));
  batch.BeginLine(kMaxStateLineLength);
  batch.Append(machine.substr(0, kMaxNameLength));
  batch.Append(' ');
  batch.Append(from.substr(0, kMaxNameLength));
  batch.Append(kStateArrow);
  batch.Append(to.substr(0, kMaxNameLength));
  batch.Append('\n');
  batch.Flush();
}

}  // namespace chipfeed::port
