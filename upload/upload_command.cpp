#include "upload/upload_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "bound/bound_file_step.h"
#include "bound/bound_password.h"
#include "bound/extracted_entry.h"
#include "port/port_exception.h"
#include "port/result_codes.h"
#include "port/ticks.h"
#include "protocol/mask_search.h"
#include "protocol/protocol_types.h"
#include "protocol/xmodem_sender.h"
#include "upload/file_facts.h"
#include "upload/file_refusal.h"
#include "upload/handshake_byte.h"
#include "upload/port_failure_text.h"

namespace chipfeed::upload {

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

// The Baud list's texts are whole numbers; a text that is not one leaves the port to refuse
// the speed.
int BaudOf(const std::string& text) {
  int baud = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
  return error == std::errc() && end == text.data() + text.size() ? baud : 0;
}

}  // namespace

TUploadCommand::TUploadCommand(TUploadView& view, TLogSink log, TUploadMessages& messages,
                               std::unique_ptr<port::TCustomComPort> port, const port::TPortResolver& resolver,
                               TEventLoop& loop)
    : m_view(view),
      m_log(std::move(log)),
      m_messages(messages),
      m_resolver(resolver),
      m_loop(loop),
      m_cm(std::move(port)) {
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
  m_protocol1 = std::make_unique<protocol::TProtocol>(m_loop.NewNoticeChannel());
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
  if (!m_timeLimitTimer) m_timeLimitTimer = m_loop.NewTimer([this] { TimeLimitReached(); });
}

void TUploadCommand::TimeLimitReached() {
  if (m_state == TUploadState::Idle) return;
  m_timedOut = true;
  m_log("Timed out after " + std::to_string(m_timeLimit->count()) + " s");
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
      m_view.SetSelectedFile(m_extracted->Path());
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

  if (!bound && m_view.SelectedFile().empty()) m_view.SelectFile();
  const std::string file = m_view.SelectedFile();
  if (file.empty()) {
    if (m_unattended) {
      m_log(kNoFileUnattended);
      EndUnattendedWithoutTransfer();
    }
    return;
  }
  // What the transfer could only refuse after the target was reset is refused now.
  if (const std::optional<std::string> refusal = WhyFileCannotBeSent(file)) {
    m_messages.ShowMessage(*refusal);
    EndUnattendedWithoutTransfer();
    return;
  }

  // Only an edited settings file leaves the list without a selection; opening the line at
  // some guessed speed would garble the handshake without telling anyone why.
  const std::string baudText = m_view.SelectedBaudText();
  if (baudText.empty()) {
    m_messages.ShowMessage(kNoBaudSelected);
    EndUnattendedWithoutTransfer();
    return;
  }

  m_view.SetCancelVisible(true);
  const int comNumber = m_view.SelectedPortIndex() + 1;
  FCancelRequested = false;

  try {
    m_cm->SetBaud(BaudOf(baudText));
    m_cm->SetComNumber(comNumber);
    m_timedOut = false;
    if (m_timeLimitTimer) m_timeLimitTimer->Start(std::chrono::duration_cast<std::chrono::milliseconds>(*m_timeLimit));
    SetState(TUploadState::Resetting);
    ResetTarget();
    SetState(TUploadState::Handshaking);
    const std::uint8_t reply = Handshake();
    m_log("Loader returned : " + std::to_string(reply));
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
    m_log(lost.what());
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
  m_messages.ShowMessage("COM" + std::to_string(comNumber) + " can not be opened.");
  SetState(TUploadState::Idle);
  EndUnattendedWithoutTransfer();
}

void TUploadCommand::Cancel() {
  FCancelRequested = true;
  // During the handshake the loop sees the request by itself.
  if (m_state == TUploadState::Transferring) m_protocol1->AbortTransfer();
}

void TUploadCommand::EndUnattendedWithoutTransfer() {
  if (!m_unattended || !m_messages.Unanswerable()) return;
  m_exitStatus = 1;
  m_view.CloseWindowLater();
}

void TUploadCommand::ResetTarget() {
  if (!m_cm->Open()) m_cm->SetOpen(true);
  m_cm->DiscardInput();
  m_cm->DiscardOutput();
  m_cm->TakeModemLineRefusal();  // one from the opening is no news about this pulse
  m_cm->SetDTR(true);
  m_loop.RunPending();
  std::this_thread::sleep_for(kResetPulse);
  // What the target sent while it was held in reset is noise.
  m_cm->DiscardInput();
  m_cm->SetDTR(false);
  m_loop.RunPending();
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
      throw ELineLost("The device of COM" + std::to_string(comNumber) + " (" + m_resolver.DevicePath(comNumber) +
                      ") went away during the handshake.");
    }
    const std::uint8_t offer = HandshakeByteFor(m_view.SelectedFile());
    if (m_cm->OutputRoom() != 0) {
      m_log("Sending #" + std::to_string(offer) + " ... ");
      m_cm->WriteByte(offer);
    }
    // A click on Cancel is handled here.
    m_loop.RunPending();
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
  // The whole path: a cut one may name another file that exists.
  fname = m_view.SelectedFile();
  if (fname.empty()) m_log("No file is selected: nothing to send.");
  m_view.SetProgressPosition(0);
  // When the size cannot be read the transfer reports its own failure to open the file.
  const TFileFacts facts = LookUpFile(fname);
  const std::int64_t size = facts.Found ? facts.Size : 0;
  m_view.SetProgressMaximum(static_cast<int>(std::min<std::int64_t>(size, std::numeric_limits<int>::max())));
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
  m_log("Error : " + std::to_string(errorCode));
  LogMeaning(errorCode);
}

void TUploadCommand::ProtocolFinish(int errorCode) {
  m_log("Finish code : " + std::to_string(errorCode));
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
  if (!text.empty()) m_log("Meaning : " + text);
}

void TUploadCommand::SetState(TUploadState state) {
  if (state == TUploadState::Idle && m_timeLimitTimer) m_timeLimitTimer->Stop();
  m_state = state;
  m_view.UploadStateChanged(state);
}

}  // namespace chipfeed::upload
