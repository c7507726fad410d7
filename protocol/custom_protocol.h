#pragma once
// The protocol component's machinery: transfer settings kept in the transfer record, starting
// and cancelling a transmit on a serial port, and turning the engine's notices into events on
// the user-interface thread. TProtocol publishes it.
//
// Threads: every member is called on the user-interface thread, the thread that owns the
// notice channel. The transfer itself runs on the port's dispatcher thread; its notices come
// back through the channel, so every event is raised on the user-interface thread.
//
// Links: the linked port must outlive its link; unlink it (SetComPort(nullptr)) before
// destroying it. A status display or a log is linked to one component at a time, and both
// sides always agree (see TAbstractStatus); whichever of the two is destroyed first unlinks
// the other. Assign leaves the display and log links as they are, since a display or log
// cannot follow two components.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "port/custom_com_port.h"
#include "port/ticks.h"
#include "protocol/notice_channel.h"
#include "protocol/protocol_types.h"
#include "protocol/stored_protocol_settings.h"
#include "protocol/transfer_data.h"

namespace chipfeed::protocol {

class TProtocol;
class TAbstractStatus;
class TProtocolLog;

using TProtocolAcceptEvent = std::function<void(TProtocol& cp, bool& accept, TPassString& fname)>;
using TProtocolErrorEvent = std::function<void(TProtocol& cp, int errorCode)>;
using TProtocolFinishEvent = std::function<void(TProtocol& cp, int errorCode)>;
using TProtocolLogEvent = std::function<void(TProtocol& cp, std::uint16_t log)>;
using TProtocolNextFileEvent = std::function<void(TProtocol& cp, TPassString& fname)>;
using TProtocolResumeEvent = std::function<void(TProtocol& cp, TWriteFailAction& resume)>;
using TProtocolStatusEvent = std::function<void(TProtocol& cp, std::uint16_t options)>;

// Values the component starts with.
inline constexpr unsigned kComponentFinishWait = static_cast<unsigned>(port::SecondsToTicks(20));
inline constexpr unsigned kComponentTurnDelay = 0;
inline constexpr unsigned kComponentOverhead = 0;
inline constexpr unsigned kComponentXYmodemBlockWait = static_cast<unsigned>(port::SecondsToTicks(5));

class TCustomProtocol : public port::TPortWatcher, public TNoticeReceiver {
 public:
  ~TCustomProtocol() override;
  TCustomProtocol(const TCustomProtocol&) = delete;
  TCustomProtocol& operator=(const TCustomProtocol&) = delete;

 protected:
  // `self` is the published component the events are raised with. A missing channel raises
  // EInternal, as the notice window could not be made.
  TCustomProtocol(TProtocol& self, std::unique_ptr<TNoticeChannel> channel);

  // ---- operations ---------------------------------------------------------------------------
  // Starts sending: raises EPortNotAssigned without a port, the port's exceptions when it is
  // closed or out of triggers. Returns after the first status and the next-file event and the
  // opening of the file; the rest arrives as events.
  void BeginSending();
  // Cancels a running transfer on the calling thread; true when the transfer ended during the
  // call. Does nothing when nothing runs.
  bool AbortTransfer();
  // Copies the settings, the port link and the events of another component (not while either
  // transfers).
  void Assign(const TCustomProtocol& source);

  static std::string StatusText(int code);
  std::int32_t EstimateSeconds(std::int32_t bytes) const;

