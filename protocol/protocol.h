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

class TProtocol final : public TCustomProtocol {
 public:
  explicit TProtocol(std::unique_ptr<TNoticeChannel> channel) : TCustomProtocol(*this, std::move(channel)) {}

  using TCustomProtocol::AbortTransfer;
  using TCustomProtocol::Assign;
  using TCustomProtocol::BeginSending;
  using TCustomProtocol::EstimateSeconds;
  using TCustomProtocol::StatusText;

  using TCustomProtocol::ComPort;
  using TCustomProtocol::SetComPort;
  using TCustomProtocol::ProtocolType;
  using TCustomProtocol::SetProtocolType;
  using TCustomProtocol::DestinationDirectory;
  using TCustomProtocol::SetDestinationDirectory;
  using TCustomProtocol::FileMask;
  using TCustomProtocol::SetFileMask;
  using TCustomProtocol::BlockCheckMethod;
  using TCustomProtocol::SetBlockCheckMethod;
  using TCustomProtocol::HandshakeRetry;
  using TCustomProtocol::SetHandshakeRetry;
  using TCustomProtocol::HandshakeWait;
  using TCustomProtocol::SetHandshakeWait;
  using TCustomProtocol::TransmitTimeout;
  using TCustomProtocol::SetTransmitTimeout;
  using TCustomProtocol::FinishWait;
  using TCustomProtocol::SetFinishWait;
  using TCustomProtocol::TurnDelay;
  using TCustomProtocol::SetTurnDelay;
  using TCustomProtocol::Overhead;
  using TCustomProtocol::SetOverhead;
  using TCustomProtocol::WriteFailAction;
  using TCustomProtocol::SetWriteFailAction;
  using TCustomProtocol::HonorDirectory;
  using TCustomProtocol::SetHonorDirectory;
  using TCustomProtocol::IncludeDirectory;
  using TCustomProtocol::SetIncludeDirectory;
  using TCustomProtocol::RTSLowForWrite;
  using TCustomProtocol::SetRTSLowForWrite;
  using TCustomProtocol::AbortNoCarrier;
  using TCustomProtocol::SetAbortNoCarrier;
  using TCustomProtocol::BP2KTransmit;
  using TCustomProtocol::SetBP2KTransmit;
  using TCustomProtocol::AsciiSuppressCtrlZ;
  using TCustomProtocol::SetAsciiSuppressCtrlZ;
  using TCustomProtocol::StatusDisplay;
  using TCustomProtocol::SetStatusDisplay;
  using TCustomProtocol::ProtocolLog;
  using TCustomProtocol::SetProtocolLog;
  using TCustomProtocol::StatusInterval;
  using TCustomProtocol::SetStatusInterval;
  using TCustomProtocol::FileName;
  using TCustomProtocol::SetFileName;
  using TCustomProtocol::XYmodemBlockWait;
  using TCustomProtocol::SetXYmodemBlockWait;
  using TCustomProtocol::ZmodemOptionOverride;
  using TCustomProtocol::SetZmodemOptionOverride;
  using TCustomProtocol::ZmodemSkipNoFile;
  using TCustomProtocol::SetZmodemSkipNoFile;
  using TCustomProtocol::ZmodemFileOption;
  using TCustomProtocol::SetZmodemFileOption;
  using TCustomProtocol::ZmodemRecover;
  using TCustomProtocol::SetZmodemRecover;
  using TCustomProtocol::Zmodem8K;
  using TCustomProtocol::SetZmodem8K;
  using TCustomProtocol::ZmodemFinishRetry;
  using TCustomProtocol::SetZmodemFinishRetry;
  using TCustomProtocol::ZmodemEscControl;
  using TCustomProtocol::SetZmodemEscControl;
  using TCustomProtocol::KermitMaxLen;
  using TCustomProtocol::SetKermitMaxLen;
  using TCustomProtocol::KermitMaxWindows;
  using TCustomProtocol::SetKermitMaxWindows;
  using TCustomProtocol::KermitSWCTurnDelay;
  using TCustomProtocol::SetKermitSWCTurnDelay;
  using TCustomProtocol::KermitTimeoutSecs;
  using TCustomProtocol::SetKermitTimeoutSecs;
  using TCustomProtocol::KermitPadCharacter;
  using TCustomProtocol::SetKermitPadCharacter;
  using TCustomProtocol::KermitPadCount;
  using TCustomProtocol::SetKermitPadCount;
  using TCustomProtocol::KermitTerminator;
  using TCustomProtocol::SetKermitTerminator;
  using TCustomProtocol::KermitCtlPrefix;
  using TCustomProtocol::SetKermitCtlPrefix;
  using TCustomProtocol::KermitHighbitPrefix;
  using TCustomProtocol::SetKermitHighbitPrefix;
  using TCustomProtocol::KermitRepeatPrefix;
  using TCustomProtocol::SetKermitRepeatPrefix;
  using TCustomProtocol::AsciiCharDelay;
  using TCustomProtocol::SetAsciiCharDelay;
  using TCustomProtocol::AsciiLineDelay;
  using TCustomProtocol::SetAsciiLineDelay;
  using TCustomProtocol::AsciiEOLChar;
  using TCustomProtocol::SetAsciiEOLChar;
  using TCustomProtocol::AsciiCRTranslation;
  using TCustomProtocol::SetAsciiCRTranslation;
  using TCustomProtocol::AsciiLFTranslation;
  using TCustomProtocol::SetAsciiLFTranslation;
  using TCustomProtocol::AsciiEOFTimeout;
  using TCustomProtocol::SetAsciiEOFTimeout;
  using TCustomProtocol::UpcaseFileNames;
  using TCustomProtocol::SetUpcaseFileNames;

  using TCustomProtocol::BytesTransferred;
  using TCustomProtocol::BytesRemaining;
  using TCustomProtocol::BlockErrors;
  using TCustomProtocol::TotalErrors;
  using TCustomProtocol::TransferTicks;
  using TCustomProtocol::SourceSize;
  using TCustomProtocol::CurrentBlockSize;
  using TCustomProtocol::StartOffset;
  using TCustomProtocol::LineBitRate;
  using TCustomProtocol::TransferStatus;
  using TCustomProtocol::Running;

  using TCustomProtocol::OnProtocolAccept;
  using TCustomProtocol::OnProtocolError;
  using TCustomProtocol::OnProtocolFinish;
  using TCustomProtocol::OnProtocolLog;
  using TCustomProtocol::OnProtocolNextFile;
  using TCustomProtocol::OnProtocolResume;
  using TCustomProtocol::OnProtocolStatus;
};

}  // namespace chipfeed::protocol
