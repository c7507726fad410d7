#pragma once
// The transfer record shared by the protocol component, the transfer core, the XModem
// transmitter and the status window. One record per protocol component.
//
// Threads: the handler works on the record under `Lock`. The user-interface thread reads the
// counters that the component publishes (BytesTransferred, StatusCode, ...) without taking
// `Lock`, because the handler may hold it while it waits for that very thread; those fields,
// and the settings the component's setters write, are atomics. A reading may therefore mix
// the values of two consecutive handler steps, which is all a progress display needs.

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
#include "protocol/source_file.h"
#include "protocol/tx_state.h"

namespace chipfeed::protocol {

class TNoticeChannel;
struct TransferData;

// Blocks are taken from the image of the file (read whole at open) in pieces of this size.
inline constexpr std::size_t kReadAheadSize = 8192;
inline constexpr std::uint8_t kPaddingByte = 26;     // Ctrl-Z fills a block past the end of the file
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

struct TransferData {
  // Trigger handles, kept as 16-bit values; 0 means none.
  std::uint16_t StatusTimer = 0;     // paces status notices
  std::uint16_t WaitTimer = 0;       // every protocol wait
  std::uint16_t RoomTrigger = 0;     // output room >= a threshold
  std::uint16_t DrainTrigger = 0;    // output pending <= a threshold
  std::uint16_t CarrierTrigger = 0;  // a change of carrier detect

  TNoticeChannel* NoticeWindow = nullptr;  // where the notices go
  port::TCustomComPort* Port = nullptr;

  bool ClockRunning = false;  // Clock started for this transfer
  std::atomic<TProtocolType> ActiveType{ptNoProtocol};
  std::atomic<TBlockCheckMethod> CheckMethod{bcmNone};
  std::atomic<unsigned> HandshakeRetry{0};  // handshake waits allowed
  std::atomic<unsigned> HandshakeWait{0};   // ticks of one handshake wait
  unsigned HandshakeTries = 0;
  std::atomic<unsigned> BlockSize{0};
  std::atomic<unsigned> SequenceNo{0};  // only its low 8 bits go on the line
  std::atomic<std::uint32_t> OptionBits{0};
  std::atomic<unsigned> TransmitTimeout{0};  // ticks: output room; reply to the first EOT
  std::atomic<unsigned> FinishWait{0};       // ticks: streaming end wait; 0 = computed
  std::atomic<int> StatusCode{0};            // 4700 to 4730
  std::atomic<unsigned> BlockFill{0};        // real file data in the block in hand
  std::atomic<int> ResultCode{0};            // 0 or the negative result of the transfer
  std::atomic<std::int32_t> SourceSize{0};
  std::atomic<std::int32_t> SourceDate{0};  // packed date-time; stored only
  std::uint32_t RunningCheck = 0;           // check of the block being sent
  std::atomic<std::int32_t> StartOffset{0};  // 0 for a transmit
  std::unique_ptr<std::uint8_t[]> BlockBuffer;  // kMaxBlockSize bytes while a transfer runs
  port::TTriggerHandler Handler = nullptr;
  std::recursive_mutex Lock;  // held for the whole of every handler call
  bool ReportDue = false;     // a status notice is wanted at the next opportunity
  std::atomic<int> RunDepth{0};  // first/last status nesting; not 0 while a transfer runs
  std::atomic<unsigned> BlockErrors{0};
  std::atomic<unsigned> TotalErrors{0};
  std::atomic<std::int32_t> CharRate{0};  // line characters per second
  std::atomic<unsigned> Overhead{0};      // protocol bytes per block besides the data
  std::atomic<unsigned> TurnDelay{0};     // milliseconds of line turnaround
  std::atomic<unsigned> StatusInterval{0};  // ticks between status notices
  std::atomic<std::int32_t> BytesLeft{0};
  std::atomic<std::int32_t> AckedBytes{0};
  std::atomic<std::int32_t> TransferTicks{0};
  port::TEventTimer Clock;  // started when the handshake succeeds
  bool TailInBuffer = false;  // the end of the file lies inside ReadBuffer
  std::atomic<bool> SourceOpen{false};
  bool SourceExhausted = false;  // the block in hand is the file's last
  std::atomic<TWriteFailAction> WriteFailAction{wfWriteNone};  // receive side only
  std::int32_t BufferStart = 0;  // file offset of ReadBuffer's first byte
  std::int32_t BufferEnd = 0;    // file offset just past the bytes ReadBuffer covers
  std::int32_t PrevReadAt = 0;   // offset of the previous block request
  std::int32_t ReadOffset = 0;   // offset of the next block; advanced per acknowledged block
  std::int32_t DataEnd = 0;      // end of the file, valid while TailInBuffer
  std::unique_ptr<std::uint8_t[]> ReadBuffer;  // kReadAheadSize bytes while the file is open
  unsigned SavedFileMode = 0;  // the share mode the open file was opened with
  std::atomic<bool> UpcaseFileNames{false};
  bool FirstMatchPending = false;  // the next NextMaskMatch starts a new search
  // Paths are kept whole, however long: a path cut short may name another file. They are
  // written and read on the user-interface thread only (setters, next-file request, the
  // first handler call).
  std::string TransferPath;  // the file being sent
  std::string FileMask;
  TMaskSearch MaskSearch;
  bool MaskSearchOpen = false;
  TFileProcedures FileProcs;
  TSourceFile SourceFile;
  std::string DestinationDirectory;

  // XModem part.
  bool CrcOn = false;       // blocks carry the 2-byte CRC
  bool LongBlocks = false;  // blocks of 1024 bytes
  bool Streaming = false;   // blocks go out without waiting for acknowledgements
  std::atomic<unsigned> ErrorLimit{0};      // block errors tolerated
  std::atomic<unsigned> BlockReplyWait{0};  // ticks: reply to a block and to a repeated EOT
  std::uint8_t HeaderByte = 0;              // SOH or STX
  unsigned EotNaks = 0;
  TTxState TxState = TTxState::txDone;

  // Handler bookkeeping: a cancel that arrives while a handler call is already running on
  // the same thread (from inside a notice) is remembered and served by that call.
  bool HandlerActive = false;
  bool CancelPending = false;
};

}  // namespace chipfeed::protocol
