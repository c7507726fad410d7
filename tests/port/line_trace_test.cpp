// The field trace: how its lines look, that a trace switched off writes nothing, and that
// the bytes of the port's reads and writes on a pseudo-terminal show up in order, while a
// standard error that fails costs the line nothing.

#include "port/line_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "port/com_port.h"
#include "tests/port/handler_probe.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"
#include "tests/support/trace_capture.h"

namespace chipfeed::port::test {
namespace {

using chipfeed::test::TSigpipeIgnored;
using chipfeed::test::TTraceCapture;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// A line of bytes taken apart: its direction and its bytes; nothing when it is not one.
struct TByteLine {
  char Direction = 0;
  Bytes Values;
};

std::optional<TByteLine> ParseByteLine(const std::string& line) {
  static const std::regex kShape("[<>]( [0-9A-F]{2})+");
  if (!std::regex_match(line, kShape)) return std::nullopt;
  TByteLine parsed{line[0], {}};
  for (std::size_t at = 2; at + 1 < line.size(); at += 3) {
    parsed.Values.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
  }
  return parsed;
}

// ---- the lines ------------------------------------------------------------------------------

struct TFormatCase {
  const char* Name;
  std::function<void(TLineTrace&)> Write;
  Lines Expected;
};

void PrintTo(const TFormatCase& c, std::ostream* out) { *out << c.Name; }

Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

class LineTraceFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(LineTraceFormat, WritesTheseLines) {
  TLineTrace trace(-1, false);
  TTraceCapture capture(trace, true);
  GetParam().Write(trace);
  EXPECT_EQ(capture.Lines(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTraceFormat,
    ::testing::Values(
        TFormatCase{"OneByteSent", [](TLineTrace& t) { t.Sent(Bytes{0x7B}); }, {"> 7B"}},
        TFormatCase{"TheBytesOfOneReadOnOneLine",
                    [](TLineTrace& t) {
                      t.Received(Bytes{0x06, 0x15});
                    },
                    {"< 06 15"}},
        TFormatCase{
            "ALongChunkWrapsAfter32Bytes",
            [](TLineTrace& t) { t.Sent(Counting(70)); },
            {"> 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F",
             "> 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F",
             "> 40 41 42 43 44 45"}},
        TFormatCase{"EveryByteValueInHex",
                    [](TLineTrace& t) {
                      t.Received(Bytes{0x00, 0x09, 0x0A, 0x7F, 0x80, 0xA5, 0xFF});
                    },
                    {"< 00 09 0A 7F 80 A5 FF"}},
        TFormatCase{"AStateChange",
                    [](TLineTrace& t) { t.StateChange("xmodem", "txHandshake", "txGetBlock"); },
                    {"xmodem txHandshake -> txGetBlock"}},
        TFormatCase{"OverlongNamesAreCut",
                    [](TLineTrace& t) { t.StateChange(std::string(500, 'm'), std::string(5000, 'f'), "to"); },
                    {std::string(TLineTrace::kMaxNameLength, 'm') + " " + std::string(TLineTrace::kMaxNameLength, 'f') +
                     " -> to"}}),
    [](const ::testing::TestParamInfo<TFormatCase>& info) { return std::string(info.param.Name); });

// A read that fills the receive ring makes far more lines than one write may carry without
// being mixed with another thread's; none may be lost or cut where the writes are split.
TEST(LineTrace, AChunkOfManyLinesArrivesWholeAndInOrder) {
  TLineTrace trace(-1, false);
  TTraceCapture capture(trace, true);
  Bytes chunk(TCustomComPort::kInSize);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  trace.Received(chunk);

  Bytes traced;
  for (const std::string& line : capture.Lines()) {
    const std::optional<TByteLine> parsed = ParseByteLine(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->Direction, '<');
    EXPECT_LE(parsed->Values.size(), TLineTrace::kBytesPerLine);
    traced.insert(traced.end(), parsed->Values.begin(), parsed->Values.end());
  }
  EXPECT_TRUE(traced == chunk) << traced.size() << " bytes traced of " << chunk.size();
}

TEST(LineTrace, SwitchedOffWritesNothing) {
  TLineTrace trace(-1, false);
  TTraceCapture capture(trace, false);
  trace.Sent(Bytes{0x7B});
  trace.Received(Counting(300));
  trace.StateChange("xmodem", "txHandshake", "txGetBlock");
  EXPECT_EQ(capture.Lines(), Lines{});
}

// errno is what the traced code's own calls left; a failed trace write must not change it.
TEST(LineTrace, AFailingDescriptorLeavesErrnoAlone) {
  TSigpipeIgnored sigpipe;
  TLineTrace trace(-1, false);
  TTraceCapture capture(trace, true);
  capture.BreakPipe();
  for (const int descriptor : {trace.Descriptor(), -1}) {
    trace.SetDescriptor(descriptor);
    errno = EAGAIN;
    trace.Sent(Counting(100));
    trace.StateChange("xmodem", "txHandshake", "txGetBlock");
    EXPECT_EQ(errno, EAGAIN) << "descriptor " << descriptor;
  }
}

// ---- on the line ----------------------------------------------------------------------------

enum class TSink { Pipe, BrokenPipe, InvalidDescriptor };

struct TPortCase {
  const char* Name;
  bool Enabled;
  TSink Sink;
  bool Traced;  // the exchange must appear in the pipe
};

void PrintTo(const TPortCase& c, std::ostream* out) { *out << c.Name; }

class LineTraceOnPort : public ::testing::TestWithParam<TPortCase> {};

// The port sends three bytes, the far end answers two: the trace shows the sent bytes, then
// the received ones. A trace that is off, or whose descriptor fails, leaves the exchange as
// it is.
TEST_P(LineTraceOnPort, TheExchangeGoesThroughAndIsTracedWhenOn) {
  const TPortCase& c = GetParam();
  const TSigpipeIgnored sigpipe;
  TTraceCapture capture(TLineTrace::Process(), c.Enabled);
  if (c.Sink == TSink::BrokenPipe) capture.BreakPipe();
  if (c.Sink == TSink::InvalidDescriptor) TLineTrace::Process().SetDescriptor(-1);  // the capture puts it back

  const Bytes request{0x7B, 0x01, 0xFE};
  const Bytes answer{0x06, 0x15};
  TPtyPair pty;
  TComPort port;
  THandlerProbe probe;
  UseDevice(port, pty.SlavePath());
  port.SetBaud(115200);
  port.SetOpen(true);
  TClosePortAtExit closeFirst(port);
  probe.Install(port);

  port.WriteBlock(request.data(), request.size());
  ASSERT_EQ(pty.ReadMaster(request.size(), kGenerousWait), request);
  ASSERT_TRUE(pty.WriteMaster(answer, kGenerousWait));
  ASSERT_TRUE(probe.WaitUntil([&](const std::vector<THandlerCall>& calls) {
    return std::any_of(calls.begin(), calls.end(), [&](const THandlerCall& call) {
      return call.Message == kNoticeDataAvailable && call.Value >= answer.size();
    });
  }));
  Bytes received;
  while (port.ByteWaiting()) received.push_back(port.ReadByte());
  EXPECT_EQ(received, answer);

  // The answer came through the I/O thread after the request left it, so every line of the
  // exchange has been written by now.
  const Lines lines = capture.Lines();
  if (!c.Traced) {
    EXPECT_EQ(lines, Lines{});
    return;
  }
  Bytes sent;
  Bytes got;
  for (const std::string& line : lines) {
    const std::optional<TByteLine> parsed = ParseByteLine(line);
    ASSERT_TRUE(parsed) << line;
    if (parsed->Direction == '>') {
      EXPECT_TRUE(got.empty()) << "sent bytes traced after the answer: " << line;
      sent.insert(sent.end(), parsed->Values.begin(), parsed->Values.end());
    } else {
      got.insert(got.end(), parsed->Values.begin(), parsed->Values.end());
    }
  }
  EXPECT_EQ(sent, request);
  EXPECT_EQ(got, answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTraceOnPort,
    ::testing::Values(TPortCase{"On", true, TSink::Pipe, true}, TPortCase{"Off", false, TSink::Pipe, false},
                      TPortCase{"OnWithItsReaderGone", true, TSink::BrokenPipe, false},
                      TPortCase{"OnWithAnInvalidDescriptor", true, TSink::InvalidDescriptor, false}),
    [](const ::testing::TestParamInfo<TPortCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::port::test
