/*
 * Runs the protocol-independent part of a transfer on the shared TransferData record.
 * CreateTransferData fills a new record with default settings and the built-in file procedures.
 * StartTransfer registers triggers and the record on the port, runs the protocol's prepare step
 * and first handler call, and then attaches the handler; StopTransfer and SignalEnd undo that
 * registration and settle the result. Between those steps the handler reads the file through
 * ReadSourceBlock's read-ahead buffer and sends notices through NoticeWindow. RunDepth pairs
 * ReportFirst with ReportLast, so nested runs report only the outermost start and end.
 */
#include "protocol/transfer_core.h"

#include <algorithm>
#include <cstring>

#include "port/port_exception.h"
#include "port/result_codes.h"
#include "protocol/notice_channel.h"

namespace chipfeed::protocol {
namespace {

// Without an open port a character is taken as 10 line bits, so 9600 bit/s gives 960 characters
// per second.
constexpr int kBitsWithoutPort = 10;
constexpr int kStartAndStopBits = 2;  // one start bit, and one stop bit however many are set
constexpr unsigned kDataThreshold = 1;
constexpr unsigned kPendingMask = 0xFFFF;  // the pending count is a 16-bit value
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::int64_t kPercent = 100;

void EndMaskSearch(TransferData& d) {
  d.Search.MaskSearch.End();
  d.Search.MaskSearchOpen = false;
}

// The triggers a transfer uses; when the port runs out of them, those already made are dropped
// again so that a failed start leaves nothing behind.
void CreateTriggers(TransferData& d) {
  port::TCustomComPort& p = *d.Port;
  try {
    d.Triggers.WaitTimer = static_cast<std::uint16_t>(p.CreateTimerTrigger());
    d.Triggers.StatusTimer = static_cast<std::uint16_t>(p.CreateTimerTrigger());
    d.Triggers.RoomTrigger = static_cast<std::uint16_t>(p.CreateStatusTrigger(port::stOutBuffFree));
    d.Triggers.DrainTrigger = static_cast<std::uint16_t>(p.CreateStatusTrigger(port::stOutBuffUsed));
    d.Triggers.CarrierTrigger = static_cast<std::uint16_t>(p.CreateStatusTrigger(port::stModem));
  } catch (...) {
    // StopTransfer drops and zeroes every handle already made (the non-zero ones), then the port's
    // exception goes on to StartTransfer's caller.
    StopTransfer(d);
    throw;
  }
}

// A preparation that raised: the status display has been told the transfer started, so it is
// told it ended, and nothing stays registered on the port.
void AbandonStart(TransferData& d) noexcept {
  // Each step is guarded on its own, so a failed report still lets StopTransfer run and nothing
  // replaces the exception the caller rethrows.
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
  d->Settings.UpcaseFileNames = true;
  d->ActiveType = ptNoProtocol;
  d->Settings.HandshakeWait = kDefaultHandshakeWait;
  d->Settings.HandshakeRetry = kDefaultHandshakeRetry;
  d->Settings.BlockSize = kDefaultBlockSize;
  d->Settings.WriteFailAction = wfWriteRename;
  d->Settings.TransmitTimeout = kDefaultTransmitTimeout;
  d->Settings.StatusInterval = kDefaultStatusInterval;
  d->Settings.OptionBits = options;
  // With an open port this is the baud rate over 10 bits, e.g. 19200 gives 1920; SetCharRate
  // counts the real data and parity bits instead.
  if (port != nullptr && port->Open()) d->Settings.CharRate = port->ReadLineSettings().Baud / kBitsWithoutPort;
  d->Settings.FileMask = kDefaultFileMask;
  InstallFileProcedures(*d);
  return d;
}

void InstallFileProcedures(TransferData& d) { d.FileProcs = {OpenSource, ReadSourceBlock, CloseSource}; }

void FreeTransferData(std::unique_ptr<TransferData>& data) { data.reset(); }

void SetCharRate(TransferData& d, long bitsPerSecond) {
  int bits = kBitsWithoutPort;
  if (d.Port != nullptr && d.Port->Open()) {
    const port::TLineSettings line = d.Port->ReadLineSettings();
    // 8 data bits without parity gives 10 bits; 8 with parity gives 11, so 9600 bit/s is 872
    // characters per second.
    bits = line.DataBits + kStartAndStopBits + (line.Parity != port::TParity::pNone ? 1 : 0);
  }
  d.Settings.CharRate = static_cast<std::int32_t>(bitsPerSecond / bits);
}

void StartTransfer(TransferData& d, TProtocolType type, port::TTriggerHandler handler, TPrepareProc prepare) {
  d.ActiveType = type;
  d.Handler = handler;
  // The first NextMaskMatch of this transfer then starts a new search rather than continuing an
  // earlier one.
  d.Search.FirstMatchPending = true;
  if (d.Port == nullptr) port::RaiseForCode(port::ResultPortNotAssigned);
  port::TCustomComPort& p = *d.Port;
  if (!p.Open()) {
    d.Counters.ResultCode = port::ResultDeviceNotOpen;
    SignalEnd(d);  // raises the port's not-open exception
    return;
  }
  p.SetDataThreshold(kDataThreshold);
  CreateTriggers(d);
  // The handler finds the record through this slot, so it must be set before prepare and the first
  // handler call.
  p.SetUserSlot(port::kTransferUserSlot, &d);

  try {
    prepare(d);
  } catch (...) {
    AbandonStart(d);
    throw;
  }
  // prepare may refuse the start without raising by setting a result; the transfer then ends
  // normally, with the finish notice posted.
  if (d.Counters.ResultCode != 0) {
    SignalEnd(d);
    return;
  }

  // The protocol takes its first step here with message 0, before any trigger can fire; lparam
  // carries the dispatcher index as a dispatcher call would.
  handler(p, 0, 0, DispatcherParam(p));
  if (d.Counters.ResultCode != 0) return;  // the handler has ended the transfer

  p.ArmTimerTrigger(d.Triggers.StatusTimer, d.Settings.StatusInterval, true);
  if ((d.Settings.OptionBits & kOptionAbortNoCarrier) != 0) {
    if (p.CarrierPresent()) {
      p.ArmStatusTrigger(d.Triggers.CarrierTrigger, port::kLineDCD, true);
    } else {
      // Handled as a carrier drop, so that the protocol closes its file and reports its end.
      handler(p, port::kNoticeStatus, d.Triggers.CarrierTrigger, DispatcherParam(p));
      if (d.Counters.ResultCode == 0) {
        d.Counters.ResultCode = port::ResultCarrierLost;
        SignalEnd(d);
      }
      return;
    }
  }
  // Attached last, so the dispatcher never calls the handler for a start that failed or ended
  // above.
  p.AttachTriggerHandler(handler);
}

void StopTransfer(TransferData& d) {
  const bool portOpen = d.Port != nullptr && d.Port->Open();
  TTransferTriggers& t = d.Triggers;
  for (std::uint16_t* handle : {&t.WaitTimer, &t.StatusTimer, &t.RoomTrigger, &t.DrainTrigger, &t.CarrierTrigger}) {
    // Zeroing before dropping makes a repeated StopTransfer, such as SignalEnd after a failed
    // start, skip handles already gone; a closed port only has them zeroed.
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
  if (d.Search.MaskSearchOpen) EndMaskSearch(d);
  // Closing goes through FileProcs, so whichever close procedure is installed runs.
  if (d.Source.SourceOpen) d.FileProcs.CloseSource(d);
}

void ResetCounters(TransferData& d) {
  // While a transfer runs (RunDepth not 0) the file's size and bytes left are kept, so a nested
  // reset does not blank the figures of the file in hand.
  if (d.Counters.RunDepth == 0) {
    d.Counters.SourceSize = 0;
    d.Counters.BytesLeft = 0;
  }
  d.Counters.AckedBytes = 0;
  d.Counters.SequenceNo = 0;
  d.Counters.TransferTicks = 0;
  d.Counters.BlockErrors = 0;
  d.Counters.TotalErrors = 0;
  d.Counters.StatusCode = port::StatusOk;
  d.Counters.ResultCode = 0;
}

void ReportFirst(TransferData& d) {
  // The outermost call sends kStatusFirst and a nested one kStatusRunning; ReportLast sends
  // kStatusLast only when RunDepth returns to 0.
  StatusNotice(d, d.Counters.RunDepth == 0 ? kStatusFirst : kStatusRunning);
  ++d.Counters.RunDepth;
}

void ReportLast(TransferData& d) {
  // An unmatched call does nothing, so RunDepth never goes below 0.
  if (d.Counters.RunDepth == 0) return;
  --d.Counters.RunDepth;
  StatusNotice(d, d.Counters.RunDepth == 0 ? kStatusLast : kStatusRunning);
}

void ReportError(TransferData& d, int code) {
  if (d.NoticeWindow != nullptr) {
    TNotice notice{TNoticeKind::Error, code, {}};
    d.NoticeWindow->Send(notice);
  }
  // Stored even without a window, so SignalEnd keeps it as the result rather than deriving one
  // from StatusCode.
  d.Counters.ResultCode = code;
}

void SignalEnd(TransferData& d) {
  StopTransfer(d);
  if (d.Counters.ResultCode == 0) d.Counters.ResultCode = port::ResultFromStatus(d.Counters.StatusCode);
  if (d.Port == nullptr) port::RaiseForCode(port::ResultPortNotAssigned);
  (void)d.Port->DispatcherIndex();  // a closed port raises here, before anything is posted
  PostFinish(d);
}

bool NextMaskMatch(TransferData& d, std::string& name) {
  name.clear();
  const std::string& mask = d.Settings.FileMask;
  if (mask.empty()) {
    ReportError(d, port::ResultNoSearchMask);
    return false;
  }
  // Each failure of Start ends the search at once, so MaskSearchOpen stays true only while a
  // search is live.
  if (d.Search.FirstMatchPending) {
    const TMaskSearch::TStart start = d.Search.MaskSearch.Start(mask);
    d.Search.MaskSearchOpen = true;
    switch (start) {
      case TMaskSearch::TStart::Found: d.Search.FirstMatchPending = false; break;
      case TMaskSearch::TStart::NoMatch:
        ReportError(d, port::ResultNoMatchingFiles);
        EndMaskSearch(d);
        return false;
      case TMaskSearch::TStart::DirectoryMissing:
        ReportError(d, port::ResultDirectoryNotFound);
        EndMaskSearch(d);
        return false;
      case TMaskSearch::TStart::Failed:
        ReportError(d, -port::IoResultFromErrno(d.Search.MaskSearch.SystemError()));
        EndMaskSearch(d);
        return false;
    }
  }
  if (d.Search.MaskSearch.Next(name)) return true;
  EndMaskSearch(d);  // no more matches is no error
  return false;
}

void OpenSource(TransferData& d) {
  // ResultCode alone then tells whether this open failed; an already open file keeps its position
  // and counters.
  d.Counters.ResultCode = 0;
  if (d.Source.SourceOpen) return;
  const std::string& path = d.Settings.TransferPath;
  if (path.empty()) {
    ReportError(d, -port::IoFileNotFound);
    return;
  }
  // Allocated before the open and released when it fails, so ReadBuffer is held only while the
  // file is open.
  d.Source.ReadBuffer = std::make_unique<std::uint8_t[]>(kReadAheadSize);
  d.Source.SavedFileMode = kSourceFileMode;
  if (const int io = d.Source.SourceFile.Open(path); io != 0) {
    ReportError(d, -io);
    d.Source.ReadBuffer.reset();
    return;
  }
  // The size is narrowed to 32 bits and set before the running status, so that notice already
  // shows it.
  d.Counters.SourceSize = static_cast<std::int32_t>(d.Source.SourceFile.Size());
  d.Counters.BytesLeft = d.Counters.SourceSize.load();
  StatusNotice(d, kStatusRunning);
  d.Counters.SourceDate = d.Source.SourceFile.PackedDate();
  // All offsets at 0 make the first ReadSourceBlock refill the buffer from the start of the file.
  d.Source.ReadOffset = 0;
  d.Source.BufferStart = 0;
  d.Source.BufferEnd = 0;
  d.Source.PrevReadAt = 0;
  d.Source.TailInBuffer = false;
  d.Source.SourceOpen = true;
}

void CloseSource(TransferData& d) {
  if (!d.Source.SourceOpen) return;
  d.Source.SourceFile.Close();
  d.Source.ReadBuffer.reset();
  d.Source.SourceOpen = false;
}

bool ReadSourceBlock(TransferData& d, std::uint8_t* destination, unsigned& size) {
  TSourceReadAhead& r = d.Source;
  if (r.ReadOffset >= d.Counters.SourceSize) {
    size = 0;
    return true;
  }
  // Moving past the buffered range starts the refill at the new offset; moving back below the
  // previous request discards the buffer.
  if (r.ReadOffset > r.BufferEnd) r.BufferEnd = r.ReadOffset;
  if (r.ReadOffset < r.PrevReadAt) r.BufferEnd = r.ReadOffset;  // a step back: read afresh

  std::uint8_t* buffer = r.ReadBuffer.get();
  if (buffer == nullptr) {
    ReportError(d, port::ResultDeviceNotOpen);  // the file is not open: I/O result 103
    size = 0;
    return true;
  }
  const auto wanted = static_cast<std::int32_t>(size);
  // A refill moves the bytes from ReadOffset to BufferEnd to the front and reads the rest of the
  // buffer from the file at BufferEnd.
  if (r.ReadOffset + wanted > r.BufferEnd) {
    const std::int32_t kept = r.BufferEnd - r.ReadOffset;
    if (kept > 0) std::memmove(buffer, buffer + (r.ReadOffset - r.BufferStart), static_cast<std::size_t>(kept));
    const std::size_t keptBytes = static_cast<std::size_t>(std::max(kept, 0));
    const std::size_t ask = kReadAheadSize - keptBytes;
    const TSourceFile::TReadResult read = r.SourceFile.ReadAt(r.BufferEnd, buffer + keptBytes, ask);
    if (read.IoResult != 0) {
      ReportError(d, -read.IoResult);
      size = 0;
      return true;
    }
    r.BufferStart = r.ReadOffset;
    r.BufferEnd = r.ReadOffset + static_cast<std::int32_t>(kReadAheadSize);
    // A short read puts the end of the file in the buffer: DataEnd marks it and kPaddingByte fills
    // the rest. A 300-byte file read from offset 0 gives DataEnd 300.
    if (read.Count < ask) {
      r.DataEnd = r.BufferStart + static_cast<std::int32_t>(keptBytes + read.Count);
      std::fill(buffer + keptBytes + read.Count, buffer + kReadAheadSize, kPaddingByte);
      r.TailInBuffer = true;
    } else {
      r.TailInBuffer = false;
    }
  }
  std::memcpy(destination, buffer + (r.ReadOffset - r.BufferStart), size);
  r.PrevReadAt = r.ReadOffset;
  // Continuing with 128-byte blocks, the request at 256 reaches 384, past DataEnd 300, so size
  // becomes 44 and the block is the last.
  if (r.TailInBuffer && r.ReadOffset + wanted >= r.DataEnd) {
    size = static_cast<unsigned>(r.DataEnd - r.ReadOffset);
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
  const std::int64_t acked = d.Counters.AckedBytes;
  const unsigned blockSize = d.Settings.BlockSize;
  // With less than a block pending, every acknowledged byte counts as sent. Otherwise the data
  // still queued is subtracted: pending 300, block 128, Overhead 5 gives 300 - 2*5 = 290, so 1024
  // acknowledged bytes report 734.
  if (blockSize == 0 || pending < blockSize) return static_cast<std::int32_t>(acked);
  const std::int64_t overhead = d.Settings.Overhead;
  const std::int64_t onLine =
      static_cast<std::int64_t>(pending) - static_cast<std::int64_t>(pending / blockSize) * overhead;
  return static_cast<std::int32_t>(std::max<std::int64_t>(acked - onLine, 0));
}

std::int32_t BytesRemaining(const TransferData& d) {
  return std::max<std::int32_t>(d.Counters.SourceSize - BytesTransferred(d), 0);
}

std::int32_t EstimateSeconds(const TransferData& d, std::int32_t bytes) {
  if (bytes == 0) return 0;
  const std::int64_t charRate = d.Settings.CharRate;
  const std::int64_t blockSize = d.Settings.BlockSize;
  // turn is the characters the line could carry during one block's turnaround: TurnDelay
  // milliseconds times CharRate over 1000.
  const std::int64_t turn = charRate * static_cast<std::int64_t>(d.Settings.TurnDelay) / kMillisecondsPerSecond;
  const std::int64_t perBlock = blockSize + static_cast<std::int64_t>(d.Settings.Overhead) + turn;
  if (perBlock <= 0) return 0;
  // The data's share of each block time, in whole percent, scales the character rate: CharRate
  // 960, block 128, Overhead 5, no turnaround gives perBlock 133, share 96, rate 921, so 9210
  // bytes take 10 s.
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
  // An undelivered notice or an answer of 0 means no further file; otherwise the name the
  // component wrote into the notice becomes TransferPath.
  if (!result.Delivered || result.Answer == 0) return false;
  d.Settings.TransferPath = notice.FileName;
  return true;
}

void PostFinish(TransferData& d) {
  if (d.NoticeWindow == nullptr) return;
  d.NoticeWindow->Post(TNotice{TNoticeKind::Finish, d.Counters.ResultCode, {}});
}

void PaceStatus(TransferData& d, unsigned triggerValue) {
  // The status timer's notice carries its handle as the value; a 0 handle never matches, so
  // without a timer only ReportDue starts a report.
  const bool timerFired = d.Triggers.StatusTimer != 0 && triggerValue == d.Triggers.StatusTimer;
  if (!timerFired && !d.Counters.ReportDue) return;
  if (d.Counters.ClockRunning) {
    d.Counters.TransferTicks = static_cast<std::int32_t>(port::TicksElapsed(d.Counters.Clock));
  }
  long left = 0;
  try {
    left = d.Port->TimerTriggerLeft(d.Triggers.StatusTimer);
  } catch (const port::EPortException&) {
    left = 0;
  }
  // A due report waits while the timer still runs, so reports stay a StatusInterval apart; a port
  // that raises counts as run out.
  if (left > 0) return;
  StatusNotice(d, kStatusRunning);
  d.Port->ArmTimerTrigger(d.Triggers.StatusTimer, d.Settings.StatusInterval, true);
  d.Counters.ReportDue = false;
}

std::int32_t DispatcherParam(port::TCustomComPort& p) {
  // The index is shifted as unsigned and then read as a signed lparam.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p.DispatcherIndex()) << port::kDispatcherIndexShift);
}

}  // namespace chipfeed::protocol
