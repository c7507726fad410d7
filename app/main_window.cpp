#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidgetAction>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/about/about_info.h"
#include "app/about/about_window.h"
#include "app/command_line.h"
#include "app/dialog_file_chooser.h"
#include "app/dialog_message_sink.h"
#include "app/file_names.h"
#include "app/map_ports_dialog.h"
#include "app/pictures.h"
#include "app/port_overview.h"
#include "app/settings/stored_placement.h"
#include "port/com_port.h"

namespace chipfeed::app {

namespace {

constexpr auto kCaption = "Chipfeed";
constexpr auto kFontName = "MS Sans Serif";
constexpr int kFontPoints = 8;
constexpr int kMenuBarHeight = 25;
constexpr int kStatusBarHeight = 29;
constexpr int kFileNamePanelWidth = 150;
constexpr int kCancelPanelWidth = 100;
constexpr int kComboWidth = 100;
constexpr int kInitialProgressMaximum = 100;

constexpr auto kUnknownFailure = "An unexpected failure ended the command.";
constexpr auto kRefusedUnattended =
    "A parameter was refused, so no upload starts, and nobody can use the window here: the program ends.";

const char* const kUsageText[] = {
    "Command line parameters sample:",
    "file=\"C:\\DATA\\EXPERIMEN7.BIN\"  COM=1 BAUD=38400",
    "That will use COM1 and BAUD rate of 38400",
    "",
    "Steps to Upload",
    "",
    "1 - Check Options, baudrate is default 38400",
    "2 - Make sure the selected COM-port is the right one",
    "3 - Select a file to upload",
    "4 - Choose Upload",
    "",
};

// Gives a menu item its hint, which is its caption.
QAction* AddCommand(QMenu* menu, const QString& caption, const char* objectName, const QPixmap& picture = {}) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QLatin1String(objectName));
  action->setToolTip(caption);
  if (!picture.isNull()) action->setIcon(QIcon(picture));
  return action;
}

// A caption and a drop-down list shown as one item of a menu.
QComboBox* AddComboItem(QMenu* menu, const QString& caption, const char* objectName, const QStringList& items,
                        int selected) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(new QLabel(caption, holder));
  auto* combo = new QComboBox(holder);
  combo->setObjectName(QLatin1String(objectName));
  combo->setFixedWidth(kComboWidth);
  combo->setEditable(false);
  combo->addItems(items);
  combo->setCurrentIndex(selected);
  combo->setToolTip(caption);
  layout->addWidget(combo);

  auto* action = new QWidgetAction(menu);
  action->setText(caption);
  action->setToolTip(caption);
  action->setDefaultWidget(holder);
  menu->addAction(action);
  return combo;
}

QStringList QtTexts(const std::vector<std::string>& texts) {
  QStringList result;
  for (const std::string& text : texts) result << QString::fromStdString(text);
  return result;
}

TWindowState StateOf(const QWidget& window) {
  if (window.isMinimized()) return TWindowState::Minimized;
  if (window.isMaximized()) return TWindowState::Maximized;
  return TWindowState::Normal;
}

}  // namespace

// The upload's view of the window: Qt's strings are UTF-8 on the upload's side, which is also
// how Qt names files on this system.
class TWindowUploadView : public upload::TUploadView {
 public:
  explicit TWindowUploadView(TfrmLoader& window) : m_window(window) {}

  std::string SelectedFile() const override { return m_window.SelectedFile().toStdString(); }
  void SetSelectedFile(const std::string& path) override { m_window.SetSelectedFile(QString::fromStdString(path)); }
  void SelectFile() override { m_window.SelectFile(); }
  int SelectedPortIndex() const override { return m_window.SelectedPortIndex(); }
  std::string SelectedBaudText() const override { return m_window.SelectedBaudText().toStdString(); }
  void SetCancelVisible(bool visible) override { m_window.SetCancelVisible(visible); }
  void SetProgressVisible(bool visible) override { m_window.SetProgressVisible(visible); }
  void SetProgressMaximum(int maximum) override { m_window.SetProgressMaximum(maximum); }
  void SetProgressPosition(long position) override { m_window.SetProgressPosition(position); }
  void UploadStateChanged(TUploadState state) override { m_window.UploadStateChanged(state); }
  void CloseWindow() override { m_window.CloseWindow(); }
  void CloseWindowLater() override { m_window.CloseWindowLater(); }

