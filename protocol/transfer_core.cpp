#include "protocol/transfer_core.h"

#include <algorithm>
#include <cstring>

#include "port/port_exception.h"
#include "port/result_codes.h"
#include "protocol/notice_channel.h"

namespace chipfeed::protocol {
namespace {

constexpr int kBitsWithoutPort = 10;
constexpr int kStartAndStopBits = 2;  // one start bit, and one stop bit however many are set
constexpr unsigned kDataThreshold = 1;
constexpr unsigned kPendingMask = 0xFFFF;  // the pending count is a 16-bit value
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kPercent = 100;

void EndMaskSearch(TransferData& d) {
  d.MaskSearch.End();
  d.MaskSearchOpen = false;
}

// The triggers a transfer uses; when the port runs out of them, those already made are dropped
// again so that a failed start leaves nothing behind.
void CreateTriggers(TransferData& d) {
  port::TCustomComPort& p = *d.Port;
  try {
    d.WaitTimer = static_cast<std::uint16_t>(p.CreateTimerTrigger());
    d.StatusTimer = static_cast<std::uint16_t>(p.CreateTimerTrigger());
    d.RoomTrigger = static_cast<std::uint16_t>(p.CreateStatusTrigger(port::stOutBuffFree));
    d.DrainTrigger = static_cast<std::uint16_t>(p.CreateStatusTrigger(port::stOutBuffUsed));
    d.CarrierTrigger = static_cast<std::uint16_t>(p.CreateStatusTrigger(port::stModem));
  } catch (...) {
    StopTransfer(d);
    throw;
  }
}

// A preparation that raised: the status display has been told the transfer started, so it is
// told it ended, and nothing stays registered on the port.
void AbandonStart(TransferData& d) noexcept {
  try {
    ReportLast(d);
  } catch (...) {
  }
  try {
    StopTransfer(d);
  } catch (...) {
  }
}

}  // namespace

std::unique_ptr<TransferData> CreateTransferData(port::TCustomComPort* port, std::uint32_t options) {
  auto d = std::make_unique<TransferData>();
  d->Port = port;
  d->UpcaseFileNames = true;
  d->ActiveType = ptNoProtocol;
  d->HandshakeWait = kDefaultHandshakeWait;
  d->HandshakeRetry = kDefaultHandshakeRetry;
  d->BlockSize = kDefaultBlockSize;
  d->WriteFailAction = wfWriteRename;
  d->TransmitTimeout = kDefaultTransmitTimeout;
  d->StatusInterval = kDefaultStatusInterval;
  d->OptionBits = options;
  if (port != nullptr && port->Open()) d->CharRate = port->ReadLineSettings().Baud / kBitsWithoutPort;
  d->FileMask = kDefaultFileMask;
  InstallFileProcedures(*d);
  return d;
}

void InstallFileProcedures(TransferData& d) { d.FileProcs = {OpenSource, ReadSourceBlock, CloseSource}; }

void FreeTransferData(std::unique_ptr<TransferData>& data) { data.reset(); }

void SetCharRate(TransferData& d, long bitsPerSecond) {
  int bits = kBitsWithoutPort;
  if (d.Port != nullptr && d.Port->Open()) {
    const port::TLineSettings line = d.Port->ReadLineSettings();
    bits = line.DataBits + kStartAndStopBits + (line.Parity != port::TParity::pNone ? 1 : 0);
  }
  d.CharRate = static_cast<std::int32_t>(bitsPerSecond / bits);
}

void StartTransfer(TransferData& d, TProtocolType type, port::TTriggerHandler handler, TPrepareProc prepare) {
  d.ActiveType = type;
  d.Handler = handler;
  d.FirstMatchPending = true;
  if (d.Port == nullptr) port::RaiseForCode(port::ResultPortNotAssigned);
  port::TCustomComPort& p = *d.Port;
  if (!p.Open()) {
    d.ResultCode = port::ResultDeviceNotOpen;
    SignalEnd(d);  // raises the port's not-open exception
    return;
  }
  p.SetDataThreshold(kDataThreshold);
  CreateTriggers(d);
  p.SetUserSlot(port::kTransferUserSlot, &d);

  try {
    prepare(d);
  } catch (...) {
    AbandonStart(d);
    throw;
  }
  if (d.ResultCode != 0) {
    SignalEnd(d);
    return;
  }

  handler(p, 0, 0, DispatcherParam(p));
  if (d.ResultCode != 0) return;  // the handler has ended the transfer

  p.ArmTimerTrigger(d.StatusTimer, d.StatusInterval, true);
  if ((d.OptionBits & kOptionAbortNoCarrier) != 0) {
    if (p.CarrierPresent()) {
      p.ArmStatusTrigger(d.CarrierTrigger, port::kLineDCD, true);
    } else {
      // Handled as a carrier drop, so that the protocol closes its file and reports its end.
      handler(p, port::kNoticeStatus, d.CarrierTrigger, DispatcherParam(p));
      if (d.ResultCode == 0) {
        d.ResultCode = port::ResultCarrierLost;
        SignalEnd(d);
      }
      return;
    }
  }
  p.AttachTriggerHandler(handler);
}

void StopTransfer(TransferData& d) {
  const bool portOpen = d.Port != nullptr && d.Port->Open();
  for (std::uint16_t* handle : {&d.WaitTimer, &d.StatusTimer, &d.RoomTrigger, &d.DrainTrigger, &d.CarrierTrigger}) {
    const int h = *handle;
    *handle = 0;
    if (h > 0 && portOpen) {
      try {
        d.Port->DropTrigger(h);
      } catch (const port::EPortException&) {
        // A trigger the port no longer knows is gone already.
      }
    }
  }
  if (portOpen && d.Handler != nullptr) d.Port->DetachTriggerHandler(d.Handler);
  if (d.MaskSearchOpen) EndMaskSearch(d);
  if (d.SourceOpen) d.FileProcs.CloseSource(d);
}

void ResetCounters(TransferData& d) {
  if (d.RunDepth == 0) {
    d.SourceSize = 0;
    d.BytesLeft = 0;
  }
  d.AckedBytes = 0;
  d.SequenceNo = 0;
  d.TransferTicks = 0;
  d.BlockErrors = 0;
  d.TotalErrors = 0;
  d.StatusCode = port::StatusOk;
  d.ResultCode = 0;
}

void ReportFirst(TransferData& d) {
  StatusNotice(d, d.RunDepth == 0 ? kStatusFirst : kStatusRunning);
  ++d.RunDepth;
}

void ReportLast(TransferData& d) {
  if (d.RunDepth == 0) return;
  --d.RunDepth;
  StatusNotice(d, d.RunDepth == 0 ? kStatusLast : kStatusRunning);
}

void ReportError(TransferData& d, int code) {
  if (d.NoticeWindow != nullptr) {
    TNotice notice{TNoticeKind::Error, code, {}};
    d.NoticeWindow->Send(notice);
  }
  d.ResultCode = code;
}

void SignalEnd(TransferData& d) {
  StopTransfer(d);
  if (d.ResultCode == 0) d.ResultCode = port::ResultFromStatus(d.StatusCode);
  if (d.Port == nullptr) port::RaiseForCode(port::ResultPortNotAssigned);
  (void)d.Port->DispatcherIndex();  // a closed port raises here, before anything is posted
  PostFinish(d);
}

bool NextMaskMatch(TransferData& d, std::string& name) {
  name.clear();
  const std::string& mask = d.FileMask;
  if (mask.empty()) {
    ReportError(d, port::ResultNoSearchMask);
    return false;
  }
  if (d.FirstMatchPending) {
    const TMaskSearch::TStart start = d.MaskSearch.Start(mask);
    d.MaskSearchOpen = true;
    switch (start) {
      case TMaskSearch::TStart::Found:
        d.FirstMatchPending = false;
        break;
      case TMaskSearch::TStart::NoMatch:
        ReportError(d, port::ResultNoMatchingFiles);
        EndMaskSearch(d);
        return false;
      case TMaskSearch::TStart::DirectoryMissing:
        ReportError(d, port::ResultDirectoryNotFound);
        EndMaskSearch(d);
        return false;
      case TMaskSearch::TStart::Failed:
        ReportError(d, -port::IoResultFromErrno(d.MaskSearch.SystemError()));
        EndMaskSearch(d);
        return false;
    }
  }
  if (d.MaskSearch.Next(name)) return true;
  EndMaskSearch(d);  // no more matches is no error
  return false;
}

void OpenSource(TransferData& d) {
  d.ResultCode = 0;
  if (d.SourceOpen) return;
  const std::string& path = d.TransferPath;
  if (path.empty()) {
    ReportError(d, -port::IoFileNotFound);
    return;
  }
  d.ReadBuffer = std::make_unique<std::uint8_t[]>(kReadAheadSize);
  d.SavedFileMode = kSourceFileMode;
  if (const int io = d.SourceFile.Open(path); io != 0) {
    ReportError(d, -io);
    d.ReadBuffer.reset();
    return;
  }
  d.SourceSize = static_cast<std::int32_t>(d.SourceFile.Size());
  d.BytesLeft = d.SourceSize.load();
  StatusNotice(d, kStatusRunning);
  d.SourceDate = d.SourceFile.PackedDate();
  d.ReadOffset = 0;
  d.BufferStart = 0;
  d.BufferEnd = 0;
  d.PrevReadAt = 0;
  d.TailInBuffer = false;
  d.SourceOpen = true;
}

void CloseSource(TransferData& d) {
  if (!d.SourceOpen) return;
  d.SourceFile.Close();
  d.ReadBuffer.reset();
  d.SourceOpen = false;
}

bool ReadSourceBlock(TransferData& d, std::uint8_t* destination, unsigned& size) {
  if (d.ReadOffset >= d.SourceSize) {
    size = 0;
    return true;
  }
  if (d.ReadOffset > d.BufferEnd) d.BufferEnd = d.ReadOffset;
  if (d.ReadOffset < d.PrevReadAt) d.BufferEnd = d.ReadOffset;  // a step back: read afresh

  std::uint8_t* buffer = d.ReadBuffer.get();
  if (buffer == nullptr) {
    ReportError(d, port::ResultDeviceNotOpen);  // the file is not open: I/O result 103
    size = 0;
    return true;
  }
  const auto wanted = static_cast<std::int32_t>(size);
  if (d.ReadOffset + wanted > d.BufferEnd) {
    const std::int32_t kept = d.BufferEnd - d.ReadOffset;
    if (kept > 0) std::memmove(buffer, buffer + (d.ReadOffset - d.BufferStart), static_cast<std::size_t>(kept));
    const std::size_t keptBytes = static_cast<std::size_t>(std::max(kept, 0));
    const std::size_t ask = kReadAheadSize - keptBytes;
    const TSourceFile::TReadResult read = d.SourceFile.ReadAt(d.BufferEnd, buffer + keptBytes, ask);
    if (read.IoResult != 0) {
      ReportError(d, -read.IoResult);
      size = 0;
      return true;
    }
    d.BufferStart = d.ReadOffset;
    d.BufferEnd = d.ReadOffset + static_cast<std::int32_t>(kReadAheadSize);
    if (read.Count < ask) {
      d.DataEnd = d.BufferStart + static_cast<std::int32_t>(keptBytes + read.Count);
      std::fill(buffer + keptBytes + read.Count, buffer + kReadAheadSize, kPaddingByte);
      d.TailInBuffer = true;
    } else {
      d.TailInBuffer = false;
    }
  }
  std::memcpy(destination, buffer + (d.ReadOffset - d.BufferStart), size);
  d.PrevReadAt = d.ReadOffset;
  if (d.TailInBuffer && d.ReadOffset + wanted >= d.DataEnd) {
    size = static_cast<unsigned>(d.DataEnd - d.ReadOffset);
    return true;
  }
  return false;
}

std::int32_t BytesTransferred(const TransferData& d) {
  if (d.Port == nullptr) return 0;
  unsigned pending = 0;
  try {
    if (d.Port->Open()) pending = d.Port->OutputPending() & kPendingMask;
  } catch (const port::EPortException&) {
    pending = 0;
  }
  const std::int64_t acked = d.AckedBytes;
  const unsigned blockSize = d.BlockSize;
  if (blockSize == 0 || pending < blockSize) return static_cast<std::int32_t>(acked);
  const std::int64_t onLine = static_cast<std::int64_t>(pending) -
                              static_cast<std::int64_t>(pending / blockSize) * static_cast<std::int64_t>(d.Overhead);
  return static_cast<std::int32_t>(std::max<std::int64_t>(acked - onLine, 0));
}

std::int32_t BytesRemaining(const TransferData& d) {
  return std::max<std::int32_t>(d.SourceSize - BytesTransferred(d), 0);
}

std::int32_t EstimateSeconds(const TransferData& d, std::int32_t bytes) {
  if (bytes == 0) return 0;
  const std::int64_t charRate = d.CharRate;
  const std::int64_t blockSize = d.BlockSize;
  const std::int64_t turn = charRate * static_cast<std::int64_t>(d.TurnDelay) / kMillisecondsPerSecond;
  const std::int64_t perBlock = blockSize + static_cast<std::int64_t>(d.Overhead) + turn;
  if (perBlock <= 0) return 0;
  const std::int64_t share = blockSize * kPercent / perBlock;
  const std::int64_t rate = charRate * share / kPercent;
  return rate > 0 ? static_cast<std::int32_t>(bytes / rate) : 0;
}

void StatusNotice(TransferData& d, unsigned options) {
  if (d.NoticeWindow == nullptr) return;
  TNotice notice{TNoticeKind::Status, static_cast<int>(options), {}};
  d.NoticeWindow->Send(notice);
}

void LogNotice(TransferData& d, unsigned code) {
  if (d.NoticeWindow == nullptr) return;
  TNotice notice{TNoticeKind::Log, static_cast<int>(code), {}};
  d.NoticeWindow->Send(notice);
}

bool NextFileRequest(TransferData& d) {
  if (d.NoticeWindow == nullptr) return false;
  TNotice notice{TNoticeKind::NextFile, 0, {}};
  const TSendResult result = d.NoticeWindow->Send(notice);
  if (!result.Delivered || result.Answer == 0) return false;
  d.TransferPath = notice.FileName;
  return true;
}

void PostFinish(TransferData& d) {
  if (d.NoticeWindow == nullptr) return;
  d.NoticeWindow->Post(TNotice{TNoticeKind::Finish, d.ResultCode, {}});
}

void PaceStatus(TransferData& d, unsigned triggerValue) {
  const bool timerFired = d.StatusTimer != 0 && triggerValue == d.StatusTimer;
  if (!timerFired && !d.ReportDue) return;
  if (d.ClockRunning) d.TransferTicks = static_cast<std::int32_t>(port::TicksElapsed(d.Clock));
  long left = 0;
  try {
    left = d.Port->TimerTriggerLeft(d.StatusTimer);
  } catch (const port::EPortException&) {
    left = 0;
  }
  if (left > 0) return;
  StatusNotice(d, kStatusRunning);
  d.Port->ArmTimerTrigger(d.StatusTimer, d.StatusInterval, true);
  d.ReportDue = false;
}

std::int32_t DispatcherParam(port::TCustomComPort& p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p.DispatcherIndex()) << port::kDispatcherIndexShift);
}

}  // namespace chipfeed::protocol
