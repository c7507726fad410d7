#pragma once
// The program's only window: menu bar, log, status bar, and the Upload command that resets
// the target and offers the loader's handshake before the transfer takes the port over.

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/file_chooser.h"
#include "app/loader_settings.h"
#include "app/message_sink.h"
#include "app/open_dialog.h"
#include "app/port_map.h"
#include "app/qt_event_loop.h"
#include "port/custom_com_port.h"
#include "port/port_list.h"
#include "port/port_resolver.h"
#include "protocol/protocol.h"
#include "protocol/status/protocol_status.h"
#include "upload/parameter_reader.h"
#include "upload/upload_command.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace chipfeed::app {

class TfrmAbout;
class TWindowUploadView;
class TWindowUploadMessages;

using upload::TUploadCommand;
using upload::TUploadState;

// Creates the serial port once the user's port-to-device mapping is known.
using TPortFactory = std::function<std::unique_ptr<port::TCustomComPort>(const port::TPortResolver& resolver)>;

// What the window is given when it is created.
struct TLoaderSetup {
  TPortFactory PortFactory;
  // The program's arguments after its own path, as the shell passed them.
  QStringList Parameters;
  // The settings file; empty means chipfeed.xml in the executable's folder. It is read while
  // the window is created and written when the window is destroyed.
  QString SettingsFile;
  // Empty: message boxes (or the log where no one can answer them).
  std::unique_ptr<TMessageSink> Messages;
  // Empty: the file dialog.
  std::unique_ptr<TFileChooser> FileChooser;
  // The serial devices the Port list's tips and Map Ports show; empty: the system's.
  port::TPortLister PortLister;
};

