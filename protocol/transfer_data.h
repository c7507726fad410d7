#pragma once
// The transfer record shared by the protocol component, the transfer core, the XModem
// transmitter and the status window. One record per protocol component.
//
// The record is made of groups: the settings that the component's setters write and Assign
// copies whole, the live counters of a transfer, the port triggers, the file being sent with
// its read-ahead buffer, the file-mask search and the XModem transmitter's own state.
//
// Threads: the handler works on the record under `Lock`. The user-interface thread reads the
// counters that the component publishes (BytesTransferred, StatusCode, ...) without taking
// `Lock`, because the handler may hold it while it waits for that very thread; those fields,
// and the settings the component's setters write, are atomics (the settings copyable ones,
// see TSharedSetting). A reading may therefore mix the values of two consecutive handler
// steps, which is all a progress display needs.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "port/custom_com_port.h"
#include "port/ticks.h"
#include "protocol/mask_search.h"
#include "protocol/protocol_types.h"
#include "protocol/shared_setting.h"
#include "protocol/source_file.h"
#include "protocol/tx_state.h"

namespace chipfeed::protocol {

class TNoticeChannel;
struct TransferData;

// Blocks are taken from the image of the file (read whole at open) in pieces of this size.
inline constexpr std::size_t kReadAheadSize = 8192;
inline constexpr std::uint8_t kPaddingByte = 26;  // Ctrl-Z fills a block past the end of the file
inline constexpr std::size_t kMaxBlockSize = 1024;
// Read access, others may read but not write. No open mode here keeps writers out, so the
// file is read whole when it is opened and the transfer sends that image.
inline constexpr unsigned kSourceFileMode = 32;

// OptionBits.
inline constexpr std::uint32_t kOptionIncludeDirectory = 1u << 0;
inline constexpr std::uint32_t kOptionHonorDirectory = 1u << 1;
inline constexpr std::uint32_t kOptionRTSLowForWrite = 1u << 2;
inline constexpr std::uint32_t kOptionAbortNoCarrier = 1u << 3;
inline constexpr std::uint32_t kOptionBP2KTransmit = 1u << 7;
inline constexpr std::uint32_t kOptionAsciiSuppressCtrlZ = 1u << 8;

// The file procedures a protocol uses; the built-in ones are installed at creation and by
// every protocol set-up.
struct TFileProcedures {
  void (*OpenSource)(TransferData& data) = nullptr;
  // `size` is the byte count wanted on entry and the count of real file data on return;
  // the result is true for the file's last block.
  bool (*ReadSourceBlock)(TransferData& data, std::uint8_t* destination, unsigned& size) = nullptr;
  void (*CloseSource)(TransferData& data) = nullptr;
};

// What the component's setters write and Assign copies, in one assignment. CheckMethod and
// BlockSize are also changed by the handler while a transfer runs (the receiver's handshake,
// the fall-back to short blocks). The paths are kept whole, however long: a path cut short
// may name another file. They are written and read on the user-interface thread only
// (setters, next-file request, the first handler call).
struct TTransferSettings {
  TSharedSetting<TBlockCheckMethod> CheckMethod{bcmNone};
  TSharedSetting<unsigned> HandshakeRetry{0};  // handshake waits allowed
  TSharedSetting<unsigned> HandshakeWait{0};   // ticks of one handshake wait
  TSharedSetting<unsigned> BlockSize{0};
  TSharedSetting<std::uint32_t> OptionBits{0};
  TSharedSetting<unsigned> TransmitTimeout{0};                    // ticks: output room; reply to the first EOT
  TSharedSetting<unsigned> FinishWait{0};                         // ticks: streaming end wait; 0 = computed
  TSharedSetting<std::int32_t> CharRate{0};                       // line characters per second
  TSharedSetting<unsigned> Overhead{0};                           // protocol bytes per block besides the data
  TSharedSetting<unsigned> TurnDelay{0};                          // milliseconds of line turnaround
  TSharedSetting<unsigned> StatusInterval{0};                     // ticks between status notices
  TSharedSetting<TWriteFailAction> WriteFailAction{wfWriteNone};  // receive side only
  TSharedSetting<bool> UpcaseFileNames{false};
  std::string TransferPath;  // the file being sent
  std::string FileMask;
  std::string DestinationDirectory;
};

// The live figures of a transfer, read by the user-interface thread while the handler writes
// them, and the clock and status pacing that go with them (handler only).
struct TTransferCounters {
  std::atomic<int> StatusCode{0};       // 4700 to 4730
  std::atomic<int> ResultCode{0};       // 0 or the negative result of the transfer
  std::atomic<unsigned> SequenceNo{0};  // only its low 8 bits go on the line
  std::atomic<unsigned> BlockFill{0};   // real file data in the block in hand
  std::atomic<std::int32_t> SourceSize{0};
  std::atomic<std::int32_t> SourceDate{0};   // packed date-time; stored only
  std::atomic<std::int32_t> StartOffset{0};  // 0 for a transmit
  std::atomic<int> RunDepth{0};              // first/last status nesting; not 0 while a transfer runs
  std::atomic<unsigned> BlockErrors{0};
  std::atomic<unsigned> TotalErrors{0};
  std::atomic<std::int32_t> BytesLeft{0};
  std::atomic<std::int32_t> AckedBytes{0};
  std::atomic<std::int32_t> TransferTicks{0};
  port::TEventTimer Clock;    // started when the handshake succeeds
  bool ClockRunning = false;  // Clock started for this transfer
  bool ReportDue = false;     // a status notice is wanted at the next opportunity
};

// Trigger handles, kept as 16-bit values; 0 means none.
struct TTransferTriggers {
  std::uint16_t StatusTimer = 0;     // paces status notices
  std::uint16_t WaitTimer = 0;       // every protocol wait
  std::uint16_t RoomTrigger = 0;     // output room >= a threshold
  std::uint16_t DrainTrigger = 0;    // output pending <= a threshold
  std::uint16_t CarrierTrigger = 0;  // a change of carrier detect
};

// The file being sent and the read-ahead buffer its blocks are taken from.
struct TSourceReadAhead {
  TSourceFile SourceFile;
  std::atomic<bool> SourceOpen{false};
  unsigned SavedFileMode = 0;                  // the share mode the open file was opened with
  std::unique_ptr<std::uint8_t[]> ReadBuffer;  // kReadAheadSize bytes while the file is open
  std::int32_t BufferStart = 0;                // file offset of ReadBuffer's first byte
  std::int32_t BufferEnd = 0;                  // file offset just past the bytes ReadBuffer covers
  std::int32_t PrevReadAt = 0;                 // offset of the previous block request
  std::int32_t ReadOffset = 0;                 // offset of the next block; advanced per acknowledged block
  std::int32_t DataEnd = 0;                    // end of the file, valid while TailInBuffer
  bool TailInBuffer = false;                   // the end of the file lies inside ReadBuffer
};

// The search for the files that match FileMask.
struct TMaskSearchState {
  TMaskSearch MaskSearch;
  bool MaskSearchOpen = false;
  bool FirstMatchPending = false;  // the next NextMaskMatch starts a new search
};

// The XModem transmitter's modes, written by the protocol set-up, and its running state.
struct TXmodemState {
  bool CrcOn = false;                       // blocks carry the 2-byte CRC
  bool LongBlocks = false;                  // blocks of 1024 bytes
  bool Streaming = false;                   // blocks go out without waiting for acknowledgements
  std::atomic<unsigned> ErrorLimit{0};      // block errors tolerated
  std::atomic<unsigned> BlockReplyWait{0};  // ticks: reply to a block and to a repeated EOT
  std::uint8_t HeaderByte = 0;              // SOH or STX
  TTxState TxState = TTxState::txDone;
  unsigned HandshakeTries = 0;
  unsigned EotNaks = 0;
  std::unique_ptr<std::uint8_t[]> BlockBuffer;  // kMaxBlockSize bytes while a transfer runs
  std::uint32_t RunningCheck = 0;               // check of the block being sent
  bool SourceExhausted = false;                 // the block in hand is the file's last
};

struct TransferData {
  TNoticeChannel* NoticeWindow = nullptr;  // where the notices go
  port::TCustomComPort* Port = nullptr;
  port::TTriggerHandler Handler = nullptr;
  std::recursive_mutex Lock;  // held for the whole of every handler call
  std::atomic<TProtocolType> ActiveType{ptNoProtocol};
  TFileProcedures FileProcs;

  TTransferSettings Settings;
  TTransferCounters Counters;
  TTransferTriggers Triggers;
  TSourceReadAhead Source;
  TMaskSearchState Search;
  TXmodemState Xmodem;

  // Handler bookkeeping: a cancel that arrives while a handler call is already running on
  // the same thread (from inside a notice) is remembered and served by that call.
  bool HandlerActive = false;
  bool CancelPending = false;
};

}  // namespace chipfeed::protocol
