#pragma once
// The Upload command and everything it owns while it runs: the serial port, the protocol
// component that sends the file, the handshake with the target loader, the state of the
// upload and the exit status of an unattended run. It knows no widget: what it shows goes
// through a view, a log sink and a message sink, so it can be driven without a window.

#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/handshake_waiter.h"
#include "app/message_sink.h"
#include "port/custom_com_port.h"
#include "port/port_resolver.h"
#include "protocol/protocol.h"

namespace chipfeed::bound {
class TExtractedEntry;
}

namespace chipfeed::app {

enum class TUploadState { Idle, Resetting, Handshaking, Transferring };

// What the upload reads from and moves in the window it runs in.
class TUploadView {
 public:
  virtual ~TUploadView() = default;

  // The selected file (empty: none) and the Select File command.
  virtual QString SelectedFile() const = 0;
  virtual void SetSelectedFile(const QString& path) = 0;
  virtual void SelectFile() = 0;
  // The Options menu's choices: the Port item's index (-1: none) and the Baud item's text
  // (empty: none).
  virtual int SelectedPortIndex() const = 0;
  virtual QString SelectedBaudText() const = 0;

  virtual void SetCancelVisible(bool visible) = 0;
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressMaximum(int maximum) = 0;
  // The view keeps the position within 0 and the maximum.
  virtual void SetProgressPosition(long position) = 0;

  virtual void UploadStateChanged(TUploadState state) = 0;
  // Closes the window now (the end of an unattended transfer) or once the event loop runs
  // again (where the upload cannot go on from inside the current call).
  virtual void CloseWindow() = 0;
  virtual void CloseWindowLater() = 0;
};

using TLogSink = std::function<void(const QString& line)>;

class TUploadCommand {
 public:
  static constexpr std::chrono::milliseconds kResetPulse{250};
  static constexpr std::chrono::milliseconds kHandshakePause{100};

  // The port must be closed; the upload owns it from here on.
  TUploadCommand(TUploadView& view, TLogSink log, TMessageSink& messages, std::unique_ptr<port::TCustomComPort> port,
                 const port::TPortResolver& resolver);
  // Closes the port, which lets a transfer that still runs end through its own cancel.
  ~TUploadCommand();

  TUploadCommand(const TUploadCommand&) = delete;
  TUploadCommand& operator=(const TUploadCommand&) = delete;

  // The whole command: bound file, file checks, reset, handshake, hand-off to the transfer.
  // A failure of the bound-file step is raised to the caller, after the unattended run was
  // told; every failure from opening the port on is shown as the port's message.
  void Upload();
  // The Cancel button: ends the handshake at its next test, or the running transfer.
  void Cancel();

  // After a complete command line: the window closes at the end of the transfer, and the
  // exit status is 0 only when that transfer finished with code 0.
  void SetUnattended(bool unattended);
  // Every upload from here on is cancelled, as Cancel would, when its reset, handshake and
  // transfer have not ended within `limit`; an unattended run then exits with 1.
  void SetTimeLimit(std::chrono::seconds limit);
  bool Unattended() const { return m_unattended; }
  int ExitStatus() const { return m_exitStatus; }

  TUploadState State() const { return m_state; }
  bool CancelRequested() const { return FCancelRequested; }
  port::TCustomComPort& Port() { return *m_cm; }
  protocol::TProtocol& Protocol() { return *m_protocol1; }

  // The protocol component's events, which the window's handlers pass on.
  void ProtocolNextFile(protocol::TPassString& fname);
  void ProtocolStatus(std::uint16_t options, long bytesTransferred);
  void ProtocolError(int errorCode);
  void ProtocolFinish(int errorCode);

 private:
  void CreateProtocol();
  void ResetTarget();
  std::uint8_t Handshake();
  void StartTransfer();
  // Back to idle: Cancel hidden, port closed, the extracted copy removed.
  void EndUpload();
  void SetState(TUploadState state);
  // An unattended upload that cannot reach a transfer ends the program where nobody could
  // answer for it.
  void EndUnattendedWithoutTransfer();
  // A failure from opening the port to the start of the transfer.
  void EndWithThePortMessage(int comNumber);
  void TimeLimitReached();
  // The meaning of a result code under its line in the log; nothing for 0.
  void LogMeaning(int code);

  TUploadView& m_view;
  TLogSink m_log;
  TMessageSink& m_messages;
  const port::TPortResolver& m_resolver;

  bool FCancelRequested = false;
  bool m_unattended = false;
  int m_exitStatus = 0;
  std::optional<std::chrono::seconds> m_timeLimit;
  std::unique_ptr<QTimer> m_timeLimitTimer;
  bool m_timedOut = false;
  TUploadState m_state = TUploadState::Idle;

  // Destroyed after the port and the protocol component, whose threads may still reach it.
  std::unique_ptr<THandshakeWaiter> m_waiter;
  std::unique_ptr<port::TCustomComPort> m_cm;
  // Declared after the port: it is destroyed first and leaves the port untouched.
  std::unique_ptr<protocol::TProtocol> m_protocol1;
  // The bound entry being sent: a copy of this run's own, removed when the upload ends.
  std::unique_ptr<bound::TExtractedEntry> m_extracted;
};

}  // namespace chipfeed::app