  // ---- properties ---------------------------------------------------------------------------
  port::TCustomComPort* ComPort() const { return m_comPort; }
  void SetComPort(port::TCustomComPort* port);
  TProtocolType ProtocolType() const { return m_protocolType; }
  void SetProtocolType(TProtocolType type);
  std::string DestinationDirectory() const;
  void SetDestinationDirectory(const std::string& directory);
  std::string FileMask() const;
  void SetFileMask(const std::string& mask);
  TBlockCheckMethod BlockCheckMethod() const;
  void SetBlockCheckMethod(TBlockCheckMethod method);
  unsigned HandshakeRetry() const;
  void SetHandshakeRetry(unsigned retry);
  unsigned HandshakeWait() const;
  void SetHandshakeWait(unsigned ticks);
  unsigned TransmitTimeout() const;
  void SetTransmitTimeout(unsigned ticks);
  unsigned FinishWait() const;
  void SetFinishWait(unsigned ticks);
  unsigned TurnDelay() const;
  void SetTurnDelay(unsigned milliseconds);
  unsigned Overhead() const;
  void SetOverhead(unsigned bytes);
  TWriteFailAction WriteFailAction() const;
  void SetWriteFailAction(TWriteFailAction action);
  bool HonorDirectory() const { return Option(kOptionHonorDirectory); }
  void SetHonorDirectory(bool on) { SetOption(kOptionHonorDirectory, on); }
  bool IncludeDirectory() const { return Option(kOptionIncludeDirectory); }
  void SetIncludeDirectory(bool on) { SetOption(kOptionIncludeDirectory, on); }
  bool RTSLowForWrite() const { return Option(kOptionRTSLowForWrite); }
  void SetRTSLowForWrite(bool on) { SetOption(kOptionRTSLowForWrite, on); }
  bool AbortNoCarrier() const { return Option(kOptionAbortNoCarrier); }
  void SetAbortNoCarrier(bool on) { SetOption(kOptionAbortNoCarrier, on); }
  bool BP2KTransmit() const { return Option(kOptionBP2KTransmit); }
  void SetBP2KTransmit(bool on) { SetOption(kOptionBP2KTransmit, on); }
  bool AsciiSuppressCtrlZ() const { return Option(kOptionAsciiSuppressCtrlZ); }
  void SetAsciiSuppressCtrlZ(bool on) { SetOption(kOptionAsciiSuppressCtrlZ, on); }
  TAbstractStatus* StatusDisplay() const { return m_statusDisplay; }
  void SetStatusDisplay(TAbstractStatus* display);
  TProtocolLog* ProtocolLog() const { return m_protocolLog; }
  void SetProtocolLog(TProtocolLog* log);
  unsigned StatusInterval() const;
  void SetStatusInterval(unsigned ticks);
  std::string FileName() const;
  void SetFileName(const std::string& name);
  unsigned XYmodemBlockWait() const;
  void SetXYmodemBlockWait(unsigned ticks);
  bool UpcaseFileNames() const;
  void SetUpcaseFileNames(bool on);

  // Settings of the other protocols: stored only.
  bool ZmodemOptionOverride() const { return m_stored.ZmodemOptionOverride; }
  void SetZmodemOptionOverride(bool on) { m_stored.ZmodemOptionOverride = on; }
  bool ZmodemSkipNoFile() const { return m_stored.ZmodemSkipNoFile; }
  void SetZmodemSkipNoFile(bool on) { m_stored.ZmodemSkipNoFile = on; }
  unsigned ZmodemFileOption() const { return m_stored.ZmodemFileOption; }
  void SetZmodemFileOption(unsigned option) { m_stored.ZmodemFileOption = option; }
  bool ZmodemRecover() const { return m_stored.ZmodemRecover; }
  void SetZmodemRecover(bool on) { m_stored.ZmodemRecover = on; }
  bool Zmodem8K() const { return m_stored.Zmodem8K; }
  void SetZmodem8K(bool on) { m_stored.Zmodem8K = on; }
  unsigned ZmodemFinishRetry() const { return m_stored.ZmodemFinishRetry; }
  void SetZmodemFinishRetry(unsigned retry) { m_stored.ZmodemFinishRetry = retry; }
  bool ZmodemEscControl() const { return m_stored.ZmodemEscControl; }
  void SetZmodemEscControl(bool on) { m_stored.ZmodemEscControl = on; }
  unsigned KermitMaxLen() const { return m_stored.KermitMaxLen; }
  void SetKermitMaxLen(unsigned length) { m_stored.KermitMaxLen = length; }
  unsigned KermitMaxWindows() const { return m_stored.KermitMaxWindows; }
  void SetKermitMaxWindows(unsigned windows) { m_stored.KermitMaxWindows = windows; }
  unsigned KermitSWCTurnDelay() const { return m_stored.KermitSWCTurnDelay; }
  void SetKermitSWCTurnDelay(unsigned delay) { m_stored.KermitSWCTurnDelay = delay; }
  unsigned KermitTimeoutSecs() const { return m_stored.KermitTimeoutSecs; }
  void SetKermitTimeoutSecs(unsigned seconds) { m_stored.KermitTimeoutSecs = seconds; }
  char KermitPadCharacter() const { return m_stored.KermitPadCharacter; }
  void SetKermitPadCharacter(char c) { m_stored.KermitPadCharacter = c; }
  unsigned KermitPadCount() const { return m_stored.KermitPadCount; }
  void SetKermitPadCount(unsigned count) { m_stored.KermitPadCount = count; }
  char KermitTerminator() const { return m_stored.KermitTerminator; }
  void SetKermitTerminator(char c) { m_stored.KermitTerminator = c; }
  char KermitCtlPrefix() const { return m_stored.KermitCtlPrefix; }
  void SetKermitCtlPrefix(char c) { m_stored.KermitCtlPrefix = c; }
  char KermitHighbitPrefix() const { return m_stored.KermitHighbitPrefix; }
  void SetKermitHighbitPrefix(char c) { m_stored.KermitHighbitPrefix = c; }
  char KermitRepeatPrefix() const { return m_stored.KermitRepeatPrefix; }
  void SetKermitRepeatPrefix(char c) { m_stored.KermitRepeatPrefix = c; }
  unsigned AsciiCharDelay() const { return m_stored.AsciiCharDelay; }
  void SetAsciiCharDelay(unsigned delay) { m_stored.AsciiCharDelay = delay; }
  unsigned AsciiLineDelay() const { return m_stored.AsciiLineDelay; }
  void SetAsciiLineDelay(unsigned delay) { m_stored.AsciiLineDelay = delay; }
  char AsciiEOLChar() const { return m_stored.AsciiEOLChar; }
  void SetAsciiEOLChar(char c) { m_stored.AsciiEOLChar = c; }
  unsigned AsciiCRTranslation() const { return m_stored.AsciiCRTranslation; }
  void SetAsciiCRTranslation(unsigned translation) { m_stored.AsciiCRTranslation = translation; }
  unsigned AsciiLFTranslation() const { return m_stored.AsciiLFTranslation; }
  void SetAsciiLFTranslation(unsigned translation) { m_stored.AsciiLFTranslation = translation; }
  unsigned AsciiEOFTimeout() const { return m_stored.AsciiEOFTimeout; }
  void SetAsciiEOFTimeout(unsigned ticks) { m_stored.AsciiEOFTimeout = ticks; }

