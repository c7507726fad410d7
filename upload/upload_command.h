#pragma once
// The Upload command and everything it owns while it runs: the serial port, the protocol
// component that sends the file, the handshake with the target loader, the state of the
// upload and the exit status of an unattended run. It knows no widget and no toolkit: what it
// shows goes through a view, a log sink and a message sink, and it waits through the event
// loop it is given, so the window and the command-line program share it.
//
// Texts and paths are std::string: UTF-8, which is also what the file system's names are
// taken to be.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "port/custom_com_port.h"
#include "port/port_resolver.h"
#include "protocol/protocol.h"
#include "upload/event_loop.h"
#include "upload/handshake_waiter.h"

namespace chipfeed::bound {
class TExtractedEntry;
}

namespace chipfeed::upload {

enum class TUploadState { Idle, Resetting, Handshaking, Transferring };

// What the upload reads from and moves in the window (or whatever stands for it) it runs in.
class TUploadView {
 public:
  virtual ~TUploadView() = default;

  // The selected file (empty: none) and the Select File command.
  virtual std::string SelectedFile() const = 0;
  virtual void SetSelectedFile(const std::string& path) = 0;
  virtual void SelectFile() = 0;
  // The Options menu's choices: the Port item's index (-1: none) and the Baud item's text
  // (empty: none).
  virtual int SelectedPortIndex() const = 0;
  virtual std::string SelectedBaudText() const = 0;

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

// Where the upload's messages go: a message box in the window, the log where nobody could
// answer one.
class TUploadMessages {
 public:
  virtual ~TUploadMessages() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // True when nobody can answer a message or a dialog; an unattended upload that cannot
  // start then ends the program instead of waiting.
  virtual bool Unanswerable() const = 0;
};

using TLogSink = std::function<void(const std::string& line)>;

class TUploadCommand {
 public:
  static constexpr std::chrono::milliseconds kResetPulse{250};
  static constexpr std::chrono::milliseconds kHandshakePause{100};

  // The port must be closed; the upload owns it from here on. The loop runs on this thread
  // and outlives the upload.
  TUploadCommand(TUploadView& view, TLogSink log, TUploadMessages& messages, std::unique_ptr<port::TCustomComPort> port,
                 const port::TPortResolver& resolver, TEventLoop& loop);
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

  // The protocol component's events, which the program's handlers pass on.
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
  TUploadMessages& m_messages;
  const port::TPortResolver& m_resolver;
  TEventLoop& m_loop;

  bool FCancelRequested = false;
  bool m_unattended = false;
  int m_exitStatus = 0;
  std::optional<std::chrono::seconds> m_timeLimit;
  std::unique_ptr<TLoopTimer> m_timeLimitTimer;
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

}  // namespace chipfeed::upload