 private:
  TfrmLoader& m_window;
};

class TWindowUploadMessages : public upload::TUploadMessages {
 public:
  explicit TWindowUploadMessages(TfrmLoader& window) : m_window(window) {}

  void ShowMessage(const std::string& text) override { m_window.m_messages->ShowMessage(QString::fromStdString(text)); }
  bool Unanswerable() const override { return TDialogMessageSink::Unanswerable(); }

 private:
  TfrmLoader& m_window;
};

TfrmLoader::TfrmLoader(TLoaderSetup setup, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QLatin1String(kCaption));
  setWindowIcon(ProgramIcon());
  setFont(QFont(QLatin1String(kFontName), kFontPoints));

  BuildMenus();
  BuildLog();
  BuildStatusBar();
  resize(kClientWidth, kClientHeight);
  move(kLeft, kTop);

  m_messages = setup.Messages
                   ? std::move(setup.Messages)
                   : std::make_unique<TDialogMessageSink>(this, [this](const QString& text) { AddLogLine(text); });
  m_fileChooser = setup.FileChooser ? std::move(setup.FileChooser) : std::make_unique<TDialogFileChooser>(this);
  m_portLister = setup.PortLister ? std::move(setup.PortLister) : port::TPortLister(port::ListSerialPorts);

  // A child of the window, so it can be found by its name like the window's other parts;
  // as a member it is destroyed before the window and leaves it on the way.
  m_timer1.setParent(this);
  m_timer1.setObjectName(QStringLiteral("Timer1"));
  m_timer1.setInterval(kStartDelay);
  connect(&m_timer1, &QTimer::timeout, this, &TfrmLoader::Timer1Timer);

  LoadSettings(setup.SettingsFile);
  CreateUpload(setup.PortFactory);
  ShowPortTips();
  FormCreate(setup.Parameters);
  m_frmAbout = new TfrmAbout(this);
}

TfrmLoader::~TfrmLoader() {
  // Closing the port first lets a transfer that still runs end through its own cancel,
  // whose reports still reach the upload through the window's handlers.
  try {
    if (cm().Open()) cm().SetOpen(false);
  } catch (...) {
  }
  m_upload.reset();
  // A window that is destroyed without being closed (the program was told to quit) still
  // keeps what the user set.
  try {
    if (!m_settings.Saved()) SaveSettings();
    // There is nobody left to tell if the file cannot be written.
    m_settings.Write();
  } catch (...) {
  }
}

void TfrmLoader::CreateUpload(const TPortFactory& factory) {
  ApplyPortMap();
  std::unique_ptr<port::TCustomComPort> port = factory ? factory(m_resolver) : nullptr;
  if (!port) throw std::logic_error("The main window was given no serial port.");
  m_uploadView = std::make_unique<TWindowUploadView>(*this);
  m_uploadMessages = std::make_unique<TWindowUploadMessages>(*this);
  m_upload = std::make_unique<TUploadCommand>(
      *m_uploadView, [this](const std::string& line) { AddLogLine(QString::fromStdString(line)); }, *m_uploadMessages,
      std::move(port), m_resolver, m_loop);

  m_protocolStatus1 = std::make_unique<protocol::TProtocolStatus>(this);
  protocol::TProtocol& p = Protocol1();
  p.SetStatusDisplay(m_protocolStatus1.get());
  p.OnProtocolNextFile = [this](protocol::TProtocol& cp, protocol::TPassString& fname) {
    Protocol1ProtocolNextFile(cp, fname);
  };
  p.OnProtocolStatus = [this](protocol::TProtocol& cp, std::uint16_t options) { Protocol1ProtocolStatus(cp, options); };
  p.OnProtocolError = [this](protocol::TProtocol& cp, int code) { Protocol1ProtocolError(cp, code); };
  p.OnProtocolFinish = [this](protocol::TProtocol& cp, int code) { Protocol1ProtocolFinish(cp, code); };
}

QStringList TfrmLoader::PortItems() { return QtTexts(upload::PortItemTexts()); }

QStringList TfrmLoader::BaudItems() { return QtTexts(upload::BaudItemTexts()); }

