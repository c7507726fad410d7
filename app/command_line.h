#pragma once
// Reads the parameters a development tool passes: file=, com=, baud= and timeout=. The result says
// what to select and what to log; the window applies it.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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

  // Strips characters of code 0 to 32 from both ends.
  static QString TrimControls(const QString& text);
  // Lowers A to Z only; every other character stays as it is.
  static QString LowerAscii(QString text);

 private:
  static std::optional<int> FindItem(const QStringList& items, const QString& text);

  QStringList m_portItems;
  QStringList m_baudItems;
  TFileExists m_fileExists;
};

}  // namespace chipfeed::app
