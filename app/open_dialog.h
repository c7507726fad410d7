#pragma once
// The open-file dialog's settings and its result, kept by the main window between runs of
// the dialog. `FileName` is the program's selected file (full path; empty means none).

#include <QString>
#include <QStringList>

namespace chipfeed::app {

// One entry of the dialog's type list: what the user reads and the pattern it applies.
struct TFileFilter {
  QString Description;
  QString Pattern;
};

struct TOpenDialog {
  QString Title = QStringLiteral("Select File");
  QList<TFileFilter> Filters = {
      {QStringLiteral("*.BIN"), QStringLiteral("*.BIN")},
      {QStringLiteral("*.EEP"), QStringLiteral("*.EEP")},
  };
  int FilterIndex = 0;
  // Added to a typed name that has no extension.
  QString DefaultExt = QStringLiteral("BIN");
  QString InitialDir;
  QString FileName;
};

}  // namespace chipfeed::app
