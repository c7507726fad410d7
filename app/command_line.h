#pragma once
// The window's side of the parameters a development tool passes (file=, com=, baud= and
// timeout=): the reader the command-line program uses too, in Qt's strings. The result says
// what to select and what to log; the window applies it.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "upload/parameter_reader.h"

namespace chipfeed::app {

struct TCommandLineResult {
  // One line per parameter in order, framed by the opening and (when complete) closing line.
  QStringList LogLines;
  // Selections to apply; the last accepted parameter of a key wins. A file parameter sets
  // the file even when no such file exists.
  std::optional<QString> FileName;
  std::optional<int> PortIndex;
  std::optional<int> BaudIndex;
  // The time the whole upload may take, in seconds.
  std::optional<int> TimeoutSeconds;
  // A file, baud, com or timeout parameter was refused.
  bool Failed = false;
  // At least two parameters and none failed: the upload starts by itself.
  bool Complete = false;
};

class TCommandLine {
 public:
  using TFileExists = std::function<bool(const QString& path)>;

  // `portItems` and `baudItems` are the texts of the Options menu's lists, in order.
  TCommandLine(QStringList portItems, QStringList baudItems, TFileExists fileExists = {});

  // `parameters` are the program's arguments after its own path, as the shell split them.
  TCommandLineResult Parse(const QStringList& parameters) const;

 private:
  upload::TParameterReader m_reader;
};

}  // namespace chipfeed::app
