#include "protocol/custom_protocol.h"

#include <mutex>
#include <utility>

#include "port/port_exception.h"
#include "port/result_codes.h"
#include "protocol/abstract_status.h"
#include "protocol/protocol.h"
#include "protocol/protocol_log.h"
#include "protocol/transfer_core.h"
#include "protocol/xmodem_sender.h"

namespace chipfeed::protocol {
namespace {

constexpr char kPathSeparator = '/';
constexpr std::int32_t kLineBitsPerCharacter = 10;  // how the line speed is told from CharRate

// Notice codes travel as 16-bit values; results and errors are signed.
int SignedNoticeCode(int code) { return static_cast<std::int16_t>(code); }
std::uint16_t UnsignedNoticeCode(int code) { return static_cast<std::uint16_t>(code); }

}  // namespace

TCustomProtocol::TCustomProtocol(TProtocol& self, std::unique_ptr<TNoticeChannel> channel)
    : m_self(self), m_channel(std::move(channel)) {
  if (m_channel == nullptr) port::RaiseForCode(port::ResultInternal);
  // A new record already has the transfer defaults; the component's own differ in these.
  m_data = CreateTransferData(nullptr, 0);
  m_data->Settings.FinishWait = kComponentFinishWait;
  m_data->Settings.TurnDelay = kComponentTurnDelay;
  m_data->Settings.Overhead = kComponentOverhead;
  m_data->NoticeWindow = m_channel.get();
  m_channel->SetReceiver(this);
  m_protocolType = ptNoProtocol;
}

TCustomProtocol::~TCustomProtocol() {
  // Nothing said from here on may reach the events of a component that is going away.
  m_channel->SetReceiver(nullptr);
  if (Running()) {
    try {
      AbortTransfer();
    } catch (...) {
      // The port is closed already; its transfer cannot run on.
    }
  }
  ForgetWatcher();
  if (m_comPort != nullptr && m_comPort->GetUserSlot(port::kTransferUserSlot) == m_data.get()) {
    m_comPort->SetUserSlot(port::kTransferUserSlot, nullptr);
  }
  // The display and the log are told without being asked back: this component is half gone.
  if (TAbstractStatus* display = std::exchange(m_statusDisplay, nullptr); display != nullptr) {
    display->FollowProtocol(nullptr);
  }
  if (TProtocolLog* log = std::exchange(m_protocolLog, nullptr); log != nullptr) log->FollowProtocol(nullptr);
  m_protocolType = ptNoProtocol;
  FreeTransferData(m_data);
}

// ---- operations -------------------------------------------------------------------------------

void TCustomProtocol::BeginSending() {
  if (m_protocolType == ptNoProtocol) return;
  if (m_comPort == nullptr) port::RaiseForCode(port::ResultPortNotAssigned);
  if (!IsXmodemType(m_protocolType)) port::RaiseForCode(port::ResultWrongProtocol);
  TransferData& d = *m_data;
  d.Port = m_comPort;

  ForgetWatcher();
  m_comPort->AddPortWatcher(this);
  m_watchedPort = m_comPort;
  try {
    if (m_ratePending) {
      SetCharRate(d, m_comPort->Baud());
      m_ratePending = false;
    }
    m_handler = XmodemSender;
    StartTransfer(d, m_protocolType, XmodemSender, PrepareSending);
  } catch (...) {
    // Nothing started, so no finish notice will take the watcher away.
    ForgetWatcher();
    throw;
  }
}

bool TCustomProtocol::AbortTransfer() {
  if (m_handler == nullptr || !Running()) return false;
  port::TCustomComPort* port = m_data->Port;
  if (port == nullptr) return false;
  const std::int32_t param = DispatcherParam(*port);  // a closed port raises here
  // While this thread waits for the transfer's lock it cannot answer the handler's notices;
  // giving them up at once lets the handler release the lock without waiting out its bound.
  TNoticeChannel::TReceiverBlocked blocked(m_channel.get());
  return m_handler(*port, kNoticeCancelRequest, 0, param) == 1;
}

void TCustomProtocol::Assign(const TCustomProtocol& source) {
  if (&source == this || Running() || source.Running()) return;
  TransferData& d = *m_data;
  {
    std::scoped_lock lock(d.Lock);
    d.Settings = source.m_data->Settings;
  }
  m_comPort = source.m_comPort;
  d.Port = source.m_comPort;
  m_ratePending = source.m_ratePending;
  m_xyModemBlockWait = source.m_xyModemBlockWait;
  m_stored = source.m_stored;
  OnProtocolAccept = source.OnProtocolAccept;
  OnProtocolError = source.OnProtocolError;
  OnProtocolFinish = source.OnProtocolFinish;
  OnProtocolLog = source.OnProtocolLog;
  OnProtocolNextFile = source.OnProtocolNextFile;
  OnProtocolResume = source.OnProtocolResume;
  OnProtocolStatus = source.OnProtocolStatus;
  // The protocol is set up afresh, as a change of ProtocolType would do it: the set-up's own
  // values (block wait, error limit, overhead, turn delay, finish wait) come with it.
  m_protocolType = ptNoProtocol;
  SetUpProtocol(source.m_protocolType);
  m_protocolType = source.m_protocolType;
  m_reapplySettings = m_reapplySettings || source.m_reapplySettings;
}

std::string TCustomProtocol::StatusText(int code) { return port::StatusText(code); }

std::int32_t TCustomProtocol::EstimateSeconds(std::int32_t bytes) const {
  return protocol::EstimateSeconds(*m_data, bytes);
}

// ---- properties -------------------------------------------------------------------------------

void TCustomProtocol::SetComPort(port::TCustomComPort* port) {
  if (port == m_comPort) return;
  m_comPort = port;
  // A running transfer keeps its port; the next BeginSending takes the new one.
  if (!Running()) m_data->Port = port;
}

void TCustomProtocol::SetUpProtocol(TProtocolType type) {
  TransferData& d = *m_data;
  TNoticeChannel::TReceiverBlocked blocked(m_channel.get());
  std::scoped_lock lock(d.Lock);
  int result = 0;
  if (IsXmodemType(type)) {
    result = SetupXmodem(d, type != ptXmodem, type == ptXmodem1K, type == ptXmodem1KG);
    if (result == 0) d.Xmodem.BlockReplyWait = m_xyModemBlockWait;
  } else if (type != ptNoProtocol) {
    d.ActiveType = type;  // the other protocols are not carried further; their type is kept
  }
  if (result != 0) port::RaiseForCode(result);
}

void TCustomProtocol::SetProtocolType(TProtocolType type) {
  if (type == m_protocolType) return;
  m_reapplySettings = true;
  SetUpProtocol(type);
  m_protocolType = type;
}

std::string TCustomProtocol::DestinationDirectory() const { return m_data->Settings.DestinationDirectory; }
void TCustomProtocol::SetDestinationDirectory(const std::string& directory) {
  m_data->Settings.DestinationDirectory = directory;
}

std::string TCustomProtocol::FileMask() const { return m_data->Settings.FileMask; }
void TCustomProtocol::SetFileMask(const std::string& mask) { m_data->Settings.FileMask = mask; }

TBlockCheckMethod TCustomProtocol::BlockCheckMethod() const { return m_data->Settings.CheckMethod; }
void TCustomProtocol::SetBlockCheckMethod(TBlockCheckMethod method) {
  if (method == m_data->Settings.CheckMethod || Running()) return;
  const TProtocolType active = m_data->ActiveType;
  if (active == ptXmodem && method == bcmCrc16) {
    SetProtocolType(ptXmodemCRC);
  } else if (active == ptXmodemCRC && method == bcmChecksum) {
    SetProtocolType(ptXmodem);
  }
}

unsigned TCustomProtocol::HandshakeRetry() const { return m_data->Settings.HandshakeRetry; }
void TCustomProtocol::SetHandshakeRetry(unsigned retry) { m_data->Settings.HandshakeRetry = retry; }
unsigned TCustomProtocol::HandshakeWait() const { return m_data->Settings.HandshakeWait; }
void TCustomProtocol::SetHandshakeWait(unsigned ticks) { m_data->Settings.HandshakeWait = ticks; }
unsigned TCustomProtocol::TransmitTimeout() const { return m_data->Settings.TransmitTimeout; }
void TCustomProtocol::SetTransmitTimeout(unsigned ticks) { m_data->Settings.TransmitTimeout = ticks; }
unsigned TCustomProtocol::FinishWait() const { return m_data->Settings.FinishWait; }
void TCustomProtocol::SetFinishWait(unsigned ticks) { m_data->Settings.FinishWait = ticks; }
unsigned TCustomProtocol::TurnDelay() const { return m_data->Settings.TurnDelay; }
void TCustomProtocol::SetTurnDelay(unsigned milliseconds) { m_data->Settings.TurnDelay = milliseconds; }
unsigned TCustomProtocol::Overhead() const { return m_data->Settings.Overhead; }
void TCustomProtocol::SetOverhead(unsigned bytes) { m_data->Settings.Overhead = bytes; }
TWriteFailAction TCustomProtocol::WriteFailAction() const { return m_data->Settings.WriteFailAction; }
void TCustomProtocol::SetWriteFailAction(TWriteFailAction action) { m_data->Settings.WriteFailAction = action; }
unsigned TCustomProtocol::StatusInterval() const { return m_data->Settings.StatusInterval; }
void TCustomProtocol::SetStatusInterval(unsigned ticks) { m_data->Settings.StatusInterval = ticks; }
bool TCustomProtocol::UpcaseFileNames() const { return m_data->Settings.UpcaseFileNames; }
void TCustomProtocol::SetUpcaseFileNames(bool on) { m_data->Settings.UpcaseFileNames = on; }

bool TCustomProtocol::Option(std::uint32_t bit) const { return (m_data->Settings.OptionBits & bit) != 0; }
void TCustomProtocol::SetOption(std::uint32_t bit, bool on) {
  if (on) {
    m_data->Settings.OptionBits |= bit;
  } else {
    m_data->Settings.OptionBits &= ~bit;
  }
}

void TCustomProtocol::SetStatusDisplay(TAbstractStatus* display) {
  if (display == m_statusDisplay) return;
  if (TAbstractStatus* previous = std::exchange(m_statusDisplay, display); previous != nullptr) {
    previous->FollowProtocol(nullptr);
  }
  if (display == nullptr) return;
  // A display follows one component: the one it followed until now lets it go first.
  if (TProtocol* other = display->Protocol(); other != nullptr) other->SetStatusDisplay(nullptr);
  display->FollowProtocol(&m_self);
}

void TCustomProtocol::SetProtocolLog(TProtocolLog* log) {
  if (log == m_protocolLog) return;
  if (TProtocolLog* previous = std::exchange(m_protocolLog, log); previous != nullptr) {
    previous->FollowProtocol(nullptr);
  }
  if (log == nullptr) return;
  if (TProtocol* other = log->Protocol(); other != nullptr) other->SetProtocolLog(nullptr);
  log->FollowProtocol(&m_self);
}

std::string TCustomProtocol::FileName() const { return m_data->Settings.TransferPath; }
void TCustomProtocol::SetFileName(const std::string& name) {
  if (m_data->Source.SourceOpen) return;
  std::string path = name;
  // A bare name lies in the destination directory, when one is set.
  const std::string& directory = m_data->Settings.DestinationDirectory;
  if (path.find(kPathSeparator) == std::string::npos && !directory.empty()) {
    path = directory.back() == kPathSeparator ? directory + path : directory + kPathSeparator + path;
  }
  // Kept whole: a path too long to open is refused when the transfer opens it.
  m_data->Settings.TransferPath = std::move(path);
}

unsigned TCustomProtocol::XYmodemBlockWait() const {
  const TProtocolType active = m_data->ActiveType;
  if (IsXmodemType(active) || IsYmodemType(active)) return m_data->Xmodem.BlockReplyWait;
  return m_xyModemBlockWait;
}
void TCustomProtocol::SetXYmodemBlockWait(unsigned ticks) {
  if (ticks == m_xyModemBlockWait && !m_reapplySettings) return;
  m_xyModemBlockWait = ticks;
  const TProtocolType active = m_data->ActiveType;
  if (IsXmodemType(active) || IsYmodemType(active)) m_data->Xmodem.BlockReplyWait = ticks;
}

// ---- read-only values -------------------------------------------------------------------------

std::int32_t TCustomProtocol::BytesTransferred() const { return protocol::BytesTransferred(*m_data); }
std::int32_t TCustomProtocol::BytesRemaining() const { return protocol::BytesRemaining(*m_data); }
unsigned TCustomProtocol::BlockErrors() const { return m_data->Counters.BlockErrors; }
unsigned TCustomProtocol::TotalErrors() const { return m_data->Counters.TotalErrors; }
std::int32_t TCustomProtocol::TransferTicks() const { return m_data->Counters.TransferTicks; }
std::int32_t TCustomProtocol::SourceSize() const { return m_data->Counters.SourceSize; }
unsigned TCustomProtocol::CurrentBlockSize() const {
  if (Running()) {
    if (const unsigned fill = m_data->Counters.BlockFill; fill != 0) return fill;
  }
  return m_data->Settings.BlockSize;
}
std::int32_t TCustomProtocol::StartOffset() const { return m_data->Counters.StartOffset; }
std::int32_t TCustomProtocol::LineBitRate() const { return m_data->Settings.CharRate * kLineBitsPerCharacter; }
int TCustomProtocol::TransferStatus() const { return m_data->Counters.StatusCode; }
bool TCustomProtocol::Running() const { return m_data->Counters.RunDepth != 0; }

// ---- notices ----------------------------------------------------------------------------------

void TCustomProtocol::HandlePortNotice(port::TCustomComPort& /*port*/, port::TPortNotice notice) {
  if (notice == port::TPortNotice::Opened) return;
  if (notice == port::TPortNotice::Closing && !m_receiverBlockedForClose) {
    // From now until the port is closed this thread waits for the port's threads to end and
    // answers no notice: a handler waiting in one would hold up the close.
    m_channel->BeginReceiverBlocked();
    m_receiverBlockedForClose = true;
  }
  if (Running()) {
    try {
      AbortTransfer();
    } catch (const port::EPortException&) {
      // Already closed: there is nothing left to cancel on the line.
    }
  }
  if (notice == port::TPortNotice::Closed) EndReceiverBlockedForClose();
}

void TCustomProtocol::EndReceiverBlockedForClose() {
  if (!m_receiverBlockedForClose) return;
  m_receiverBlockedForClose = false;
  m_channel->EndReceiverBlocked();
}

int TCustomProtocol::HandleNotice(TNotice& notice) {
  switch (notice.Kind) {
    case TNoticeKind::Status: DoStatus(UnsignedNoticeCode(notice.Code)); return 0;
    case TNoticeKind::Log: DoLog(UnsignedNoticeCode(notice.Code)); return 0;
    case TNoticeKind::NextFile: {
      TPassString name;
      DoNextFile(name);
      if (name.empty()) return 0;
      notice.FileName = std::move(name);
      return 1;
    }
    case TNoticeKind::Finish: DoFinish(SignedNoticeCode(notice.Code)); return 0;
    case TNoticeKind::Error: DoError(SignedNoticeCode(notice.Code)); return 0;
    case TNoticeKind::AcceptFile:
    case TNoticeKind::Resume: break;  // receive side only
  }
  return 0;
}

void TCustomProtocol::DoAccept(bool& accept, TPassString& fname) {
  accept = true;
  if (OnProtocolAccept) OnProtocolAccept(m_self, accept, fname);
}

void TCustomProtocol::DoError(int errorCode) {
  if (OnProtocolError) OnProtocolError(m_self, errorCode);
}

void TCustomProtocol::DoFinish(int errorCode) {
  // The watcher goes first, so that closing the port from the finish event starts no cancel.
  ForgetWatcher();
  if (OnProtocolFinish) OnProtocolFinish(m_self, errorCode);
}

void TCustomProtocol::DoLog(std::uint16_t log) {
  if (m_protocolLog != nullptr) m_protocolLog->UpdateLog(log);
  if (OnProtocolLog) OnProtocolLog(m_self, log);
}

void TCustomProtocol::DoNextFile(TPassString& fname) {
  if (OnProtocolNextFile) {
    OnProtocolNextFile(m_self, fname);
    return;
  }
  std::string match;
  NextMaskMatch(*m_data, match);
  fname = match;
}

void TCustomProtocol::DoResume(TWriteFailAction& resume) {
  if (OnProtocolResume) OnProtocolResume(m_self, resume);
}

void TCustomProtocol::DoStatus(std::uint16_t options) {
  if (m_statusDisplay != nullptr) {
    m_statusDisplay->UpdateDisplay((options & kStatusFirst) != 0, (options & kStatusLast) != 0);
  }
  if (OnProtocolStatus) OnProtocolStatus(m_self, options);
}

void TCustomProtocol::ForgetWatcher() {
  EndReceiverBlockedForClose();  // a Closed notice will not reach us any more
  if (m_watchedPort == nullptr) return;
  m_watchedPort->RemovePortWatcher(this);
  m_watchedPort = nullptr;
}

}  // namespace chipfeed::protocol