void TfrmLoader::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setFixedHeight(kMenuBarHeight);

  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  file->setToolTipsVisible(true);
  m_mnuUpload = AddCommand(file, QStringLiteral("Upload"), "mnuUpload", UploadPicture());
  m_mnuSelFile = AddCommand(file, QStringLiteral("Select File"), "mnuSelFile", SelectFilePicture());
  file->addSeparator();
  m_mnuExit = AddCommand(file, QStringLiteral("Exit"), "mnuExit");

  QMenu* options = bar->addMenu(QStringLiteral("Options"));
  options->setObjectName(QStringLiteral("mnuOptions"));
  options->setToolTipsVisible(true);
  m_cboCOM = AddComboItem(options, QStringLiteral("Port"), "cboCOM", PortItems(), kDefaultPortIndex);
  m_mnuMapPorts = AddCommand(options, QStringLiteral("Map Ports..."), "mnuMapPorts");
  m_cboBaud = AddComboItem(options, QStringLiteral("Baud"), "cboBaud", BaudItems(), kDefaultBaudIndex);
  m_mnuProgress = AddCommand(options, QStringLiteral("Progress Window"), "mnuProgress");
  m_mnuProgress->setCheckable(true);
  m_mnuProgress->setChecked(false);

  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  help->setToolTipsVisible(true);
  m_mnuAbout = AddCommand(help, QStringLiteral("About"), "mnuAbout", AboutPicture());

  connect(m_mnuUpload, &QAction::triggered, this, &TfrmLoader::mnuUploadClick);
  connect(m_mnuSelFile, &QAction::triggered, this, &TfrmLoader::mnuSelFileClick);
  connect(m_mnuExit, &QAction::triggered, this, &TfrmLoader::mnuExitClick);
  connect(m_mnuProgress, &QAction::triggered, this, &TfrmLoader::mnuProgressClick);
  connect(m_mnuMapPorts, &QAction::triggered, this, &TfrmLoader::mnuMapPortsClick);

  // A device plugged in since the last look shows up the next time the menu opens. While an
  // upload runs the list stays as it was: looking opens the system's UART devices.
  connect(options, &QMenu::aboutToShow, this, [this] { ShowPortTips(); });
  connect(options, &QMenu::aboutToHide, this, [this] { m_sbar->clearMessage(); });
  // The list's pop-up is a window of its own, whose items' status tips would stop there; the
  // highlighted item's tip is put into the status bar instead.
  connect(m_cboCOM, &QComboBox::highlighted, this,
          [this](int index) { m_sbar->showMessage(m_cboCOM->itemData(index, Qt::StatusTipRole).toString()); });
  connect(m_mnuAbout, &QAction::triggered, this, &TfrmLoader::mnuAboutClick);
}

void TfrmLoader::BuildLog() {
  m_mLog = new QPlainTextEdit(this);
  m_mLog->setObjectName(QStringLiteral("mLog"));
  m_mLog->setReadOnly(true);
  m_mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Lines are only ever appended; an undo history would only grow.
  m_mLog->setUndoRedoEnabled(false);
  setCentralWidget(m_mLog);
}

void TfrmLoader::BuildStatusBar() {
  m_sbar = statusBar();
  m_sbar->setObjectName(QStringLiteral("sbar"));
  m_sbar->setFixedHeight(kStatusBarHeight);

  m_fileNamePanel = new QLabel(m_sbar);
  m_fileNamePanel->setObjectName(QStringLiteral("FileNamePanel"));
  m_fileNamePanel->setFixedWidth(kFileNamePanelWidth);
  m_sbar->addWidget(m_fileNamePanel);

  // The panel keeps its width while the button in it is hidden.
  auto* cancelPanel = new QWidget(m_sbar);
  cancelPanel->setFixedWidth(kCancelPanelWidth);
  auto* cancelLayout = new QHBoxLayout(cancelPanel);
  cancelLayout->setContentsMargins(0, 0, 0, 0);
  m_cmdCancel = new QPushButton(QStringLiteral("&Cancel"), cancelPanel);
  m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  m_cmdCancel->setToolTip(QStringLiteral("Cancel upload"));
  m_cmdCancel->hide();
  cancelLayout->addWidget(m_cmdCancel);
  m_sbar->addWidget(cancelPanel);
  connect(m_cmdCancel, &QPushButton::clicked, this, &TfrmLoader::cmdCancelClick);

  m_progress = new QProgressBar(m_sbar);
  m_progress->setObjectName(QStringLiteral("progress"));
  m_progress->setRange(0, kInitialProgressMaximum);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_sbar->addWidget(m_progress, 1);
}

