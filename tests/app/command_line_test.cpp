// The command line: parameters in, log lines and selections out.

#include <gtest/gtest.h>

#include <ostream>

#include <QSet>
#include <optional>

#include "app/command_line.h"
#include "app/main_window.h"

namespace chipfeed::app {
namespace {

// kPassed opens the log as soon as any parameter is given, and kExecuting closes it only when the
// line is complete enough to start by itself.
const QString kPassed = QStringLiteral("Command line parameters are passed :");
const QString kExecuting = QStringLiteral("Executing Upload");

// An empty optional means the result must leave that field unset; Port and Baud are indexes into
// the window's lists, not the numbers given.
struct TCase {
  const char* Name;
  QStringList Parameters;
  QStringList Log;
  std::optional<QString> File;
  std::optional<int> Port;
  std::optional<int> Baud;
  bool Complete;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

// Files that exist as far as these cases are concerned.
const QSet<QString> kExisting = {"D:\\fw\\app.bin", "/home/dev/my firmware/app.bin", "x.bin", "X.Bin", "a=b.bin"};

class CommandLine : public ::testing::TestWithParam<TCase> {};

// Every field is compared on its own, so a failure names just the field that differs.
TEST_P(CommandLine, LogsEveryParameterAndDecidesTheUnattendedStart) {
  const TCase& c = GetParam();
  // The predicate stands in for the file system, so existence is decided by kExisting alone, case
  // included.
  const TCommandLine reader(TfrmLoader::PortItems(), TfrmLoader::BaudItems(),
                            [](const QString& path) { return kExisting.contains(path); });

  const TCommandLineResult result = reader.Parse(c.Parameters);

  EXPECT_EQ(result.LogLines, c.Log);
  EXPECT_EQ(result.FileName, c.File);
  EXPECT_EQ(result.PortIndex, c.Port);
  EXPECT_EQ(result.BaudIndex, c.Baud);
  EXPECT_EQ(result.Complete, c.Complete);
}

// The cases pin these rules: COM n selects index n - 1 (COM3 is 2, COM16 is 15, COM17 is not
// found); keys match in any case while values keep theirs; blanks and control characters around
// key and value are trimmed; a value is split at its first '=' only; a single parameter never
// completes, while two or more complete unless a file, port or baud is refused, even without a
// port; unknown keys and a missing '=' are logged but refuse nothing; the last file given stays
// selected even when not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        TCase{"None", {}, {}, std::nullopt, std::nullopt, std::nullopt, false},
        TCase{"SingleFileIsNotEnough",
              {"file=D:\\fw\\app.bin"},
              {kPassed, "File set to : D:\\fw\\app.bin"},
              "D:\\fw\\app.bin",
              std::nullopt,
              std::nullopt,
              false},
        TCase{"PathWithBlankAndPort",
              {"file=/home/dev/my firmware/app.bin", "com=3"},
              {kPassed, "File set to : /home/dev/my firmware/app.bin", "COM port set to : COM3", kExecuting},
              "/home/dev/my firmware/app.bin",
              2,
              std::nullopt,
              true},
        TCase{"KeysInAnyCaseValuesKeepTheirs",
              {"FILE=X.Bin", "Com=1", "BAUD=38400"},
              {kPassed, "File set to : X.Bin", "COM port set to : COM1", "Baud set to : 38400", kExecuting},
              "X.Bin",
              0,
              4,
              true},
        TCase{"UnknownKeyIsNoFailure",
              {"file=x.bin", "com=1", "VERBOSE=Yes"},
              {kPassed, "File set to : x.bin", "COM port set to : COM1", "Unsupported Parameter : verbose", kExecuting},
              "x.bin",
              0,
              std::nullopt,
              true},
        TCase{"OnlyAToZAreLowered",
              {"file=x.bin",
               "\xc3\x84"
               "BAUD=1"},
              {kPassed, "File set to : x.bin",
               "Unsupported Parameter : \xc3\x84"
               "baud",
               kExecuting},
              "x.bin",
              std::nullopt,
              std::nullopt,
              true},
        TCase{"UnsupportedBaud",
              {"file=x.bin", "com=1", "baud=12345"},
              {kPassed, "File set to : x.bin", "COM port set to : COM1", "Baudrate not supported : 12345"},
              "x.bin",
              0,
              std::nullopt,
              false},
        TCase{"PortBeyondTheList",
              {"file=x.bin", "com=17"},
              {kPassed, "File set to : x.bin", "COM port not found : COM17"},
              "x.bin",
              std::nullopt,
              std::nullopt,
              false},
        TCase{"LeadingZerosMatchNothing",
              {"com=03", "baud=038400"},
              {kPassed, "COM port not found : COM03", "Baudrate not supported : 038400"},
              std::nullopt,
              std::nullopt,
              std::nullopt,
              false},
        TCase{"MissingEqualsIsNoFailure",
              {"file=x.bin", "1"},
              {kPassed, "File set to : x.bin", "= exepected in command line", kExecuting},
              "x.bin",
              std::nullopt,
              std::nullopt,
              true},
        TCase{"MissingFileStillSelectsIt",
              {"file=nothere.bin", "com=1"},
              {kPassed, "File not found : nothere.bin", "COM port set to : COM1"},
              "nothere.bin",
              0,
              std::nullopt,
              false},
        TCase{"LastFileWinsEvenWhenRefused",
              {"file=x.bin", "file=gone.bin"},
              {kPassed, "File set to : x.bin", "File not found : gone.bin"},
              "gone.bin",
              std::nullopt,
              std::nullopt,
              false},
        TCase{"ControlCharactersTrimmedFromKeyAndValue",
              {" \tFile \x01= x.bin\x1f ", "baud=\t115200 "},
              {kPassed, "File set to : x.bin", "Baud set to : 115200", kExecuting},
              "x.bin",
              std::nullopt,
              6,
              true},
        TCase{"ValueMayHoldEquals",
              {"file=a=b.bin", "com=16"},
              {kPassed, "File set to : a=b.bin", "COM port set to : COM16", kExecuting},
              "a=b.bin",
              15,
              std::nullopt,
              true},
        TCase{"EmptyKey",
              {"=x"},
              {kPassed, "Unsupported Parameter : "},
              std::nullopt,
              std::nullopt,
              std::nullopt,
              false}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

struct TTimeoutCase {
  const char* Name;
  const char* Value;
  std::optional<int> Seconds;  // nothing: refused
};

void PrintTo(const TTimeoutCase& c, std::ostream* out) { *out << c.Name; }

class TimeoutParameter : public ::testing::TestWithParam<TTimeoutCase> {};

TEST_P(TimeoutParameter, TakesOnlyAPositiveWholeNumberOfSeconds) {
  const TTimeoutCase& c = GetParam();
  const TCommandLine reader(TfrmLoader::PortItems(), TfrmLoader::BaudItems(),
                            [](const QString& path) { return kExisting.contains(path); });
  const QString value = QString::fromLatin1(c.Value);

  // The file and the port alone would complete the line, so Complete and Failed here turn on the
  // time limit only.
  const TCommandLineResult result = reader.Parse({"file=x.bin", "com=1", "timeout=" + value});

  EXPECT_EQ(result.TimeoutSeconds, c.Seconds);
  // The four lines are kPassed, file, port and the time-limit line at index 3; an accepted limit
  // adds kExecuting as the fifth.
  ASSERT_EQ(result.LogLines.size(), c.Seconds ? 5 : 4);
  EXPECT_EQ(result.LogLines[3], (c.Seconds ? "Timeout set to : " : "Timeout not valid : ") + value);
  // A refused time limit is a refused parameter: nothing starts by itself.
  EXPECT_EQ(result.Complete, c.Seconds.has_value());
  EXPECT_EQ(result.Failed, !c.Seconds.has_value());
}

// The longest limit matches a count of milliseconds in a 32-bit int: 2147483 s is 2147483000 ms,
// under 2147483647, while 2147484 s is 2147484000 ms, over it. Signs, fractions, units, zero and
// empty text are all refused.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeoutParameter,
    ::testing::Values(TTimeoutCase{"Seconds", "30", 30}, TTimeoutCase{"One", "1", 1},
                      TTimeoutCase{"Longest", "2147483", 2147483},
                      TTimeoutCase{"TooLongForATimer", "2147484", std::nullopt},
                      TTimeoutCase{"Huge", "99999999999999999999", std::nullopt},
                      TTimeoutCase{"Zero", "0", std::nullopt}, TTimeoutCase{"Negative", "-5", std::nullopt},
                      TTimeoutCase{"Signed", "+30", std::nullopt}, TTimeoutCase{"Fraction", "2.5", std::nullopt},
                      TTimeoutCase{"Unit", "30s", std::nullopt}, TTimeoutCase{"Empty", "", std::nullopt},
                      TTimeoutCase{"Word", "soon", std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app
