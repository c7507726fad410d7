/*
 * Declares the component the application creates: a final class over TCustomProtocol that adds no
 * state and only widens access. Its constructor hands the base both the object itself and the
 * notice channel. A using-declaration takes the access of the section it sits in, so every base
 * member named below is public through TProtocol: the transfer control calls, each setting with
 * its setter, the transfer values and the event members. Any base member not named keeps whatever
 * access the base gives it.
 */
#pragma once
// The protocol component the main window uses to send a file with XModem once the target
// loader has answered: its settings, BeginSending, AbortTransfer, the read-only values of the
// running (or last) transfer, and its events, all on the user-interface thread.
//
//   auto protocol = std::make_unique<TProtocol>(std::make_unique<TQtNoticeChannel>());
//   protocol->SetComPort(&port);
//   protocol->SetProtocolType(ptXmodem);
//   protocol->OnProtocolNextFile = [&](TProtocol&, TPassString& name) { name = selectedFile; };
//   protocol->OnProtocolFinish = [&](TProtocol&, int code) { ... };
//   protocol->BeginSending();

#include <memory>

#include "protocol/custom_protocol.h"

namespace chipfeed::protocol {

// TProtocolLog keeps its link as a TProtocol* and calls SetProtocolLog through that pointer, which
// compiles only because SetProtocolLog is among the members made public here. The transfer values,
// such as BytesTransferred, Running or TransferStatus, have no setter among these declarations, so
// they can only be read through this class. Being final, an object reached as a TProtocol is never
// of a further-derived type.
class TProtocol final : public TCustomProtocol {
 public:
  // The base is built first, so *this names an object whose TProtocol part does not exist yet
  // while the base constructor runs. TProtocol declares no data members, so nothing of its own is
  // left to initialise afterwards. This is the only constructor, so no TProtocol exists without a
  // channel. The channel arrives by value and is moved on into the base.
  explicit TProtocol(std::unique_ptr<TNoticeChannel> channel) : TCustomProtocol(*this, std::move(channel)) {}

  using TCustomProtocol::AbortTransfer;
  using TCustomProtocol::Assign;
  using TCustomProtocol::BeginSending;
  using TCustomProtocol::EstimateSeconds;
  using TCustomProtocol::StatusText;

