#pragma once
// The protocol-independent half of the transfer engine: the transfer record's life, starting
// and stopping a transfer on the port, the file being sent, counters, status pacing, and the
// end of a transfer with its result. It has no thread of its own; everything runs on the
// thread that calls it, and everything a handler calls runs under the record's Lock.
//
// Handler contract: StartTransfer attaches the protocol's handler to the port, which calls it
// on its dispatcher thread with (message, value, lparam): data available (value: bytes
// waiting), timer or status trigger fired (value: the trigger's handle), and the component's
// cancel request. The handler finds the record in the port's transfer user slot, holds Lock for the
// whole call, does nothing once the protocol has ended, and returns 1 when the transfer
// ended during the call.

#include <cstdint>
#include <memory>
#include <string>

#include "port/custom_com_port.h"
#include "port/ticks.h"
#include "protocol/mask_search.h"
#include "protocol/protocol_types.h"
#include "protocol/transfer_data.h"

namespace chipfeed::protocol {

// The cancel request the component hands to the handler directly (value 0).
inline constexpr unsigned kNoticeCancelRequest = 32276;

// Log codes.
inline constexpr unsigned kLogTransmitStarted = 4;
inline constexpr unsigned kLogTransmitOk = 5;
inline constexpr unsigned kLogTransmitFailed = 6;

// Values of a new record.
inline constexpr unsigned kDefaultHandshakeRetry = 10;
inline constexpr unsigned kDefaultHandshakeWait = static_cast<unsigned>(port::SecondsToTicks(10));
inline constexpr unsigned kDefaultBlockSize = 128;
inline constexpr unsigned kDefaultTransmitTimeout = static_cast<unsigned>(port::SecondsToTicks(60));
inline constexpr unsigned kDefaultStatusInterval = 10;
inline constexpr const char* kDefaultFileMask = kEveryFileMask;

using TPrepareProc = void (*)(TransferData& data);

std::unique_ptr<TransferData> CreateTransferData(port::TCustomComPort* port, std::uint32_t options);
void FreeTransferData(std::unique_ptr<TransferData>& data);

// Characters per second for a line speed: start bit, data bits and a parity bit when there is
// one (stop bits are not counted); 10 bits per character without an open port.
void SetCharRate(TransferData& data, long bitsPerSecond);

// Starts a transfer on data.Port. A closed port raises its not-open exception (and nothing is
// reported); a port without free triggers raises its exception with nothing left registered.
// Installs the built-in OpenSource, ReadSourceBlock and CloseSource.
void InstallFileProcedures(TransferData& data);

void StartTransfer(TransferData& data, TProtocolType type, port::TTriggerHandler handler, TPrepareProc prepare);
void StopTransfer(TransferData& data);
void ResetCounters(TransferData& data);
void ReportFirst(TransferData& data);
void ReportLast(TransferData& data);
void ReportError(TransferData& data, int code);
// Stops the transfer, turns a last status into the result when no error set one, and posts
// the finish notice. Raises the port's not-open exception when the port is closed.
void SignalEnd(TransferData& data);

// The next file that matches FileMask; false (and an empty name) when there is none.
bool NextMaskMatch(TransferData& data, std::string& name);

void OpenSource(TransferData& data);
void CloseSource(TransferData& data);
bool ReadSourceBlock(TransferData& data, std::uint8_t* destination, unsigned& size);

std::int32_t BytesTransferred(const TransferData& data);
std::int32_t BytesRemaining(const TransferData& data);
std::int32_t EstimateSeconds(const TransferData& data, std::int32_t bytes);

// Notices to the component. The status, log, error and next-file notices wait at most the
// channel's bound; the finish notice is posted.
void StatusNotice(TransferData& data, unsigned options);
void LogNotice(TransferData& data, unsigned code);
// True when the receiver named a file; TransferPath then holds it.
bool NextFileRequest(TransferData& data);
void PostFinish(TransferData& data);

// Sends a status notice when the status timer fired or one is due, once per StatusInterval.
void PaceStatus(TransferData& data, unsigned triggerValue);

// The lparam of a handler call made outside the dispatcher: its index in the high 16 bits.
std::int32_t DispatcherParam(port::TCustomComPort& port);

}  // namespace chipfeed::protocol