void TfrmLoader::FormCreate(const QStringList& parameters) {
  // The document was read a moment ago, when the window's parts were made; reading the file
  // again here would only give the same document, so it is read once.
  ApplyStoredValues();

  // A logo beside the settings file (under ~/.config for an installed program) comes first.
  m_logoPath = FindLogo(QString::fromLocal8Bit(m_settings.Path().parent_path().string()));
  if (m_logoPath.isEmpty()) m_logoPath = FindLogo(QCoreApplication::applicationDirPath());
  for (const char* line : kUsageText) AddLogLine(QString::fromLatin1(line));

  const TCommandLine commandLine(PortItems(), BaudItems());
  const TCommandLineResult result = commandLine.Parse(parameters);
  if (result.FileName) m_dlgOpen.FileName = *result.FileName;
  if (result.PortIndex) m_cboCOM->setCurrentIndex(*result.PortIndex);
  if (result.BaudIndex) m_cboBaud->setCurrentIndex(*result.BaudIndex);
  if (result.TimeoutSeconds) m_upload->SetTimeLimit(std::chrono::seconds{*result.TimeoutSeconds});
  for (const QString& line : result.LogLines) AddLogLine(line);
  m_parametersRefused = result.Failed;
  if (result.Complete) {
    SetCommandPrm(true);
    // The timer's tick must not come before the window is up, so it starts at the show.
    m_startWhenShown = true;
  }
}

void TfrmLoader::LoadSettings(const QString& settingsFile) {
  const QString message = m_settings.Load(settingsFile);
  if (m_settings.InConfigFolder()) {
    AddLogLine(QStringLiteral("Settings file : ") + QString::fromLocal8Bit(m_settings.Path().string()));
  }
  if (!message.isEmpty()) AddLogLine(message);
}

void TfrmLoader::ApplyStoredValues() {
  const TWindowValues stored = m_settings.StoredValues(m_cboCOM->count(), m_cboBaud->count());
  if (stored.PortIndex) m_cboCOM->setCurrentIndex(*stored.PortIndex);
  if (stored.BaudIndex) m_cboBaud->setCurrentIndex(*stored.BaudIndex);
  if (stored.InitialDir) m_dlgOpen.InitialDir = *stored.InitialDir;
  if (stored.FileName) m_dlgOpen.FileName = *stored.FileName;
  if (stored.ProgressWindow) m_mnuProgress->setChecked(*stored.ProgressWindow);
}

void TfrmLoader::ApplyStoredPlacement() {
  const std::optional<TWindowPlacement> placement = m_settings.StoredPlacement();
  if (!placement) return;
  if (placement->Normal) {
    move(placement->Normal->topLeft());
    resize(placement->Normal->size());
    m_normalPlacement = *placement->Normal;
  }
  switch (placement->State) {
    case TWindowState::Maximized: setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); break;
    case TWindowState::Minimized: setWindowState(windowState() | Qt::WindowMinimized); break;
    case TWindowState::Normal: break;
  }
}

void TfrmLoader::SaveSettings() {
  TWindowValues values;
  values.PortIndex = m_cboCOM->currentIndex();
  values.BaudIndex = m_cboBaud->currentIndex();
  values.InitialDir = m_dlgOpen.InitialDir;
  values.FileName = m_dlgOpen.FileName;
  values.ProgressWindow = m_mnuProgress->isChecked();
  m_settings.Save(values, m_normalPlacement, StateOf(*this));
}

void TfrmLoader::ApplyPortMap() {
  m_portMap.Load(m_settings.File());
  m_resolver = port::TPortResolver();
  m_portMap.Fill(m_resolver);
  // The upload reads the window's resolver; a system port keeps a copy of its own, used at
  // its next open. Ports of other kinds resolve nothing.
  if (m_upload) {
    if (auto* comPort = dynamic_cast<port::TComPort*>(&cm())) comPort->SetResolver(m_resolver);
  }
}