  // ---- read-only values (lock-free; may mix two consecutive steps of a transfer) -------------
  std::int32_t BytesTransferred() const;
  std::int32_t BytesRemaining() const;
  unsigned BlockErrors() const;
  unsigned TotalErrors() const;
  std::int32_t TransferTicks() const;
  std::int32_t SourceSize() const;
  unsigned CurrentBlockSize() const;
  std::int32_t StartOffset() const;
  std::int32_t LineBitRate() const;
  int TransferStatus() const;
  bool Running() const;

  // ---- notice operations, on the user-interface thread ----------------------------------------
  virtual void DoAccept(bool& accept, TPassString& fname);
  virtual void DoError(int errorCode);
  virtual void DoFinish(int errorCode);
  virtual void DoLog(std::uint16_t log);
  virtual void DoNextFile(TPassString& fname);
  virtual void DoResume(TWriteFailAction& resume);
  virtual void DoStatus(std::uint16_t options);

  // ---- events -------------------------------------------------------------------------------
  TProtocolAcceptEvent OnProtocolAccept;
  TProtocolErrorEvent OnProtocolError;
  TProtocolFinishEvent OnProtocolFinish;
  TProtocolLogEvent OnProtocolLog;
  TProtocolNextFileEvent OnProtocolNextFile;
  TProtocolResumeEvent OnProtocolResume;
  TProtocolStatusEvent OnProtocolStatus;

 private:
  void HandlePortNotice(port::TCustomComPort& port, port::TPortNotice notice) override;
  int HandleNotice(TNotice& notice) override;

  bool Option(std::uint32_t bit) const;
  void SetOption(std::uint32_t bit, bool on);
  void SetUpProtocol(TProtocolType type);
  void ForgetWatcher();
  void EndReceiverBlockedForClose();

  TProtocol& m_self;
  std::unique_ptr<TNoticeChannel> m_channel;
  std::unique_ptr<TransferData> m_data;
  port::TCustomComPort* m_comPort = nullptr;
  port::TCustomComPort* m_watchedPort = nullptr;  // where our watcher is registered
  TAbstractStatus* m_statusDisplay = nullptr;
  TProtocolLog* m_protocolLog = nullptr;
  TProtocolType m_protocolType = ptNoProtocol;
  bool m_reapplySettings = false;  // set by the first ProtocolType change
  bool m_ratePending = true;       // CharRate is taken from the first transfer's speed
  port::TTriggerHandler m_handler = nullptr;
  bool m_receiverBlockedForClose = false;  // between the closing and the closed notice

  unsigned m_xyModemBlockWait = kComponentXYmodemBlockWait;
  TStoredProtocolSettings m_stored;  // the other protocols' settings
};

}  // namespace chipfeed::protocol
