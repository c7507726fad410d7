// The transmitter's states (TTxState) and what moves it on. A "step" runs as soon as its state
// is reached, within the same handler call; the other states wait for an event: data (a reply
// byte is waiting), the wait timer, or an output trigger (room, drain).
//
//   state         event                                              next state
//   (start)       the next-file request names a file                 txInitial
//                 it names none                                      txDone
//   txInitial     first call: file opened, first handshake wait      txHandshake
//                 file not opened, or no handshake wait allowed      txFinished
//   txHandshake   data NAK, 'C' or 'G' (chooses the block check)     txGetBlock
//                 data CAN                                           txFinished
//                 other data, or wait timer: one more wait           txHandshake
//                 ... but the waits are used up                      txFinished
//   txGetBlock    step: block read, room for it in the output        txSendBlock
//                 step: block read, too little room                  txWtFreeSpc
//                 step: the file could not be read (cancel sent)     txFinished
//   txWtFreeSpc   room trigger                                       txSendBlock
//                 wait timer                                         txFinished
//                 data CAN while streaming                           txFinished
//   txSendBlock   step: the block holds no data (end of file)        txFirstEOT
//                 step: an error recorded, or too many block errors  txFinished
//                 step: block written, waiting for replies           txDraining
//                 step: streaming, block written, more to come       txGetBlock
//                 step: streaming, the file's last block written     txEndDrain
//                 step: streaming, CAN or NAK from the receiver      txFinished
//   txDraining    drain trigger, data or wait timer                  txRplyPnding
//   txRplyPnding  data ACK                                           txGetBlock
//                 data ACK to the file's last block                  txFirstEOT
//                 data NAK or other, or wait timer: the block again  txSendBlock / txWtFreeSpc
//                 data CAN, or a CAN among the stale bytes dropped   txFinished
//   txEndDrain    drain trigger or wait timer                        txFirstEOT
//   txFirstEOT    step: EOT sent                                     txEotReply
//   txRestEOT     step: EOT sent again                               txEotReply
//                 step: ... but too many errors                      txFinished
//   txEotReply    data ACK or CAN, or the third NAK (cancel sent)    txFinished
//                 data NAK or other, or wait timer                   txRestEOT
//   txFinished    step: file closed, last status, finish notice      txDone
//   any state     cancel request; carrier drop under AbortNoCarrier; txFinished
//                 lost line with no earlier answer left to read
//   any state     a port operation failed under a step               txDone

#include "protocol/xmodem_sender.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "port/line_trace.h"
#include "port/port_exception.h"
#include "port/result_codes.h"
#include "protocol/block_checks.h"
#include "protocol/transfer_core.h"

