/*
 * Turns result and status codes into text, and maps transfer statuses and errno values onto result
 * codes. CodeText folds a code to 16 bits, drops its sign and binary-searches the program's own
 * table, falling back to a small table of system texts that it cleans for one-line logs.
 * StatusText narrows CodeText to the status range, and IoResultFromErrno yields positive numbers
 * that callers negate and that CodeText can then name.
 */
#include "port/result_codes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace chipfeed::port {
namespace {

// One row of either table; Lookup compares only the number, and CodeText treats an empty text like
// a missing row.
struct CodeEntry {
  int number;  // absolute value of the code
  std::string_view text;
};

// Ordered by number, each number at most once; looked up by binary search.
constexpr std::array kCodeTable{
    CodeEntry{0, "OK"},
    CodeEntry{2, "File not found"},
    CodeEntry{3, "Path not found"},
    CodeEntry{4, "Too many open files"},
    CodeEntry{5, "File access denied"},
    CodeEntry{6, "Invalid file handle"},
    CodeEntry{8, "Insufficient memory"},
    CodeEntry{15, "Invalid drive"},
    CodeEntry{18, "No more files"},
    CodeEntry{100, "Attempt to read beyond end of file"},
    CodeEntry{101, "Disk is full"},
    CodeEntry{102, "File/device not assigned"},
    CodeEntry{103, "File/device not open"},
    CodeEntry{104, "File/device not open for input"},
    CodeEntry{105, "File/device not open for output"},
    CodeEntry{150, "Disk is write-protected"},
    CodeEntry{151, "Unknown disk unit"},
    CodeEntry{152, "Drive is not ready"},
    CodeEntry{153, "Unknown command"},
    CodeEntry{154, "Data error"},
    CodeEntry{155, "Bad request structure length"},
    CodeEntry{156, "Seek error"},
    CodeEntry{157, "Unknown media type"},
    CodeEntry{158, "Disk sector not found"},
    CodeEntry{159, "Printer is out of paper"},
    CodeEntry{160, "Device write error"},
    CodeEntry{161, "Device read error"},
    CodeEntry{162, "General failure"},
    CodeEntry{1002, "Bad argument passed to function"},
    CodeEntry{1005, "ComPort component not assigned"},
    CodeEntry{1006, "Internal error creating window class"},
    CodeEntry{2001, "ie_BadId - Specified comport doesn't exist"},
    CodeEntry{2007, "ie_NOpen - device not open"},
    CodeEntry{2008, "ie_Open - device already open"},
    CodeEntry{2011, "The ComNumber property of the TComPort has not been set"},
    CodeEntry{3006, "Output buffer too small for block"},
    CodeEntry{3007, "Buffer is empty"},
    CodeEntry{4700, "OK"},
    CodeEntry{4701, "Protocol handshaking in progress"},
    CodeEntry{4702, "Bad date/time stamp received and ignored"},
    CodeEntry{4703, "File rejected"},
    CodeEntry{4704, "File renamed"},
    CodeEntry{4705, "File skipped"},
    CodeEntry{4706, "File doesn't exist locally, skipped"},
    CodeEntry{4707, "File skipped "},
    CodeEntry{4708, "Time out in protocol"},
    CodeEntry{4709, "Bad checksum or CRC"},
    CodeEntry{4710, "Block too long"},
    CodeEntry{4711, "Duplicate block received and ignored "},
    CodeEntry{4712, "Error in protocol"},
    CodeEntry{4713, "Cancel requested"},
    CodeEntry{4714, "At end of file"},
    CodeEntry{4715, "B+ host refused resume request"},
    CodeEntry{4716, "Block was out of sequence"},
    CodeEntry{4717, "Aborting on carrier loss"},
    CodeEntry{4718, "Got CrcE packet (Zmodem)"},
    CodeEntry{4719, "Got CrcG packet (Zmodem)"},
    CodeEntry{4720, "Got CrcW packet (Zmodem)"},
    CodeEntry{4721, "Got CrcQ packet (Zmodem)"},
    CodeEntry{4722, "B+ is trying to resume a download"},
    CodeEntry{4723, "B+ host is resuming"},
    CodeEntry{4724, "Waiting for B+ ACK"},
    CodeEntry{4725, ""},
    CodeEntry{4726, ""},
    CodeEntry{4727, ""},
    CodeEntry{4728, ""},
    CodeEntry{4730, ""},
    CodeEntry{5001, "No more trigger slots"},
    CodeEntry{5003, "Bad trigger handle"},
    CodeEntry{6002, "No file mask given"},
    CodeEntry{6003, "No files match the file mask"},
    CodeEntry{6004, "Folder of the file mask not found"},
    CodeEntry{6005, "Cancel requested"},
    CodeEntry{6006, "Fatal time out"},
    CodeEntry{6007, "Unrecoverable event during protocol"},
    CodeEntry{6008, "Too many errors during protocol"},
    CodeEntry{6009, "Block sequence error in Xmodem"},
    CodeEntry{6011, "File was rejected"},
    CodeEntry{6012, "Cant write file"},
    CodeEntry{6014, "Aborting due to carrier loss"},
    CodeEntry{6015, "Setting not allowed for this protocol"},
    CodeEntry{6016, "Protocol aborted"},
};

// std::is_sorted fails when any entry compares less than the one before it; with <= as the
// comparison an equal number counts too, so a duplicate stops the build as well as a misplaced
// row.
static_assert(std::is_sorted(kCodeTable.begin(), kCodeTable.end(),
                             [](const CodeEntry& a, const CodeEntry& b) { return a.number <= b.number; }),
              "the code table must be ordered by number, each number once");

// The operating system's texts for the numbers the program can produce without a table
// text of their own (the I/O results that errno maps onto).
constexpr std::array kSystemTexts{
    CodeEntry{1, "Incorrect function."},
    CodeEntry{13, "The data is invalid."},
    CodeEntry{21, "The device is not ready."},
    CodeEntry{32, "The process cannot access the file because it is being used by another process."},
    CodeEntry{87, "The parameter is incorrect."},
    CodeEntry{112, "There is not enough space on the disk."},
    CodeEntry{206, "The filename or extension is too long."},
    CodeEntry{267, "The directory name is invalid."},
};

// Binary search, so kSystemTexts must be ordered by number as well. lower_bound stops at the first
// entry not below the number, and only an exact match counts: 4729 lands on 4730 and gives an
// empty text.
std::string_view Lookup(const auto& table, int number) {
  auto it =
      std::lower_bound(table.begin(), table.end(), number, [](const CodeEntry& e, int n) { return e.number < n; });
  if (it == table.end() || it->number != number) return {};
  return it->text;
}

// Control characters become blanks and runs of blanks shrink to one, as a system message
// often ends in CR LF and may hold line breaks that a one-line log cannot show.
std::string CleanSystemText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    // The cast keeps bytes of 128 and above, which are negative as a signed char, from turning
    // into blanks; only the 32 control characters do.
    char ch = static_cast<unsigned char>(c) < 32 ? ' ' : c;
    // A blank is dropped only when the last kept character is one, so "done.\r\n" becomes "done. "
    // with one trailing blank.
    if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(ch);
  }
  if (out.size() > kMaxCodeTextLength) out.resize(kMaxCodeTextLength);
  return out;
}

}  // namespace