void TfrmLoader::ShowPortTips() {
  // Devices are listed only when the user asks (Map Ports): listing opens built-in serial
  // ports, and an open raises DTR, which resets a board wired to it. Presence between
  // listings is whether the device file is there.
  const std::vector<TPortMapping> mappings = DescribePortMappings(m_portMap, m_detectedPorts, m_cboCOM->count());
  for (const TPortMapping& mapping : mappings) {
    // The items' texts stay as they are: the command line and the settings file name ports
    // by them.
    const QString tip = QString::fromLocal8Bit(FormatPortMapping(mapping));
    m_cboCOM->setItemData(mapping.ComNumber - 1, tip, Qt::ToolTipRole);
    m_cboCOM->setItemData(mapping.ComNumber - 1, tip, Qt::StatusTipRole);
  }
}

void TfrmLoader::MapPorts() {
  if (UploadState() != TUploadState::Idle) return;
  m_detectedPorts = m_portLister();
  ShowPortTips();
  TMapPortsDialog dialog(m_detectedPorts, SelectedPortIndex() + 1, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const int index = dialog.DeviceIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= m_detectedPorts.size()) return;

  const int comNumber = dialog.ComNumber();
  const std::string path = MappingPathFor(m_detectedPorts[static_cast<std::size_t>(index)]);
  const QString problem = m_settings.StorePortMapping(comNumber, path);
  ApplyPortMap();
  ShowPortTips();
  if (!problem.isEmpty()) {
    m_messages->ShowError(problem);
    return;
  }
  AddLogLine(QStringLiteral("COM%1 is mapped to %2").arg(comNumber).arg(QString::fromLocal8Bit(path)));
}

void TfrmLoader::RememberNormalPlacement() {
  // Qt's normal geometry is the rectangle inside the frame and, for a window maximized
  // before it was first shown, not even that; the window keeps its own record instead,
  // taken whenever it is seen in its normal state.
  constexpr Qt::WindowStates kNotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
  if (!isVisible() || (windowState() & kNotNormal)) return;
  m_normalPlacement = QRect(pos(), size());
}

void TfrmLoader::setVisible(bool visible) {
  // The stored placement is in place before the window first appears, so it never shows
  // at the designed place first.
  if (visible && !m_placementApplied) {
    m_placementApplied = true;
    ApplyStoredPlacement();
  }
  QMainWindow::setVisible(visible);
}

void TfrmLoader::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  RememberNormalPlacement();
}

void TfrmLoader::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RememberNormalPlacement();
}

void TfrmLoader::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (m_shown) return;
  m_shown = true;
  FormShow();
}

void TfrmLoader::FormShow() {
  if (!m_mnuProgress->isChecked()) Protocol1().SetStatusDisplay(nullptr);
  m_dlgOpen.InitialDir = FolderPart(SelectedFile());
  m_fileNamePanel->setText(NamePart(SelectedFile()));
  AddLogLine(QStringLiteral("Current selected file : ") + SelectedFile());
  if (m_startWhenShown) m_timer1.start();
  // A calling tool whose parameters were refused waits for an upload that never starts; where
  // nobody can use the window either, the program would wait for ever.
  if (m_parametersRefused && !CommandPrm() && TDialogMessageSink::Unanswerable()) {
    AddLogLine(QLatin1String(kRefusedUnattended));
    m_exitStatus = 1;
    CloseWindowLater();
  }
}

void TfrmLoader::closeEvent(QCloseEvent* event) {
  if (UploadState() != TUploadState::Idle) {
    // The upload still runs further down this call stack; it is cancelled, and the window
    // closes once the upload has unwound.
    m_closeWhenIdle = true;
    cmdCancelClick();
    event->ignore();
    return;
  }
  SaveSettings();
  event->accept();
}

void TfrmLoader::AddLogLine(const QString& text) {
  QTextCursor cursor(m_mLog->document());
  cursor.movePosition(QTextCursor::End);
  // An empty document already holds one empty block: the first line goes into it.
  if (m_logHasLines) cursor.insertBlock();
  cursor.insertText(text);
  m_logHasLines = true;
  m_mLog->moveCursor(QTextCursor::End);
  m_mLog->ensureCursorVisible();

  if (m_stdoutListening) {
    const QByteArray out = text.toLocal8Bit() + '\n';
    const std::size_t written = std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    // A reader that went away (a closed pipe, a full disk) must not cost the upload: the
    // log in the window goes on, the copy stops.
    if (written != static_cast<std::size_t>(out.size()) || std::fflush(stdout) != 0) m_stdoutListening = false;
  }

  emit LogLineAdded(text);
}

