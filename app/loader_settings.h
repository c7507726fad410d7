#pragma once
// The main window's round trip through the settings file: read once at creation, the values
// and the placement handed to the window, the window's state stored when it closes, and the
// file written once at the end. It knows the screens but no widget of the window.

#include <QRect>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "app/settings/settings_file.h"
#include "app/settings/stored_placement.h"
#include "app/settings/stored_settings.h"

namespace chipfeed::app {

// What the window shows that the settings file keeps, in the window's own terms.
struct TWindowValues {
  std::optional<int> PortIndex;  // -1: no item selected
  std::optional<int> BaudIndex;
  std::optional<QString> InitialDir;
  std::optional<QString> FileName;
  std::optional<bool> ProgressWindow;
};

// Where the window goes at its first show.
struct TWindowPlacement {
  std::optional<QRect> Normal;  // the restored rectangle, on a screen that is there
  TWindowState State = TWindowState::Normal;
};

class TLoaderSettings {
 public:
  // Reads `settingsFile` (empty: chipfeed.xml in the settings folder, see SettingsFolder). A file that
  // cannot be used leaves the designed values; the text returned (empty: nothing to say)
  // tells the user why, once.
  QString Load(const QString& settingsFile);
  // The file Load reads for `settingsFile`, as the file system names it.
  static std::filesystem::path PathOf(const QString& settingsFile);

  const TSettingsFile& File() const { return m_settings; }
  const std::filesystem::path& Path() const { return m_path; }
  // True for the default file kept under ~/.config because the executable's folder is not
  // writable.
  bool InConfigFolder() const { return m_inConfigFolder; }

  // The values the file holds, list indexes already checked against the lists' lengths.
  TWindowValues StoredValues(int portCount, int baudCount) const;
  // The stored placement, when it was taken at this screen's pixel density.
  std::optional<TWindowPlacement> StoredPlacement() const;

  // Takes the window's state; the file is written later, by Write.
  void Save(const TWindowValues& values, const QRect& normal, TWindowState state);
  bool Saved() const { return m_saved; }
  // Writes the file the first time it is called; a file that cannot be written costs this
  // run's values and nothing else.
  void Write();

  // Maps COM`comNumber` to `devicePath` in the Ports section and writes the file at once, the
  // rest of the document as it was read; the write at the end writes it again. The text
  // returned tells the user what went wrong (empty: stored). A read-only file takes nothing;
  // a file that cannot be written keeps the mapping in the document for this run.
  QString StorePortMapping(int comNumber, const std::string& devicePath);

 private:
  TSettingsFile m_settings;
  std::filesystem::path m_path;
  bool m_inConfigFolder = false;
  bool m_saved = false;
  bool m_written = false;
};

}  // namespace chipfeed::app
