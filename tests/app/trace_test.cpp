// A field trace from the real program: with CHIPFEED_TRACE=1, the standard error of an
// unattended upload shows the bytes on the line and the transmitter's changes of state in
// the order they happened; switched off, not one trace line. Standard output, which calling
// tools read, carries the log alone either way.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <string>

#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"
#include "tests/app/program_folder.h"
#include "tests/app/target_loader.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr int kImageSize = 3000;
constexpr unsigned kImageSeed = 21;

struct TTraceCase {
  const char* Name;
  const char* Switch;  // the value of CHIPFEED_TRACE
  bool Traced;
};

void PrintTo(const TTraceCase& c, std::ostream* out) { *out << c.Name; }

// The trace lines of `text` without their "chipfeed-trace <seconds>.<ms> " head.
QStringList TraceLines(const QString& text) {
  static const QRegularExpression kHead(QStringLiteral("^chipfeed-trace [0-9]+\\.[0-9]{3} "));
  QStringList lines;
  for (const QString& line : text.split('\n')) {
    if (line.contains(QStringLiteral("chipfeed-trace"))) lines << QString(line).remove(kHead);
  }
  return lines;
}

// Whether the `expected` lines come in this order (others may come between).
::testing::AssertionResult InOrder(const QStringList& lines, const QStringList& expected) {
  qsizetype at = 0;
  for (const QString& line : expected) {
    while (at < lines.size() && lines[at] != line) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "no \"" << line.toStdString() << "\" in its place";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class FieldTrace : public ::testing::TestWithParam<TTraceCase> {};

TEST_P(FieldTrace, StandardErrorShowsTheLineOnlyWhenAskedFor) {
  const TTraceCase& c = GetParam();
  const TProgramFolder folder(kImageSize, kImageSeed);
  TTargetLoader target({"--output", folder.Received()});
  folder.MapPort(1, target.Path());

  TOffscreenProgram run(folder.Program(), {"file=" + folder.ImagePath(), "com=1", "baud=115200"}, folder.Path(), {},
                        {QStringLiteral("CHIPFEED_TRACE=") + c.Switch});
  const std::optional<int> status = run.WaitForEnd();
  const std::string report = run.Transcript().toStdString() + target.EventLog().toStdString();
  ASSERT_EQ(status, 0) << report;
  ASSERT_TRUE(target.WaitForExit(kPatienceMs)) << report;
  EXPECT_TRUE(SameBytes(PaddedToBlocks(folder.Image()), ReadBytes(folder.Received())));
  EXPECT_EQ(TraceLines(run.Lines().join('\n')), QStringList()) << report;

  const QStringList traced = TraceLines(run.Errors());
  if (!c.Traced) {
    // Nothing a user could not act on either: Qt's notes about its platform stay away.
    EXPECT_EQ(run.Errors(), QString()) << report;
    return;
  }
  // The flash handshake 123 and its echo, the loader's NAK that asks for checksum blocks, the
  // first block, the end of the file and its acknowledgement.
  EXPECT_TRUE(
      InOrder(traced, {"> 7B", "< 7B", "< 15", "xmodem txHandshake -> txGetBlock", "xmodem txSendBlock -> txDraining",
                       "> 04", "< 06", "xmodem txEotReply -> txFinished", "xmodem txFinished -> txDone"}))
      << report;
  for (const QString& line : traced) {
    EXPECT_TRUE(line.startsWith("> ") || line.startsWith("< ") || line.startsWith("xmodem ")) << line.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldTrace,
                         ::testing::Values(TTraceCase{"On", "1", true}, TTraceCase{"Zero", "0", false},
                                           TTraceCase{"Empty", "", false}),
                         [](const ::testing::TestParamInfo<TTraceCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app::test