std::string CodeText(int code) {
  // Codes are 16-bit signed values on the wire of the notices.
  const int number = std::abs(static_cast<int>(static_cast<std::int16_t>(code)));
  // A number found in neither table gives an empty string.
  if (auto text = Lookup(kCodeTable, number); !text.empty()) return std::string(text);
  return CleanSystemText(Lookup(kSystemTexts, number));
}

std::string StatusText(int code) {
  // 4724 has a table text but lies outside the range, so StatusText gives it nothing while
  // CodeText still names it.
  if ((code >= 4700 && code <= 4723) || code == StatusAbort) return CodeText(code);
  return {};
}

// Only statuses that end a transfer badly map to a failure; StatusOk, StatusEndOfFile and any
// other status, known or not, give ResultSuccess.
int ResultFromStatus(int status) {
  switch (status) {
    case StatusFileRejected: return ResultFileRejected;
    case StatusCantWrite: return ResultWriteFailed;
    case StatusTimeout: return ResultFatalTimeout;
    case StatusBadReply: return ResultUnrecoverable;
    case StatusCancel: return ResultCancelled;
    case StatusOutOfSequence: return ResultBlockSequence;
    case StatusNoCarrier: return ResultCarrierLost;
    case StatusAbort: return ResultAborted;
    default: return ResultSuccess;
  }
}

// The results are positive and callers such as SetBaud negate them. Each nonzero number returned
// has a text in one of the two tables, e.g. ENAMETOOLONG gives 206, "The filename or extension is
// too long."
int IoResultFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return IoFileNotFound;
    case ENOTDIR:
    case ELOOP: return IoPathNotFound;
    case EMFILE:
    case ENFILE: return IoTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return IoAccessDenied;
    case EBADF: return IoInvalidHandle;
    case ENOMEM: return IoNotEnoughMemory;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return IoSharingViolation;
    case EINVAL: return IoInvalidParameter;
#ifdef EDQUOT
    case EDQUOT:
#endif
    case ENOSPC: return IoDiskFull;
    case ENAMETOOLONG: return 206;
    case ENXIO:
    case ENODEV: return 21;
    case EIO: return IoDeviceReadError;
    // Any errno not listed above becomes 162.
    default: return 162;  // general failure
  }
}

}  // namespace chipfeed::port
