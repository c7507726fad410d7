#include "app/upload_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/dialog_message_sink.h"
#include "app/file_names.h"
#include "app/file_refusal.h"
#include "app/port_failure_text.h"
#include "bound/bound_file_step.h"
#include "bound/bound_password.h"
#include "bound/extracted_entry.h"
#include "port/port_exception.h"
#include "port/result_codes.h"
#include "port/ticks.h"
#include "protocol/mask_search.h"
#include "protocol/protocol_types.h"
#include "protocol/qt/qt_notice_channel.h"
#include "protocol/xmodem_sender.h"

namespace chipfeed::app {

namespace {

// How the form sets up the protocol component: XModem's own figures, a minute for the
// receiver to ask for the file, and a report every ten ticks.
constexpr unsigned kHandshakeWait = port::SecondsToTicks(60);
constexpr unsigned kStatusInterval = 10;
constexpr unsigned kAsciiLineDelay = 2;

constexpr auto kNoBaudSelected = "No baud rate is selected. Choose one under Options, Baud.";
constexpr auto kNoFileUnattended = "No file is selected: the upload cannot start.";

// The target's device went away (a USB adapter pulled, a virtual line closed) while the
// loader was being asked for: the handshake can never be answered on that line.
class ELineLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

TUploadCommand::TUploadCommand(TUploadView& view, TLogSink log, TMessageSink& messages,
                               std::unique_ptr<port::TCustomComPort> port, const port::TPortResolver& resolver)
    : m_view(view), m_log(std::move(log)), m_messages(messages), m_resolver(resolver), m_cm(std::move(port)) {
  if (!m_cm) throw std::logic_error("The upload was given no serial port.");
  m_waiter = std::make_unique<THandshakeWaiter>(*m_cm);
  CreateProtocol();
}

TUploadCommand::~TUploadCommand() {
  try {
    if (m_cm->Open()) m_cm->SetOpen(false);
  } catch (...) {
  }
}

void TUploadCommand::CreateProtocol() {
  m_protocol1 = std::make_unique<protocol::TProtocol>(std::make_unique<protocol::TQtNoticeChannel>());
  protocol::TProtocol& p = *m_protocol1;
  p.SetComPort(m_cm.get());
  p.SetProtocolType(protocol::ptXmodem);
  p.SetBlockCheckMethod(protocol::bcmChecksum);
  p.SetHandshakeWait(kHandshakeWait);
  p.SetFinishWait(protocol::kXmodemFinishWait);
  p.SetTurnDelay(protocol::kXmodemTurnDelay);
  p.SetOverhead(protocol::kXmodemOverhead);
  p.SetStatusInterval(kStatusInterval);
  p.SetFileMask(protocol::kEveryFileMask);
  p.SetKermitPadCharacter(0);
  p.SetAsciiLineDelay(kAsciiLineDelay);
}

void TUploadCommand::SetUnattended(bool unattended) {
  m_unattended = unattended;
  // A calling tool may only read success from a transfer that finished with 0; every other
  // way out of an unattended run (a stop from outside, a cancel, a failure) is 1.
  if (unattended) m_exitStatus = 1;
}

void TUploadCommand::SetTimeLimit(std::chrono::seconds limit) {
  m_timeLimit = limit;
  if (!m_timeLimitTimer) {
    m_timeLimitTimer = std::make_unique<QTimer>();
    m_timeLimitTimer->setSingleShot(true);
    QObject::connect(m_timeLimitTimer.get(), &QTimer::timeout, m_timeLimitTimer.get(), [this] { TimeLimitReached(); });
  }
  m_timeLimitTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
}

void TUploadCommand::TimeLimitReached() {
  if (m_state == TUploadState::Idle) return;
  m_timedOut = true;
  m_log(QStringLiteral("Timed out after %1 s").arg(m_timeLimit->count()));
  Cancel();
}

void TUploadCommand::Upload() {
  // A second upload would fight the running one for the port.
  if (m_state != TUploadState::Idle) return;

  // A firmware file bound to the executable is sent whatever file was selected; a failure
  // to extract it ends the command before the port is touched.
  bool bound = false;
  try {
    if (std::optional<bound::TExtractedEntry> extracted = bound::RunBoundFileStep({}, bound::DefaultBoundPassword())) {
      m_extracted = std::make_unique<bound::TExtractedEntry>(std::move(*extracted));
      m_view.SetSelectedFile(QFile::decodeName(QByteArray::fromStdString(m_extracted->Path())));
      bound = true;
    }
  } catch (...) {
    EndUnattendedWithoutTransfer();
    throw;
  }
  // The extracted copy lives as long as the upload that sends it.
  struct TReleaseUnlessSending {
    TUploadCommand& Upload;
    ~TReleaseUnlessSending() {
      if (Upload.m_state != TUploadState::Transferring) Upload.m_extracted.reset();
    }
  } release{*this};

  if (!bound && m_view.SelectedFile().isEmpty()) m_view.SelectFile();
  const QString file = m_view.SelectedFile();
  if (file.isEmpty()) {
    if (m_unattended) {
      m_log(QLatin1String(kNoFileUnattended));
      EndUnattendedWithoutTransfer();
    }
    return;
  }
  // What the transfer could only refuse after the target was reset is refused now.
  if (const std::optional<QString> refusal = WhyFileCannotBeSent(file)) {
    m_messages.ShowMessage(*refusal);
    EndUnattendedWithoutTransfer();
    return;
  }

  // Only an edited settings file leaves the list without a selection; opening the line at
  // some guessed speed would garble the handshake without telling anyone why.
  const QString baudText = m_view.SelectedBaudText();
  if (baudText.isEmpty()) {
    m_messages.ShowMessage(QLatin1String(kNoBaudSelected));
    EndUnattendedWithoutTransfer();
    return;
  }

  m_view.SetCancelVisible(true);
  const int comNumber = m_view.SelectedPortIndex() + 1;
  FCancelRequested = false;

  try {
    m_cm->SetBaud(baudText.toInt());
    m_cm->SetComNumber(comNumber);
    m_timedOut = false;
    if (m_timeLimitTimer) m_timeLimitTimer->start();
    SetState(TUploadState::Resetting);
    ResetTarget();
    SetState(TUploadState::Handshaking);
    const std::uint8_t reply = Handshake();
    m_log(QStringLiteral("Loader returned : ") + QString::number(reply));
    if (FCancelRequested) {
      EndUpload();
      // A run that ran out of time must end; one cancelled by hand stays for the user.
      if (m_timedOut && m_unattended) {
        m_exitStatus = 1;
        m_view.CloseWindowLater();
      }
      return;
    }
    StartTransfer();
  } catch (const ELineLost& lost) {
    m_log(QString::fromLocal8Bit(lost.what()));
    EndWithThePortMessage(comNumber);
  } catch (const port::EPortException& e) {
    // The message box says only that the port failed; the log says why.
    if (e.OpenFailure()) m_log(OpenFailureText(comNumber, *e.OpenFailure()));
    EndWithThePortMessage(comNumber);
  } catch (...) {
    EndWithThePortMessage(comNumber);
  }
}

void TUploadCommand::EndWithThePortMessage(int comNumber) {
  // Whatever went wrong, the user learns which port it was; the port stays as the failure
  // left it, so an open port is reused by the next upload.
  m_view.SetCancelVisible(false);
  m_messages.ShowMessage(QStringLiteral("COM%1 can not be opened.").arg(comNumber));
  SetState(TUploadState::Idle);
  EndUnattendedWithoutTransfer();
}

void TUploadCommand::Cancel() {
  FCancelRequested = true;
  // During the handshake the loop sees the request by itself.
  if (m_state == TUploadState::Transferring) m_protocol1->AbortTransfer();
}

void TUploadCommand::EndUnattendedWithoutTransfer() {
  if (!m_unattended || !TDialogMessageSink::Unanswerable()) return;
  m_exitStatus = 1;
  m_view.CloseWindowLater();
}

void TUploadCommand::ResetTarget() {
  if (!m_cm->Open()) m_cm->SetOpen(true);
  m_cm->DiscardInput();
  m_cm->DiscardOutput();
  m_cm->TakeModemLineRefusal();  // one from the opening is no news about this pulse
  m_cm->SetDTR(true);
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(kResetPulse);
  // What the target sent while it was held in reset is noise.
  m_cm->DiscardInput();
  m_cm->SetDTR(false);
  QCoreApplication::processEvents();
  // A loader that is already waiting may still answer, so the handshake goes on.
  if (const std::optional<port::TModemLineRefusal> refusal = m_cm->TakeModemLineRefusal()) {
    m_log(ModemLineRefusalText(*refusal));
  }
}

std::uint8_t TUploadCommand::Handshake() {
  m_waiter->Attach();
  struct TDetach {
    THandshakeWaiter& Waiter;
    ~TDetach() { Waiter.Detach(); }
  } detach{*m_waiter};

  std::uint8_t reply = 0;
  do {
    // Writes to a vanished device are swallowed, so without this the offers would go on
    // for ever.
    if (m_cm->LineLost()) {
      const int comNumber = m_cm->ComNumber();
      throw ELineLost(QStringLiteral("The device of COM%1 (%2) went away during the handshake.")
                          .arg(comNumber)
                          .arg(QString::fromLocal8Bit(m_resolver.DevicePath(comNumber)))
                          .toLocal8Bit()
                          .toStdString());
    }
    const std::uint8_t offer = HandshakeByteFor(m_view.SelectedFile());
    if (m_cm->OutputRoom() != 0) {
      m_log(QStringLiteral("Sending #%1 ... ").arg(offer));
      m_cm->WriteByte(offer);
    }
    // A click on Cancel is handled here.
    QCoreApplication::processEvents();
    // The pause of a pass without an answer ends early when the answer comes, so a loader
    // that answers at once is heard in the pass that offered the byte.
    if (m_waiter->WaitForByte(kHandshakePause)) reply = m_cm->ReadByte();
  } while (reply != kFlashHandshake && reply != kEepromHandshake && !FCancelRequested);
  return reply;
}

void TUploadCommand::StartTransfer() {
  SetState(TUploadState::Transferring);
  m_cm->DiscardOutput();
  m_protocol1->BeginSending();
}

void TUploadCommand::ProtocolNextFile(protocol::TPassString& fname) {
  const QString file = m_view.SelectedFile();
  // The whole path: a cut one may name another file that exists.
  fname = QFile::encodeName(file).toStdString();
  if (fname.empty()) m_log(QStringLiteral("No file is selected: nothing to send."));
  m_view.SetProgressPosition(0);
  // When the size cannot be read the transfer reports its own failure to open the file.
  const QFileInfo info(file);
  const qint64 size = info.exists() ? info.size() : 0;
  m_view.SetProgressMaximum(static_cast<int>(std::min<qint64>(size, std::numeric_limits<int>::max())));
}

void TUploadCommand::ProtocolStatus(std::uint16_t options, long bytesTransferred) {
  switch (options) {
    case protocol::kStatusFirst: m_view.SetProgressVisible(true); break;
    case protocol::kStatusLast:
      // Reports while the transfer runs are paced, so the last of them may come well before
      // the last block is acknowledged (a quick transfer gets none at all); the bar ends
      // where the transfer ended.
      m_view.SetProgressPosition(bytesTransferred);
      m_view.SetProgressVisible(false);
      m_view.SetCancelVisible(false);
      break;
    default: m_view.SetProgressPosition(bytesTransferred); break;
  }
}

void TUploadCommand::ProtocolError(int errorCode) {
  m_log(QStringLiteral("Error : ") + QString::number(errorCode));
  LogMeaning(errorCode);
}

void TUploadCommand::ProtocolFinish(int errorCode) {
  m_log(QStringLiteral("Finish code : ") + QString::number(errorCode));
  LogMeaning(errorCode);
  EndUpload();
  if (m_unattended) {
    m_exitStatus = errorCode == 0 && !m_timedOut ? 0 : 1;
    m_view.CloseWindow();
  }
}

void TUploadCommand::EndUpload() {
  m_view.SetCancelVisible(false);
  m_cm->SetOpen(false);
  m_extracted.reset();
  SetState(TUploadState::Idle);
}

void TUploadCommand::LogMeaning(int code) {
  // Tools parse the code lines, so the words go on a line of their own.
  if (code == 0) return;
  const std::string text = port::CodeText(code);
  if (!text.empty()) m_log(QStringLiteral("Meaning : ") + QString::fromStdString(text));
}

void TUploadCommand::SetState(TUploadState state) {
  if (state == TUploadState::Idle && m_timeLimitTimer) m_timeLimitTimer->stop();
  m_state = state;
  m_view.UploadStateChanged(state);
}

}  // namespace chipfeed::app
