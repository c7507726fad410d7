#include "app/loader_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "app/port_map.h"
#include "app/settings/settings_values.h"
#include "app/settings_location.h"

namespace chipfeed::app {

namespace {

// What the settings assume when there is no screen to ask (the usual desktop value).
constexpr int kDefaultPixelsPerInch = 96;
// Where the placement keeps the minimized and maximized positions; the window systems here
// have none, so these say "not set", as a file written without them would.
constexpr TFourNumbers kNoMinMaxPositions{-1, -1, -1, -1};
constexpr int kPlacementFlags = 0;

// The primary screen decides the placement's resolution suffix and pixels per inch.
struct TScreenMetrics {
  int Width = 0;
  int Height = 0;
  int PixelsPerInch = kDefaultPixelsPerInch;
};

TScreenMetrics PrimaryScreenMetrics() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return {screen->size().width(), screen->size().height(), qRound(screen->logicalDotsPerInch())};
}

// The settings file holds paths as the bytes the file system uses.
std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString PathFromBytes(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

TRect RectOf(const QRect& r) { return TRect{r.left(), r.top(), r.width(), r.height()}; }

}  // namespace

std::filesystem::path TLoaderSettings::PathOf(const QString& settingsFile) {
  if (!settingsFile.isEmpty()) return std::filesystem::path(PathBytes(settingsFile));
  const std::filesystem::path executableFolder(PathBytes(QCoreApplication::applicationDirPath()));
  return SettingsFolder(executableFolder) / std::string(kSettingsFileName);
}

QString TLoaderSettings::Load(const QString& settingsFile) {
  m_path = PathOf(settingsFile);
  m_inConfigFolder = settingsFile.isEmpty() &&
                     m_path.parent_path() != std::filesystem::path(PathBytes(QCoreApplication::applicationDirPath()));
  const TLoadResult loaded = m_settings.Load(m_path);
  return QString::fromLocal8Bit(loaded.Message);
}

TWindowValues TLoaderSettings::StoredValues(int portCount, int baudCount) const {
  const TScreenMetrics screen = PrimaryScreenMetrics();
  const TStoredSettings stored = m_settings.ReadStored(screen.Width, screen.Height);
  TWindowValues values;
  // The file cannot know how long the lists are: an index they cannot show leaves them
  // without a selection.
  if (stored.cboCOM_ItemIndex) values.PortIndex = ListIndexOrNone(*stored.cboCOM_ItemIndex, portCount);
  if (stored.cboBaud_ItemIndex) values.BaudIndex = ListIndexOrNone(*stored.cboBaud_ItemIndex, baudCount);
  if (stored.dlgOpen_InitialDir) values.InitialDir = PathFromBytes(*stored.dlgOpen_InitialDir);
  if (stored.dlgOpen_FileName) values.FileName = PathFromBytes(*stored.dlgOpen_FileName);
  values.ProgressWindow = stored.mnuProgress_Down;
  return values;
}

std::optional<TWindowPlacement> TLoaderSettings::StoredPlacement() const {
  const TScreenMetrics screen = PrimaryScreenMetrics();
  const TStoredSettings stored = m_settings.ReadStored(screen.Width, screen.Height);
  // A placement taken at another pixel density would put the window somewhere else.
  if (!PlacementApplies(stored, screen.PixelsPerInch)) return std::nullopt;

  TWindowPlacement placement;
  placement.State = WindowStateFromShowCmd(stored.ShowCmd);
  const std::optional<TRect> rect = NormalRect(stored);
  if (rect && rect->Height > 0) {
    // A window left on a monitor that is gone comes back onto the primary screen.
    std::vector<TRect> screens;
    for (const QScreen* each : QGuiApplication::screens()) screens.push_back(RectOf(each->geometry()));
    const QScreen* primary = QGuiApplication::primaryScreen();
    const TRect placed = primary ? PlaceOnScreens(*rect, screens, RectOf(primary->availableGeometry())) : *rect;
    placement.Normal = QRect(placed.Left, placed.Top, placed.Width, placed.Height);
  }
  return placement;
}

void TLoaderSettings::Save(const TWindowValues& values, const QRect& normal, TWindowState state) {
  m_saved = true;
  const TScreenMetrics screen = PrimaryScreenMetrics();
  TStoredSettings stored;
  stored.ShowCmd = ShowCmdFromWindowState(state);
  stored.Flags = kPlacementFlags;
  stored.PixelsPerInch = screen.PixelsPerInch;
  stored.MinMaxPos = kNoMinMaxPositions;
  stored.NormPos =
      TFourNumbers{normal.left(), normal.top(), normal.left() + normal.width(), normal.top() + normal.height()};
  stored.cboCOM_ItemIndex = values.PortIndex;
  stored.cboBaud_ItemIndex = values.BaudIndex;
  if (values.InitialDir) stored.dlgOpen_InitialDir = PathBytes(*values.InitialDir);
  if (values.FileName) stored.dlgOpen_FileName = PathBytes(*values.FileName);
  stored.mnuProgress_Down = values.ProgressWindow;
  // A read-only file takes nothing; the document knows that by itself.
  m_settings.SaveStored(stored, screen.Width, screen.Height);
}

void TLoaderSettings::Write() {
  if (m_written) return;
  m_written = true;
  // The folder under ~/.config is made on the first save.
  MakeSettingsFolder(m_path.parent_path());
  m_settings.Write(m_path);
}

QString TLoaderSettings::StorePortMapping(int comNumber, const std::string& devicePath) {
  const QString portName = QStringLiteral("COM%1").arg(comNumber);
  const QString fileName = QString::fromLocal8Bit(m_path.string());
  if (m_settings.IsReadOnly()) {
    return QStringLiteral("The settings file \"%1\" is read-only, so %2 keeps its device.").arg(fileName, portName);
  }
  m_settings.WriteString(kPortsSection, portName.toStdString(), devicePath);
  MakeSettingsFolder(m_path.parent_path());
  switch (m_settings.Write(m_path)) {
    case TWriteStatus::Written: return {};
    case TWriteStatus::ReadOnly:
      // Made read-only (or replaced by something else) since the start: the document keeps
      // the mapping, the file is left alone.
      return QStringLiteral(
                 "The settings file \"%1\" can no longer be written; %2 uses its new device until the "
                 "program ends.")
          .arg(fileName, portName);
    case TWriteStatus::Failed: break;
  }
  return QStringLiteral(
             "The settings file \"%1\" could not be written; %2 uses its new device, and the program "
             "tries again when it ends.")
      .arg(fileName, portName);
}

}  // namespace chipfeed::app