QStringList TfrmLoader::LogLines() const {
  QStringList lines;
  if (!m_logHasLines) return lines;
  for (QTextBlock block = m_mLog->document()->begin(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

void TfrmLoader::RunCommand(void (TfrmLoader::*command)()) {
  try {
    (this->*command)();
  } catch (const std::exception& failure) {
    m_messages->ShowError(QString::fromLocal8Bit(failure.what()));
  } catch (...) {
    m_messages->ShowError(QLatin1String(kUnknownFailure));
  }
}

void TfrmLoader::mnuUploadClick() { RunCommand(&TfrmLoader::Upload); }

void TfrmLoader::mnuSelFileClick() { RunCommand(&TfrmLoader::SelectFile); }

void TfrmLoader::mnuExitClick() { close(); }

void TfrmLoader::mnuProgressClick() {
  // The action has already flipped its check mark.
  Protocol1().SetStatusDisplay(m_mnuProgress->isChecked() ? m_protocolStatus1.get() : nullptr);
}

void TfrmLoader::mnuMapPortsClick() { RunCommand(&TfrmLoader::MapPorts); }

void TfrmLoader::mnuAboutClick() { m_frmAbout->ShowAbout(m_logoPath); }

void TfrmLoader::cmdCancelClick() { m_upload->Cancel(); }

void TfrmLoader::Timer1Timer() {
  m_timer1.stop();
  mnuUploadClick();
}

void TfrmLoader::SelectFile() {
  if (UploadState() != TUploadState::Idle) return;
  const std::optional<QString> chosen = m_fileChooser->ChooseFile(m_dlgOpen);
  if (!chosen) return;
  m_dlgOpen.FileName = *chosen;
  AddLogLine(*chosen + QStringLiteral(" selected"));
  m_dlgOpen.InitialDir = FolderPart(*chosen);
  m_fileNamePanel->setText(NamePart(*chosen));
}

void TfrmLoader::Upload() { m_upload->Upload(); }

void TfrmLoader::Protocol1ProtocolNextFile(protocol::TProtocol&, protocol::TPassString& fname) {
  m_upload->ProtocolNextFile(fname);
}

void TfrmLoader::Protocol1ProtocolStatus(protocol::TProtocol& cp, std::uint16_t options) {
  m_upload->ProtocolStatus(options, cp.BytesTransferred());
}

void TfrmLoader::Protocol1ProtocolError(protocol::TProtocol&, int errorCode) { m_upload->ProtocolError(errorCode); }

void TfrmLoader::Protocol1ProtocolFinish(protocol::TProtocol&, int errorCode) { m_upload->ProtocolFinish(errorCode); }

// ---- what the upload reads from and moves in the window --------------------------------

void TfrmLoader::SetSelectedFile(const QString& path) { m_dlgOpen.FileName = path; }

int TfrmLoader::SelectedPortIndex() const { return m_cboCOM->currentIndex(); }

QString TfrmLoader::SelectedBaudText() const {
  return m_cboBaud->currentIndex() < 0 ? QString() : m_cboBaud->currentText();
}

void TfrmLoader::SetCancelVisible(bool visible) { m_cmdCancel->setVisible(visible); }

void TfrmLoader::SetProgressVisible(bool visible) { m_progress->setVisible(visible); }

void TfrmLoader::SetProgressMaximum(int maximum) { m_progress->setMaximum(maximum); }

void TfrmLoader::SetProgressPosition(long position) {
  m_progress->setValue(static_cast<int>(std::clamp<long>(position, 0, m_progress->maximum())));
}

void TfrmLoader::UploadStateChanged(TUploadState state) {
  const bool idle = state == TUploadState::Idle;
  m_mnuUpload->setEnabled(idle);
  m_mnuSelFile->setEnabled(idle);
  m_mnuMapPorts->setEnabled(idle);
  if (idle && m_closeWhenIdle) {
    m_closeWhenIdle = false;
    CloseWindowLater();
  }
}

void TfrmLoader::CloseWindow() { close(); }

void TfrmLoader::CloseWindowLater() { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); }

}  // namespace chipfeed::app
