#pragma once
// Result and status codes shared by the serial port and the transfer engine, with their
// texts. The port sits at the bottom of the layers and its exceptions carry these codes,
// so the table lives here where every layer above can reach it.

#include <cstdint>
#include <string>
#include <string_view>

namespace chipfeed::port {

// Results of a transfer (0 success, negative failure).
inline constexpr int ResultSuccess = 0;
inline constexpr int ResultDeviceNotOpen = -103;
inline constexpr int ResultNoSearchMask = -6002;       // the file mask is empty
inline constexpr int ResultNoMatchingFiles = -6003;    // nothing matches the file mask
inline constexpr int ResultDirectoryNotFound = -6004;  // the file mask's folder does not exist
inline constexpr int ResultCancelled = -6005;
inline constexpr int ResultFatalTimeout = -6006;
inline constexpr int ResultUnrecoverable = -6007;
inline constexpr int ResultTooManyErrors = -6008;
inline constexpr int ResultBlockSequence = -6009;
inline constexpr int ResultFileRejected = -6011;
inline constexpr int ResultWriteFailed = -6012;
inline constexpr int ResultCarrierLost = -6014;
inline constexpr int ResultWrongProtocol = -6015;  // a setting the protocol type does not allow
inline constexpr int ResultAborted = -6016;

// Failures of the serial port and of component misuse.
inline constexpr int ResultBadArgument = -1002;
inline constexpr int ResultPortNotAssigned = -1005;
inline constexpr int ResultInternal = -1006;
inline constexpr int ResultBadId = -2001;
inline constexpr int ResultNotOpen = -2007;
inline constexpr int ResultAlreadyOpen = -2008;
inline constexpr int ResultNoPortSelected = -2011;
inline constexpr int ResultOutputBufferTooSmall = -3006;
inline constexpr int ResultBufferIsEmpty = -3007;
inline constexpr int ResultNoMoreTriggers = -5001;
inline constexpr int ResultBadTriggerHandle = -5003;

// File results: negated run-time I/O results.
inline constexpr int IoFileNotFound = 2;
inline constexpr int IoPathNotFound = 3;
inline constexpr int IoTooManyOpenFiles = 4;
inline constexpr int IoAccessDenied = 5;
inline constexpr int IoInvalidHandle = 6;
inline constexpr int IoNotEnoughMemory = 8;
inline constexpr int IoSharingViolation = 32;
inline constexpr int IoInvalidParameter = 87;
inline constexpr int IoReadBeyondEnd = 100;
inline constexpr int IoDiskFull = 101;
inline constexpr int IoDeviceReadError = 161;

// What a transfer is doing.
inline constexpr int StatusOk = 4700;
inline constexpr int StatusHandshake = 4701;
inline constexpr int StatusFileRejected = 4703;
inline constexpr int StatusCantWrite = 4707;
inline constexpr int StatusTimeout = 4708;
inline constexpr int StatusBadCheck = 4709;
inline constexpr int StatusBadReply = 4712;
inline constexpr int StatusCancel = 4713;
inline constexpr int StatusEndOfFile = 4714;
inline constexpr int StatusOutOfSequence = 4716;
inline constexpr int StatusNoCarrier = 4717;
inline constexpr int StatusAbort = 4730;

// The longest text CodeText returns.
inline constexpr std::size_t kMaxCodeTextLength = 255;

// The text of a result or status code; a code and its negation share one text.
std::string CodeText(int code);

// The text of a status code: the table's text for 4700 to 4723 and 4730, else empty.
std::string StatusText(int code);

// The result a transfer gets from its last status when no error set one (0 otherwise).
int ResultFromStatus(int status);

// Maps an errno value onto the run-time I/O result numbers above, so that a logged code
// means the same thing on every platform.
int IoResultFromErrno(int err);

}  // namespace chipfeed::port