class TfrmLoader : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(bool CommandPrm READ CommandPrm WRITE SetCommandPrm)

 public:
  static constexpr int kClientWidth = 484;
  static constexpr int kClientHeight = 236;
  static constexpr int kLeft = 397;
  static constexpr int kTop = 263;
  static constexpr int kDefaultPortIndex = upload::kDefaultPortIndex;
  static constexpr int kDefaultBaudIndex = upload::kDefaultBaudIndex;
  static constexpr std::chrono::milliseconds kStartDelay{1000};
  static constexpr std::chrono::milliseconds kResetPulse = TUploadCommand::kResetPulse;
  static constexpr std::chrono::milliseconds kHandshakePause = TUploadCommand::kHandshakePause;

  explicit TfrmLoader(TLoaderSetup setup, QWidget* parent = nullptr);
  // Stores the window's values if closing did not, then writes the settings file.
  ~TfrmLoader() override;

  // The texts of the Port and Baud lists, in menu order.
  static QStringList PortItems();
  static QStringList BaudItems();

  // Appends one line to the log (an empty text gives an empty line), scrolls it into view
  // and copies it to standard output so that a calling tool can follow the program.
  void AddLogLine(const QString& text);
  QStringList LogLines() const;

  // True after a complete command line; the window then closes when a transfer finishes.
  bool CommandPrm() const { return m_upload->Unattended(); }
  void SetCommandPrm(bool value) { m_upload->SetUnattended(value); }

  // The open-file dialog's state; its FileName is the selected file.
  TOpenDialog& dlgOpen() { return m_dlgOpen; }
  const TOpenDialog& dlgOpen() const { return m_dlgOpen; }
  QString SelectedFile() const { return m_dlgOpen.FileName; }

  port::TCustomComPort& cm() { return m_upload->Port(); }
  protocol::TProtocol& Protocol1() { return m_upload->Protocol(); }
  protocol::TProtocolStatus& ProtocolStatus1() { return *m_protocolStatus1; }
  TfrmAbout* frmAbout() const { return m_frmAbout; }
  const QString& LogoPath() const { return m_logoPath; }
  // The program's exit status: after a complete command line 0 only when a transfer
  // finished with code 0, 1 for every other ending; 1 also when a refused parameter left
  // nothing to do where nobody can use the window.
  int ExitStatus() const { return m_exitStatus != 0 ? m_exitStatus : m_upload->ExitStatus(); }
  const port::TPortResolver& PortResolver() const { return m_resolver; }
  // The window's normal (restored) rectangle: the frame's position and the size of the
  // window without its frame, whatever state the window is in now.
  QRect NormalPlacement() const { return m_normalPlacement; }
  TUploadState UploadState() const { return m_upload->State(); }
  bool CancelRequested() const { return m_upload->CancelRequested(); }

 public slots:
  void mnuUploadClick();
  void mnuSelFileClick();
  void mnuExitClick();
  void mnuProgressClick();
  void mnuMapPortsClick();
  void mnuAboutClick();
  void cmdCancelClick();
  void Timer1Timer();

 signals:
  void LogLineAdded(const QString& line);

 protected:
  void setVisible(bool visible) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildMenus();
  void BuildLog();
  void BuildStatusBar();
  // The upload and the protocol component it owns, linked to the window's handlers.
  void CreateUpload(const TPortFactory& factory);
  void FormCreate(const QStringList& parameters);
  void FormShow();

  // The settings file (see TSettingsFile): read at creation, the five control values put
  // into the controls in FormCreate, the placement at the first show, everything stored when
  // the window closes, and the file written once at the end.
  void LoadSettings(const QString& settingsFile);
  void ApplyStoredValues();
  void ApplyStoredPlacement();
  void SaveSettings();
  void RememberNormalPlacement();

  // The user's mapping as the settings document holds it now, in the resolver the port and
  // the upload use.
  void ApplyPortMap();
  // Each item of the Port list tells, as its tip and in the status bar while it is
  // highlighted, the device it leads to and whether that is there (with the description
  // from the last listing of Map Ports).
  void ShowPortTips();
  // Options > Map Ports...: a detected device gets a COM number, stored in the settings file.
  void MapPorts();

  // Runs a command; a failure that escapes it is shown and the program goes on.
  void RunCommand(void (TfrmLoader::*command)());

  void Upload();
  void SelectFile();

  // The protocol component's events; the upload acts on them.
  void Protocol1ProtocolNextFile(protocol::TProtocol& cp, protocol::TPassString& fname);
  void Protocol1ProtocolStatus(protocol::TProtocol& cp, std::uint16_t options);
  void Protocol1ProtocolError(protocol::TProtocol& cp, int errorCode);
  void Protocol1ProtocolFinish(protocol::TProtocol& cp, int errorCode);

  // What the upload reads and moves, through the view that turns Qt's strings into its own.
  friend class TWindowUploadView;
  friend class TWindowUploadMessages;
  void SetSelectedFile(const QString& path);
  int SelectedPortIndex() const;
  QString SelectedBaudText() const;
  void SetCancelVisible(bool visible);
  void SetProgressVisible(bool visible);
  void SetProgressMaximum(int maximum);
  void SetProgressPosition(long position);
  void UploadStateChanged(TUploadState state);
  void CloseWindow();
  void CloseWindowLater();

  TOpenDialog m_dlgOpen;
  bool m_shown = false;
  bool m_startWhenShown = false;
  bool m_closeWhenIdle = false;
  bool m_logHasLines = false;
  int m_exitStatus = 0;
  bool m_parametersRefused = false;
  // Cleared when standard output stops taking lines.
  bool m_stdoutListening = true;
  QString m_logoPath;

  TLoaderSettings m_settings;
  bool m_placementApplied = false;
  QRect m_normalPlacement{kLeft, kTop, kClientWidth, kClientHeight};

  port::TPortResolver m_resolver;
  TPortMap m_portMap;
  port::TPortLister m_portLister;
  std::vector<port::TDetectedPort> m_detectedPorts;
  std::unique_ptr<TMessageSink> m_messages;
  std::unique_ptr<protocol::TProtocolStatus> m_protocolStatus1;
  TQtEventLoop m_loop;
  std::unique_ptr<TWindowUploadView> m_uploadView;
  std::unique_ptr<TWindowUploadMessages> m_uploadMessages;
  // Declared after the status component: destroyed first, the protocol unlinks it on the way.
  std::unique_ptr<TUploadCommand> m_upload;
  TfrmAbout* m_frmAbout = nullptr;
  std::unique_ptr<TFileChooser> m_fileChooser;
  QTimer m_timer1;

  QPlainTextEdit* m_mLog = nullptr;
  QStatusBar* m_sbar = nullptr;
  QLabel* m_fileNamePanel = nullptr;
  QPushButton* m_cmdCancel = nullptr;
  QProgressBar* m_progress = nullptr;
  QComboBox* m_cboCOM = nullptr;
  QComboBox* m_cboBaud = nullptr;
  QAction* m_mnuUpload = nullptr;
  QAction* m_mnuSelFile = nullptr;
  QAction* m_mnuExit = nullptr;
  QAction* m_mnuProgress = nullptr;
  QAction* m_mnuMapPorts = nullptr;
  QAction* m_mnuAbout = nullptr;
};

}  // namespace chipfeed::app