  using TCustomProtocol::AbortNoCarrier;
  using TCustomProtocol::AsciiCharDelay;
  using TCustomProtocol::AsciiCRTranslation;
  using TCustomProtocol::AsciiEOFTimeout;
  using TCustomProtocol::AsciiEOLChar;
  using TCustomProtocol::AsciiLFTranslation;
  using TCustomProtocol::AsciiLineDelay;
  using TCustomProtocol::AsciiSuppressCtrlZ;
  using TCustomProtocol::BlockCheckMethod;
  using TCustomProtocol::BP2KTransmit;
  using TCustomProtocol::ComPort;
  using TCustomProtocol::DestinationDirectory;
  using TCustomProtocol::FileMask;
  using TCustomProtocol::FileName;
  using TCustomProtocol::FinishWait;
  using TCustomProtocol::HandshakeRetry;
  using TCustomProtocol::HandshakeWait;
  using TCustomProtocol::HonorDirectory;
  using TCustomProtocol::IncludeDirectory;
  using TCustomProtocol::KermitCtlPrefix;
  using TCustomProtocol::KermitHighbitPrefix;
  using TCustomProtocol::KermitMaxLen;
  using TCustomProtocol::KermitMaxWindows;
  using TCustomProtocol::KermitPadCharacter;
  using TCustomProtocol::KermitPadCount;
  using TCustomProtocol::KermitRepeatPrefix;
  using TCustomProtocol::KermitSWCTurnDelay;
  using TCustomProtocol::KermitTerminator;
  using TCustomProtocol::KermitTimeoutSecs;
  using TCustomProtocol::Overhead;
  using TCustomProtocol::ProtocolLog;
  using TCustomProtocol::ProtocolType;
  using TCustomProtocol::RTSLowForWrite;
  using TCustomProtocol::SetAbortNoCarrier;
  using TCustomProtocol::SetAsciiCharDelay;
  using TCustomProtocol::SetAsciiCRTranslation;
  using TCustomProtocol::SetAsciiEOFTimeout;
  using TCustomProtocol::SetAsciiEOLChar;
  using TCustomProtocol::SetAsciiLFTranslation;
  using TCustomProtocol::SetAsciiLineDelay;
  using TCustomProtocol::SetAsciiSuppressCtrlZ;
  using TCustomProtocol::SetBlockCheckMethod;
  using TCustomProtocol::SetBP2KTransmit;
  using TCustomProtocol::SetComPort;
  using TCustomProtocol::SetDestinationDirectory;
  using TCustomProtocol::SetFileMask;
  using TCustomProtocol::SetFileName;
  using TCustomProtocol::SetFinishWait;
  using TCustomProtocol::SetHandshakeRetry;
  using TCustomProtocol::SetHandshakeWait;
  using TCustomProtocol::SetHonorDirectory;
  using TCustomProtocol::SetIncludeDirectory;
  using TCustomProtocol::SetKermitCtlPrefix;
  using TCustomProtocol::SetKermitHighbitPrefix;
  using TCustomProtocol::SetKermitMaxLen;
  using TCustomProtocol::SetKermitMaxWindows;
  using TCustomProtocol::SetKermitPadCharacter;
  using TCustomProtocol::SetKermitPadCount;
  using TCustomProtocol::SetKermitRepeatPrefix;
  using TCustomProtocol::SetKermitSWCTurnDelay;
  using TCustomProtocol::SetKermitTerminator;
  using TCustomProtocol::SetKermitTimeoutSecs;
  using TCustomProtocol::SetOverhead;
  using TCustomProtocol::SetProtocolLog;
  using TCustomProtocol::SetProtocolType;
  using TCustomProtocol::SetRTSLowForWrite;
  using TCustomProtocol::SetStatusDisplay;
  using TCustomProtocol::SetStatusInterval;
  using TCustomProtocol::SetTransmitTimeout;
  using TCustomProtocol::SetTurnDelay;
  using TCustomProtocol::SetUpcaseFileNames;
  using TCustomProtocol::SetWriteFailAction;
  using TCustomProtocol::SetXYmodemBlockWait;
  using TCustomProtocol::SetZmodem8K;
  using TCustomProtocol::SetZmodemEscControl;
  using TCustomProtocol::SetZmodemFileOption;
  using TCustomProtocol::SetZmodemFinishRetry;
  using TCustomProtocol::SetZmodemOptionOverride;
  using TCustomProtocol::SetZmodemRecover;
  using TCustomProtocol::SetZmodemSkipNoFile;
  using TCustomProtocol::StatusDisplay;
  using TCustomProtocol::StatusInterval;
  using TCustomProtocol::TransmitTimeout;
  using TCustomProtocol::TurnDelay;
  using TCustomProtocol::UpcaseFileNames;
  using TCustomProtocol::WriteFailAction;
  using TCustomProtocol::XYmodemBlockWait;
  using TCustomProtocol::Zmodem8K;
  using TCustomProtocol::ZmodemEscControl;
  using TCustomProtocol::ZmodemFileOption;
  using TCustomProtocol::ZmodemFinishRetry;
  using TCustomProtocol::ZmodemOptionOverride;
  using TCustomProtocol::ZmodemRecover;
  using TCustomProtocol::ZmodemSkipNoFile;

  using TCustomProtocol::BlockErrors;
  using TCustomProtocol::BytesRemaining;
  using TCustomProtocol::BytesTransferred;
  using TCustomProtocol::CurrentBlockSize;
  using TCustomProtocol::LineBitRate;
  using TCustomProtocol::Running;
  using TCustomProtocol::SourceSize;
  using TCustomProtocol::StartOffset;
  using TCustomProtocol::TotalErrors;
  using TCustomProtocol::TransferStatus;
  using TCustomProtocol::TransferTicks;

  using TCustomProtocol::OnProtocolAccept;
  using TCustomProtocol::OnProtocolError;
  using TCustomProtocol::OnProtocolFinish;
  using TCustomProtocol::OnProtocolLog;
  using TCustomProtocol::OnProtocolNextFile;
  using TCustomProtocol::OnProtocolResume;
  using TCustomProtocol::OnProtocolStatus;
};

}  // namespace chipfeed::protocol