namespace chipfeed::protocol {
namespace {

using enum TTxState;

// Three CAN stop the receiver; the backspaces erase them from a terminal that echoes.
constexpr std::array<std::uint8_t, 6> kCancelSequence{kCan, kCan, kCan, kBs, kBs, kBs};
constexpr long kDrainWait = port::SecondsToTicks(60);  // ticks a block may take to leave the output buffer
constexpr unsigned kSequenceMask = 0xFF;
constexpr unsigned kRoomMask = 0xFFFF;  // output room is a 16-bit value
constexpr unsigned kEotNakLimit = 3;
constexpr unsigned kTenSeconds = 10;
constexpr unsigned kTicksPerTenSeconds = static_cast<unsigned>(port::SecondsToTicks(kTenSeconds));
constexpr unsigned kEndWaitFactor = 2;

enum class TAfterStep { EndCall, NextStep, NextStepIfData };

std::string_view TxStateName(TTxState state) {
  switch (state) {
    case txInitial: return "txInitial";
    case txHandshake: return "txHandshake";
    case txGetBlock: return "txGetBlock";
    case txWtFreeSpc: return "txWtFreeSpc";
    case txSendBlock: return "txSendBlock";
    case txDraining: return "txDraining";
    case txRplyPnding: return "txRplyPnding";
    case txEndDrain: return "txEndDrain";
    case txFirstEOT: return "txFirstEOT";
    case txRestEOT: return "txRestEOT";
    case txEotReply: return "txEotReply";
    case txFinished: return "txFinished";
    case txDone: return "txDone";
  }
  return "?";
}

// Every change of state goes through here, so that a field trace (CHIPFEED_TRACE) shows the
// transmitter's course beside the bytes on the line.
void EnterState(TransferData& d, TTxState next) {
  const TTxState previous = std::exchange(d.Xmodem.TxState, next);
  port::TLineTrace& trace = port::TLineTrace::Process();
  if (trace.Enabled() && next != previous) trace.StateChange("xmodem", TxStateName(previous), TxStateName(next));
}

// ---- line helpers -------------------------------------------------------------------------

void ArmWait(TransferData& d, long ticks) { d.Port->ArmTimerTrigger(d.Triggers.WaitTimer, ticks, true); }

void SendCancel(TransferData& d) {
  if (d.Port->Open()) {
    d.Port->DiscardOutput();
    d.Port->WriteBlock(kCancelSequence.data(), kCancelSequence.size());
  }
  d.Counters.ReportDue = true;
}

void CountBlockError(TransferData& d, int status) {
  ++d.Counters.BlockErrors;
  ++d.Counters.TotalErrors;
  d.Counters.StatusCode = status;
  d.Counters.ReportDue = true;
}

bool StartHandshakeWait(TransferData& d) {
  ++d.Xmodem.HandshakeTries;
  if (d.Xmodem.HandshakeTries > d.Settings.HandshakeRetry) {
    ReportError(d, port::ResultFatalTimeout);
    return false;
  }
  ArmWait(d, d.Settings.HandshakeWait);
  if (d.Xmodem.HandshakeTries != 1) {
    ++d.Counters.BlockErrors;
    ++d.Counters.TotalErrors;
    d.Counters.ReportDue = true;
  }
  return true;
}

// The receiver's first byte decides the block check, whatever the protocol type asked for.
bool HandshakeReply(TransferData& d) {
  const std::uint8_t reply = d.Port->ReadByte();
  d.Counters.StatusCode = port::StatusOk;
  switch (reply) {
    case kNak:
      d.Settings.CheckMethod = bcmChecksum;
      d.Xmodem.CrcOn = false;
      break;
    case kCrcRequest:
      d.Settings.CheckMethod = bcmCrc16;
      d.Xmodem.CrcOn = true;
      break;
    case kStreamingRequest:
      d.Settings.CheckMethod = bcmCrc16;
      d.Xmodem.CrcOn = true;
      d.Xmodem.Streaming = true;
      break;
    case kCan:
      d.Counters.StatusCode = port::StatusCancel;
      d.Counters.ReportDue = true;
      break;
    default:
      d.Counters.StatusCode = port::StatusBadReply;
      d.Counters.ReportDue = true;
      break;
  }
  if (d.Counters.StatusCode != port::StatusOk) return false;
  d.ActiveType = TypeFromModes(d.Xmodem.CrcOn, d.Xmodem.LongBlocks, d.Xmodem.Streaming, false);
  return true;
}

void CheckRoom(TransferData& d) {
  // An error recorded earlier is kept: a block that could not be read must not turn into a
  // clean end of file further on.
  // The room a block needs besides its data is the frame around it with the larger check, so
  // that the writes of one block never meet a full buffer.
  const unsigned needed = d.Settings.BlockSize + kXmodemOverhead;
  if ((d.Port->OutputRoom() & kRoomMask) < needed) {
    EnterState(d, txWtFreeSpc);
    ArmWait(d, d.Settings.TransmitTimeout);
    d.Port->ArmStatusTrigger(d.Triggers.RoomTrigger, needed, true);
  } else {
    EnterState(d, txSendBlock);
  }
}

// The block in hand was read for 1024 bytes; only its first 128 go out now. The rest is read
// again from the read-ahead buffer as the following blocks, so the block stays the file's
// last only when its data fits into 128 bytes.
void FallBackToShortBlocks(TransferData& d) {
  d.Settings.BlockSize = kShortBlockSize;
  d.Xmodem.HeaderByte = kSoh;
  d.Counters.BlockErrors = 0;
  if (d.Counters.BlockFill > kShortBlockSize) {
    d.Counters.BlockFill = kShortBlockSize;
    d.Xmodem.SourceExhausted = false;
  }
}

void SendBlock(TransferData& d) {
  if (d.Counters.BlockErrors > d.Xmodem.ErrorLimit) {
    if (d.Xmodem.LongBlocks && d.Settings.BlockSize == kLongBlockSize) {
      FallBackToShortBlocks(d);
    } else {
      SendCancel(d);
      ReportError(d, port::ResultTooManyErrors);
      return;
    }
  }
  const auto number = static_cast<std::uint8_t>(d.Counters.SequenceNo & kSequenceMask);
  d.Port->WriteByte(d.Xmodem.HeaderByte);
  d.Port->WriteByte(number);
  d.Port->WriteByte(static_cast<std::uint8_t>(kSequenceMask - number));
  const std::span<const std::uint8_t> block(d.Xmodem.BlockBuffer.get(), d.Settings.BlockSize);
  d.Xmodem.RunningCheck = 0;
  d.Port->WriteBlock(block.data(), block.size());
  if (d.Xmodem.CrcOn) {
    const std::uint16_t crc = BlockCrc16(block);
    d.Xmodem.RunningCheck = crc;
    d.Port->WriteByte(static_cast<std::uint8_t>(crc >> 8));
    d.Port->WriteByte(static_cast<std::uint8_t>(crc & 0xFF));
  } else {
    d.Xmodem.RunningCheck = BlockChecksum(block);
    d.Port->WriteByte(static_cast<std::uint8_t>(d.Xmodem.RunningCheck & 0xFF));
  }
}

void AcceptBlock(TransferData& d) {
  const auto size = static_cast<std::int32_t>(d.Settings.BlockSize);
  d.Counters.StatusCode = port::StatusOk;
  d.Counters.AckedBytes += size;
  d.Counters.BytesLeft = std::max<std::int32_t>(d.Counters.BytesLeft - size, 0);
  ++d.Counters.SequenceNo;
  d.Source.ReadOffset += size;
}

bool BlockReply(TransferData& d) {
  if (d.Xmodem.Streaming) {
    AcceptBlock(d);
    if (d.Port->ByteWaiting()) {
      const std::uint8_t reply = d.Port->ReadByte();
      if (reply == kCan || reply == kNak) {
        d.Counters.StatusCode = port::StatusCancel;
        d.Counters.ReportDue = true;
      }
    }
    return d.Counters.StatusCode == port::StatusOk;
  }
  switch (d.Port->ReadByte()) {
    case kAck: AcceptBlock(d); return true;
    case kCan:
      d.Counters.StatusCode = port::StatusCancel;
      d.Counters.ReportDue = true;
      return false;
    case kNak: CountBlockError(d, port::StatusBadCheck); return false;
    default: CountBlockError(d, port::StatusBadReply); return false;
  }
}

// Before a block goes out again, whatever else the receiver said is thrown away: a stray byte
// in front of a reply (a second handshake byte, line noise) would otherwise be read as the
// answer to this block, and from then on every reply would be taken for the next block's, so
// that a refused block is never sent again. A receiver that meanwhile cancelled is still
// heard: true when a CAN was among the bytes, and the transfer is then cancelled.
bool DropStaleReplies(TransferData& d) {
  bool cancelled = false;
  while (!cancelled && d.Port->ByteWaiting()) cancelled = d.Port->ReadByte() == kCan;
  d.Port->DiscardInput();
  if (cancelled) {
    d.Counters.StatusCode = port::StatusCancel;
    d.Counters.ReportDue = true;
  }
  return cancelled;
}

void SendEot(TransferData& d, bool first) {
  d.Counters.StatusCode = port::StatusOk;
  if (first) {
    d.Counters.BlockErrors = 0;
    d.Xmodem.EotNaks = 0;
  }
  d.Port->DiscardInput();
  d.Port->WriteByte(kEot);
}

// True when the exchange is over (acknowledged or cancelled by the receiver).
bool EotReply(TransferData& d) {
  switch (d.Port->ReadByte()) {
    case kAck: d.Counters.StatusCode = port::StatusEndOfFile; return true;
    case kCan:
      d.Counters.StatusCode = port::StatusCancel;
      d.Counters.ReportDue = true;
      return true;
    case kNak:
      ++d.Xmodem.EotNaks;
      if (d.Xmodem.EotNaks == kEotNakLimit) {
        SendCancel(d);
        ReportError(d, port::ResultTooManyErrors);
      }
      return false;
    default: CountBlockError(d, port::StatusBadReply); return false;
  }
}

// Streaming: how long the last blocks may take to leave and be answered.
long EndWait(TransferData& d) {
  if (d.Settings.FinishWait != 0) return d.Settings.FinishWait;
  const unsigned ring = d.Port->InputCount() + d.Port->InputRoom();
  const auto rate = static_cast<unsigned>(std::max<std::int32_t>(d.Settings.CharRate, 0));
  const unsigned drain = rate > 0 ? ring / rate * kTicksPerTenSeconds / kTenSeconds : 0;
  return static_cast<long>((drain + d.Xmodem.BlockReplyWait) * kEndWaitFactor);
}

// Bytes that an earlier step already read may still be announced; such a notice finds
// nothing to read.
bool DataStep(TransferData& d, unsigned value) { return value == 0 && d.Port->ByteWaiting(); }

// ---- states ---------------------------------------------------------------------------------

void OnInitial(TransferData& d, unsigned) {
  d.Xmodem.BlockBuffer = std::make_unique<std::uint8_t[]>(kMaxBlockSize);
  if (d.Settings.UpcaseFileNames && kFileNamesIgnoreCase) {
    for (char& c : d.Settings.TransferPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  LogNotice(d, kLogTransmitStarted);
  d.Counters.StatusCode = port::StatusHandshake;
  d.Counters.ReportDue = true;
  d.FileProcs.OpenSource(d);
  if (d.Counters.ResultCode != 0) {
    EnterState(d, txFinished);
    return;
  }
  d.Counters.SequenceNo = 1;
  EnterState(d, txHandshake);
  d.Xmodem.HandshakeTries = 0;
  if (!StartHandshakeWait(d)) EnterState(d, txFinished);
}

void OnHandshake(TransferData& d, unsigned value) {
  if (DataStep(d, value)) {
    if (HandshakeReply(d)) {
      port::ArmTimer(d.Counters.Clock, 0);
      d.Counters.ClockRunning = true;
      d.Source.ReadOffset = 0;
      d.Counters.BlockErrors = 0;
      d.Counters.TotalErrors = 0;
      if (d.Xmodem.Streaming) d.Xmodem.ErrorLimit = 0;
      d.Counters.StatusCode = port::StatusOk;
      EnterState(d, txGetBlock);
    } else if (d.Counters.StatusCode == port::StatusCancel) {
      EnterState(d, txFinished);
    } else if (!StartHandshakeWait(d)) {
      EnterState(d, txFinished);
    }
  } else if (value == d.Triggers.WaitTimer) {
    if (!StartHandshakeWait(d)) EnterState(d, txFinished);
  }
}

void OnGetBlock(TransferData& d, unsigned) {
  unsigned fill = d.Settings.BlockSize;
  d.Counters.BlockFill = fill;
  d.Counters.BlockErrors = 0;
  d.Xmodem.SourceExhausted = d.FileProcs.ReadSourceBlock(d, d.Xmodem.BlockBuffer.get(), fill);
  d.Counters.BlockFill = fill;
  if (d.Counters.ResultCode != 0) {
    // The file could not be read: the receiver is told to stop, and the read failure stays
    // the result of the transfer.
    SendCancel(d);
    EnterState(d, txFinished);
    return;
  }
  CheckRoom(d);
}

void OnWaitFreeSpace(TransferData& d, unsigned value) {
  if (value == d.Triggers.RoomTrigger) {
    EnterState(d, txSendBlock);
  } else if (value == d.Triggers.WaitTimer) {
    ReportError(d, port::ResultFatalTimeout);
    EnterState(d, txFinished);
  } else if (value == 0 && d.Xmodem.Streaming) {
    while (d.Port->ByteWaiting()) {
      if (d.Port->ReadByte() == kCan) {
        d.Counters.StatusCode = port::StatusCancel;
        d.Counters.ReportDue = true;
        EnterState(d, txFinished);
        break;
      }
    }
  }
}

void OnSendBlock(TransferData& d, unsigned) {
  if (d.Counters.BlockFill == 0) {
    EnterState(d, txFirstEOT);
    return;
  }
  if (d.Counters.ResultCode != 0) {
    SendCancel(d);
    EnterState(d, txFinished);
    return;
  }
  SendBlock(d);
  d.Counters.ReportDue = true;
  if (d.Counters.ResultCode != 0) {
    // Too many errors: SendBlock has put the cancel sequence in place of the pending output,
    // and discarding the output now would take it back.
    EnterState(d, txFinished);
    return;
  }
  if (!d.Xmodem.Streaming) {
    EnterState(d, txDraining);
    ArmWait(d, kDrainWait);
    d.Port->ArmStatusTrigger(d.Triggers.DrainTrigger, 0, true);
    return;
  }
  if (BlockReply(d)) {
    if (d.Xmodem.SourceExhausted) {
      EnterState(d, txEndDrain);
      ArmWait(d, EndWait(d));
      d.Port->ArmStatusTrigger(d.Triggers.DrainTrigger, 0, true);
    } else {
      EnterState(d, txGetBlock);
    }
  } else {
    d.Port->DiscardOutput();
    EnterState(d, txFinished);
  }
}

void OnDraining(TransferData& d, unsigned value) {
  if (value == d.Triggers.DrainTrigger || value == 0 || value == d.Triggers.WaitTimer) {
    EnterState(d, txRplyPnding);
    ArmWait(d, d.Xmodem.BlockReplyWait);
  }
}

void OnReplyPending(TransferData& d, unsigned value) {
  if (DataStep(d, value)) {
    if (BlockReply(d)) {
      EnterState(d, d.Xmodem.SourceExhausted ? txFirstEOT : txGetBlock);
      return;
    }
    if (d.Counters.StatusCode != port::StatusCancel && !DropStaleReplies(d)) {
      CheckRoom(d);  // the same block again
      return;
    }
    d.Port->DiscardOutput();
    EnterState(d, txFinished);
  } else if (value == d.Triggers.WaitTimer) {
    // A silent receiver is offered the block again; no error is counted.
    if (DropStaleReplies(d)) {
      d.Port->DiscardOutput();
      EnterState(d, txFinished);
    } else {
      CheckRoom(d);
    }
  }
}

void OnEndDrain(TransferData& d, unsigned value) {
  if (value == d.Triggers.DrainTrigger || value == d.Triggers.WaitTimer) EnterState(d, txFirstEOT);
}

void OnFirstEot(TransferData& d, unsigned) {
  SendEot(d, true);
  ArmWait(d, d.Settings.TransmitTimeout);
  EnterState(d, txEotReply);
}

void OnRestEot(TransferData& d, unsigned) {
  SendEot(d, false);
  ArmWait(d, d.Xmodem.BlockReplyWait);
  if (d.Counters.BlockErrors > d.Xmodem.ErrorLimit) {
    ReportError(d, port::ResultTooManyErrors);
    EnterState(d, txFinished);
  } else {
    EnterState(d, txEotReply);
  }
}

void OnEotReply(TransferData& d, unsigned value) {
  if (DataStep(d, value)) {
    if (EotReply(d)) {
      EnterState(d, txFinished);
    } else if (d.Counters.ResultCode != 0) {
      // The third NAK: the cancel sequence is out and the error reported; offering EOT once
      // more would contradict it.
      EnterState(d, txFinished);
    } else {
      EnterState(d, txRestEOT);
    }
  } else if (value == d.Triggers.WaitTimer) {
    EnterState(d, txRestEOT);
  }
}

void OnFinished(TransferData& d, unsigned) {
  const bool acknowledged = d.Counters.StatusCode == port::StatusEndOfFile;
  if (!acknowledged || d.Counters.ResultCode != 0) d.Port->DiscardInput();
  d.FileProcs.CloseSource(d);
  LogNotice(d, acknowledged ? kLogTransmitOk : kLogTransmitFailed);
  d.Xmodem.BlockBuffer.reset();
  EnterState(d, txDone);
  ReportLast(d);
  try {
    SignalEnd(d);
  } catch (const port::EPortException&) {
    // The port closed while the transfer was ending: the result stands and is still told.
    PostFinish(d);
  }
}

void RunState(TransferData& d, unsigned value) {
  switch (d.Xmodem.TxState) {
    case txInitial: OnInitial(d, value); break;
    case txHandshake: OnHandshake(d, value); break;
    case txGetBlock: OnGetBlock(d, value); break;
    case txWtFreeSpc: OnWaitFreeSpace(d, value); break;
    case txSendBlock: OnSendBlock(d, value); break;
    case txDraining: OnDraining(d, value); break;
    case txRplyPnding: OnReplyPending(d, value); break;
    case txEndDrain: OnEndDrain(d, value); break;
    case txFirstEOT: OnFirstEot(d, value); break;
    case txRestEOT: OnRestEot(d, value); break;
    case txEotReply: OnEotReply(d, value); break;
    case txFinished: OnFinished(d, value); break;
    case txDone: break;
  }
}

TAfterStep AfterReaching(TTxState state) {
  switch (state) {
    case txGetBlock:
    case txSendBlock:
    case txFirstEOT:
    case txRestEOT:
    case txFinished: return TAfterStep::NextStep;
    case txHandshake:
    case txDraining:
    case txRplyPnding:
    case txEotReply: return TAfterStep::NextStepIfData;
    case txInitial:
    case txWtFreeSpc:
    case txEndDrain:
    case txDone: break;
  }
  return TAfterStep::EndCall;
}

// The states that read the receiver's answers.
bool ReadsReplies(TTxState state) {
  return state == txHandshake || state == txDraining || state == txRplyPnding || state == txEotReply;
}

// A lost line ends the transfer unless it is ending already (with whatever result the
// receiver's last answer gave it) or an answer that came before the loss is still to be read.
bool EndsForLostLine(TransferData& d) {
  if (d.Xmodem.TxState == txFinished || !d.Port->LineLost()) return false;
  return !(ReadsReplies(d.Xmodem.TxState) && d.Port->ByteWaiting());
}

// A cancel, a carrier drop under AbortNoCarrier, or a lost line ends the transfer at the next
// step, whatever the state is waiting for. Answers that came in before the line was lost are
// read first: a loader that acknowledges the end of the file and then starts the new
// firmware may take its USB serial device away at once, and its upload succeeded.
void CheckAbort(TransferData& d, unsigned message, unsigned value) {
  if (message == kNoticeCancelRequest || d.CancelPending) {
    d.CancelPending = false;
    SendCancel(d);
    d.Counters.StatusCode = port::StatusCancel;
  } else if (d.Triggers.CarrierTrigger != 0 && value == d.Triggers.CarrierTrigger && !d.Port->CarrierPresent()) {
    d.Counters.StatusCode = port::StatusNoCarrier;
  } else if (EndsForLostLine(d)) {
    // Nobody hears a cancel sequence on a vanished line.
    if (d.Counters.ResultCode == 0) ReportError(d, port::ResultCarrierLost);
    d.Counters.StatusCode = port::StatusNoCarrier;
  } else {
    return;
  }
  EnterState(d, txFinished);
  d.Counters.ReportDue = true;
}

void RunSteps(TransferData& d, unsigned message, unsigned value) {
  for (;;) {
    CheckAbort(d, message, value);
    PaceStatus(d, value);
    RunState(d, value);
    bool next = false;
    switch (AfterReaching(d.Xmodem.TxState)) {
      case TAfterStep::NextStep: next = true; break;
      case TAfterStep::NextStepIfData: next = d.Port->ByteWaiting(); break;
      case TAfterStep::EndCall: break;
    }
    // A cancel asked for from inside this call (by a notice's handler) is served before the
    // call ends.
    if (d.CancelPending && d.Xmodem.TxState != txDone) next = true;
    // A lost line gives no further notice: once the answers that came before the loss are
    // read, this call ends the transfer.
    if (d.Port->LineLost() && d.Xmodem.TxState != txDone) next = true;
    if (!next) return;
    value = 0;  // later steps read as data available
  }
}

// A port operation failed under a step (the port closed beneath the transfer, memory ran out):
// the transfer ends, and the component still hears of its end.
void EndAfterFault(TransferData& d) noexcept {
  if (d.Counters.ResultCode == 0) d.Counters.ResultCode = port::ResultCarrierLost;
  try {
    d.FileProcs.CloseSource(d);
  } catch (...) {
  }
  d.Xmodem.BlockBuffer.reset();
  EnterState(d, txDone);
  try {
    ReportLast(d);
  } catch (...) {
  }
  try {
    SignalEnd(d);
  } catch (...) {
    try {
      PostFinish(d);
    } catch (...) {
    }
  }
}

// A "G" handshake switches streaming on and a fall-back shrinks the blocks; a new transfer
// starts again from what the protocol type chose.
void RestoreTypeModes(TransferData& d) {
  if (d.Xmodem.Streaming && d.ActiveType != ptXmodem1KG) {
    d.Xmodem.Streaming = false;
    d.Xmodem.ErrorLimit = kXmodemErrorLimit;
  }
  if (d.Xmodem.LongBlocks) {
    d.Settings.BlockSize = kLongBlockSize;
    d.Xmodem.HeaderByte = kStx;
  }
}

bool LongBlocksAllowed(TProtocolType type) { return IsXmodemType(type) || IsYmodemType(type); }

}  // namespace

TProtocolType TypeFromModes(bool crc, bool longBlocks, bool streaming, bool ymodemFamily) {
  if (!crc) return ptXmodem;
  if (!longBlocks) return ptXmodemCRC;
  if (!streaming) return ymodemFamily ? ptYmodem : ptXmodem1K;
  return ymodemFamily ? ptYmodemG : ptXmodem1KG;
}

int ChooseCrc(TransferData& d, bool on) {
  const TProtocolType type = d.ActiveType;
  if (type == ptXmodem1K || type == ptXmodem1KG || IsYmodemType(type)) {
    on = true;
  } else if (type != ptXmodem && type != ptXmodemCRC) {
    return port::ResultWrongProtocol;
  }
  d.Xmodem.CrcOn = on;
  d.Settings.CheckMethod = on ? bcmCrc16 : bcmChecksum;
  d.ActiveType = TypeFromModes(d.Xmodem.CrcOn, d.Xmodem.LongBlocks, d.Xmodem.Streaming, IsYmodemType(type));
  return 0;
}

int ChooseLongBlocks(TransferData& d, bool on) {
  const TProtocolType type = d.ActiveType;
  if (!LongBlocksAllowed(type)) return port::ResultWrongProtocol;
  d.Xmodem.LongBlocks = on;
  if (on) {
    d.Settings.BlockSize = kLongBlockSize;
    d.Xmodem.HeaderByte = kStx;
    d.Xmodem.CrcOn = true;
  } else {
    d.Settings.BlockSize = kShortBlockSize;
    d.Xmodem.HeaderByte = kSoh;
  }
  d.ActiveType = TypeFromModes(d.Xmodem.CrcOn, d.Xmodem.LongBlocks, d.Xmodem.Streaming, IsYmodemType(type));
  return 0;
}

int ChooseStreaming(TransferData& d, bool on) {
  const TProtocolType type = d.ActiveType;
  if (!LongBlocksAllowed(type)) return port::ResultWrongProtocol;
  d.Xmodem.Streaming = on;
  if (on) {
    ChooseLongBlocks(d, true);
    d.Settings.TurnDelay = 0;
  } else {
    d.Settings.TurnDelay = kXmodemTurnDelay;
    d.Xmodem.ErrorLimit = kXmodemErrorLimit;
  }
  d.ActiveType = TypeFromModes(d.Xmodem.CrcOn, d.Xmodem.LongBlocks, d.Xmodem.Streaming, IsYmodemType(type));
  return 0;
}

int SetupXmodem(TransferData& d, bool crc, bool longBlocks, bool streaming) {
  d.ActiveType = ptXmodem;
  if (const int result = ChooseCrc(d, crc); result != 0) return result;
  if (const int result = ChooseLongBlocks(d, longBlocks); result != 0) return result;
  if (const int result = ChooseStreaming(d, streaming); result != 0) return result;
  d.Xmodem.BlockReplyWait = kXmodemBlockReplyWait;
  d.Xmodem.ErrorLimit = kXmodemErrorLimit;
  d.Settings.Overhead = kXmodemOverhead;
  d.Settings.TurnDelay = kXmodemTurnDelay;
  d.Settings.FinishWait = kXmodemFinishWait;
  InstallFileProcedures(d);
  return 0;
}

void PrepareSending(TransferData& d) {
  ResetCounters(d);
  ReportFirst(d);
  if (!NextFileRequest(d)) {
    // Nothing to send: the transfer ends before it starts, through the usual finish notice,
    // and the handler must not run on from the previous transfer's state.
    ReportLast(d);
    EnterState(d, txDone);
    d.Counters.ResultCode = -port::IoFileNotFound;
    return;
  }
  RestoreTypeModes(d);
  d.Counters.ClockRunning = false;
  d.Counters.ReportDue = true;
  d.CancelPending = false;
  d.Xmodem.EotNaks = 0;
  EnterState(d, txInitial);
  d.Xmodem.BlockBuffer.reset();
  d.Port->DiscardInput();
}

int XmodemSender(port::TCustomComPort& port, unsigned message, unsigned value, std::int32_t /*lparam*/) {
  auto* d = static_cast<TransferData*>(port.GetUserSlot(port::kTransferUserSlot));
  if (d == nullptr) return 0;
  std::scoped_lock lock(d->Lock);
  if (d->Xmodem.TxState == txDone) return 1;
  if (d->HandlerActive) {
    // Re-entered on the same thread from inside one of this call's notices.
    if (message == kNoticeCancelRequest) d->CancelPending = true;
    return 0;
  }
  d->HandlerActive = true;
  if (message == port::kNoticeDataAvailable) value = 0;
  try {
    RunSteps(*d, message, value);
  } catch (...) {
    EndAfterFault(*d);
  }
  d->HandlerActive = false;
  return d->Xmodem.TxState == txDone ? 1 : 0;
}

}  // namespace chipfeed::protocol
