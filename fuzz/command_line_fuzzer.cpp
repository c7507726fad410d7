// Fuzz target: the program's command line.
//
// The input is split at zero bytes into arguments, as the kernel hands them over, and each
// argument becomes a parameter the way the program's entry point converts it. The parser must
// take any of them, log one line for each, and only ever select what the menus offer.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/command_line.h"
#include "app/main_window.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace chipfeed::app;
using chipfeed::fuzz::Require;

constexpr char kArgumentEnd = '\0';
// The log frames the parameters with an opening line, and a closing line when complete.
constexpr qsizetype kOpeningLines = 1;
constexpr qsizetype kClosingLines = 1;
constexpr qsizetype kParametersForUnattendedStart = 2;

QStringList SplitArguments(std::string_view bytes) {
  QStringList parameters;
  if (bytes.empty()) return parameters;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find(kArgumentEnd, start);
    const std::string_view argument = bytes.substr(start, end - start);
    parameters << QString::fromLocal8Bit(argument.data(), static_cast<qsizetype>(argument.size()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parameters;
}

// Decided by the name alone, so that a run never depends on the files of the machine.
bool PretendFileExists(const QString& path) { return path.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QStringList portItems = TfrmLoader::PortItems();
  static const QStringList baudItems = TfrmLoader::BaudItems();
  static const TCommandLine commandLine(portItems, baudItems, PretendFileExists);

  const QStringList parameters = SplitArguments(std::string_view(reinterpret_cast<const char*>(data), size));
  const TCommandLineResult result = commandLine.Parse(parameters);

  if (parameters.isEmpty()) {
    Require(result.LogLines.isEmpty() && !result.Complete, "no parameters leave nothing to log or start");
    return 0;
  }
  Require(result.LogLines.size() == kOpeningLines + parameters.size() + (result.Complete ? kClosingLines : 0),
          "every parameter is logged with one line");
  Require(!result.Complete || (!result.Failed && parameters.size() >= kParametersForUnattendedStart),
          "only a complete command line starts");
  Require(!result.PortIndex || (*result.PortIndex >= 0 && *result.PortIndex < portItems.size()),
          "the port chosen is one the menu offers");
  Require(!result.BaudIndex || (*result.BaudIndex >= 0 && *result.BaudIndex < baudItems.size()),
          "the speed chosen is one the menu offers");
  return 0;
}
