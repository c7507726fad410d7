#include "port/win32_serial_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <string_view>

#include "port/baud_rates.h"
#include "port/result_codes.h"

namespace chipfeed::port {
namespace {

struct TModemBit {
  DWORD Status;
  unsigned Line;
};

constexpr std::array kModemBits{
    TModemBit{MS_CTS_ON, kLineCTS},
    TModemBit{MS_DSR_ON, kLineDSR},
    TModemBit{MS_RING_ON, kLineRI},
    TModemBit{MS_RLSD_ON, kLineDCD},
};

// A driver without modem lines (Wine's pseudo-terminals, some virtual ports) refuses
// their changes with these.
bool IsNoModemLinesError(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

// 8N1: a start bit, eight data bits and a stop bit for every byte.
constexpr long long kBitsPerByte = 10;

std::chrono::milliseconds TimeToSend(std::size_t bytes, int baud) {
  if (bytes == 0 || baud <= 0) return std::chrono::milliseconds{0};
  const long long bits = static_cast<long long>(bytes) * kBitsPerByte;
  return std::chrono::milliseconds{(bits * 1000 + baud - 1) / baud};
}

// No time limits at all: a read ends when it has every byte it asked for, so a read of one
// byte waits for the next byte, and a read of what the driver holds ends at once. Writes
// have no limit of their own either; the close bounds them.
COMMTIMEOUTS NoTimeLimits() { return COMMTIMEOUTS{}; }

// One name for every spelling of a device path ("\\.\COM5", "\\.\com5", "COM5"): kernel
// object names are compared case by case and may not hold a backslash.
std::wstring ClaimName(const std::wstring& path) {
  std::wstring device = path;
  for (const std::wstring_view prefix : {std::wstring_view(L"\\\\.\\"), std::wstring_view(L"\\\\?\\")}) {
    if (device.starts_with(prefix)) {
      device.erase(0, prefix.size());
      break;
    }
  }
  for (wchar_t& c : device) c = c == L'\\' ? L'/' : static_cast<wchar_t>(std::towupper(c));
  return L"chipfeed-serial-" + device;
}

void ResetOverlapped(OVERLAPPED& overlapped, HANDLE event) {
  overlapped = OVERLAPPED{};
  overlapped.hEvent = event;
}

}  // namespace

std::string SystemErrorText(int error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "system error " + std::to_string(error);
  std::wstring wide(text, length);
  ::LocalFree(text);
  // The system's texts end in a full stop and a line break; the program's lines add their own.
  while (!wide.empty() &&
         (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.')) {
    wide.pop_back();
  }
  return Utf8FromWide(wide);
}

bool IsDeviceGoneError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_NOT_FOUND: return true;
    default: return false;
  }
}

TLineDeviceFactory Win32SerialDevices(std::shared_ptr<TWin32Calls> calls) {
  return [calls = std::move(calls)] { return std::make_unique<TWin32SerialDevice>(calls); };
}

TLineDeviceFactory SystemSerialDevices() { return Win32SerialDevices(Win32SystemCalls()); }

std::string SystemDevicePath(int comNumber) { return "\\\\.\\COM" + std::to_string(comNumber); }

TWin32Event::TWin32Event(bool manualReset) : m_handle(::CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}

TWin32Event::~TWin32Event() {
  if (m_handle != nullptr) ::CloseHandle(m_handle);
}

TWin32SerialDevice::TWin32SerialDevice(std::shared_ptr<TWin32Calls> calls) : m_calls(std::move(calls)) {}

TWin32SerialDevice::~TWin32SerialDevice() { Release(); }

int TWin32SerialDevice::Open(const std::string& path, int baud, std::string& detail, TOpenFailure& failure) {
  if (int code = CheckOpenRequest(path, baud, detail, failure); code != 0) return code;
  Release();
  if (m_wake.Get() == nullptr || m_readDone.Get() == nullptr || m_writeDone.Get() == nullptr) {
    const DWORD error = ::GetLastError();
    detail = "CreateEvent: " + SystemErrorText(static_cast<int>(error));
    return -static_cast<int>(error);
  }
  const auto fail = [&](DWORD error, TOpenProblem problem, int code) {
    detail = path + ": " + SystemErrorText(static_cast<int>(error));
    failure.Problem = problem;
    failure.SystemError = static_cast<int>(error);
    Release();
    return code;
  };

  // Windows refuses a second opener of a serial port, but not every driver does (Wine's,
  // some virtual ports'): another instance of this program would then pulse DTR and offer
  // its handshake into an upload under way. The claim keeps it off the device altogether.
  // A claim that cannot be made for another reason leaves that to the driver.
  const std::wstring widePath = WideFromUtf8(path);
  m_claim = m_calls->CreateClaim(ClaimName(widePath));
  if (const DWORD error = m_calls->LastError();
      (m_claim != nullptr && error == ERROR_ALREADY_EXISTS) || (m_claim == nullptr && error == ERROR_ACCESS_DENIED)) {
    const int code = fail(error, TOpenProblem::InUse, ResultAlreadyOpen);
    detail = path + ": in use by another instance of this program";
    return code;
  }
  m_handle = m_calls->OpenDevice(widePath);
  if (m_handle == INVALID_HANDLE_VALUE) {
    const DWORD error = m_calls->LastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME: return fail(error, TOpenProblem::NoSuchDevice, ResultBadId);
      // Windows answers an open of a port that another program holds with "access denied".
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION: return fail(error, TOpenProblem::InUse, ResultAlreadyOpen);
      default: return fail(error, TOpenProblem::Other, ResultBadId);
    }
  }
  DCB current{};
  current.DCBlength = sizeof current;
  if (!m_calls->GetState(m_handle, &current)) {
    const DWORD error = m_calls->LastError();
    const int code = fail(error, TOpenProblem::NotASerialDevice, ResultBadId);
    detail = path + ": not a serial device: " + SystemErrorText(static_cast<int>(error));
    return code;
  }
  COMMTIMEOUTS timeouts{};
  if (m_calls->GetTimeouts(m_handle, &timeouts)) m_savedTimeouts = timeouts;
  m_savedState = current;
  m_hasModemLines = true;
  m_refusal.reset();
  m_path = path;
  m_baud = baud;
  if (int code = Configure(baud, detail); code != 0) {
    detail = path + ": " + detail;
    Release();
    return code;
  }
  return 0;
}

int TWin32SerialDevice::Configure(int baud, std::string& detail) {
  DCB state = *m_savedState;
  state.BaudRate = static_cast<DWORD>(baud);
  state.ByteSize = 8;
  state.Parity = NOPARITY;
  state.StopBits = ONESTOPBIT;
  state.fBinary = TRUE;
  state.fParity = FALSE;
  state.fOutxCtsFlow = FALSE;
  state.fOutxDsrFlow = FALSE;
  state.fDsrSensitivity = FALSE;
  state.fTXContinueOnXoff = TRUE;
  state.fOutX = FALSE;
  state.fInX = FALSE;
  state.fErrorChar = FALSE;
  state.fNull = FALSE;
  state.fAbortOnError = FALSE;
  // The lines the port starts with (DTR low, RTS high), so that the open itself gives no
  // pulse; the port sets the stored ones right after.
  state.fDtrControl = DTR_CONTROL_DISABLE;
  state.fRtsControl = RTS_CONTROL_ENABLE;
  COMMTIMEOUTS timeouts = NoTimeLimits();
  if (!m_calls->SetState(m_handle, &state) || !m_calls->SetTimeouts(m_handle, &timeouts)) {
    const DWORD error = m_calls->LastError();
    detail = SystemErrorText(static_cast<int>(error));
    return ResultBadId;
  }
  return 0;
}

void TWin32SerialDevice::EndRead() {
  std::lock_guard lock(m_readLock);
  if (!m_readInFlight) return;
  // The read must end before its OVERLAPPED and buffer may go.
  m_calls->Purge(m_handle, PURGE_RXABORT);
  if (!CancelReadLocked()) FinishReadLocked(true);
}

void TWin32SerialDevice::DrainOutput() {
  std::lock_guard lock(m_writeLock);
  if (!m_writeInFlight) return;
  // The write completes once the driver has taken its bytes; a line held back by the far
  // end would keep it for ever, so it gets as long as its bytes need and is then cut off.
  const auto limit = TimeToSend(m_writeBuffer.size(), m_baud) + kDrainMargin;
  const HANDLE done = m_writeDone.Get();
  if (m_calls->WaitForAny(1, &done, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    m_calls->Purge(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
  }
  FinishWriteLocked(true);
}

void TWin32SerialDevice::Release() noexcept {
  if (m_handle != INVALID_HANDLE_VALUE) {
    // Best effort: a device that has gone refuses these, and nothing is left to do.
    DrainOutput();
    EndRead();
    if (m_savedTimeouts) m_calls->SetTimeouts(m_handle, &*m_savedTimeouts);
    if (m_savedState) m_calls->SetState(m_handle, &*m_savedState);
    m_calls->Close(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }
  // After the device: another instance that finds the claim gone finds the device free.
  if (m_claim != nullptr) ::CloseHandle(std::exchange(m_claim, nullptr));
  m_savedState.reset();
  m_savedTimeouts.reset();
  m_path.clear();
  {
    std::lock_guard lock(m_readLock);
    m_readInFlight = false;
    m_readDiscarded = false;
    m_readFailed = false;
    m_readStart = m_readEnd = 0;
  }
  std::lock_guard lock(m_writeLock);
  m_writeInFlight = false;
  m_writeFailed = false;
}

int TWin32SerialDevice::SetBaud(int baud, std::string& detail) {
  if (!IsStandardBaud(baud)) {
    detail = "unsupported baud rate " + std::to_string(baud);
    return ResultBadArgument;
  }
  if (!IsOpen()) return ResultNotOpen;
  DCB state{};
  state.DCBlength = sizeof state;
  bool set = m_calls->GetState(m_handle, &state) != FALSE;
  if (set) {
    state.BaudRate = static_cast<DWORD>(baud);
    set = m_calls->SetState(m_handle, &state) != FALSE;
  }
  if (!set) {
    const DWORD error = m_calls->LastError();
    detail = SystemErrorText(static_cast<int>(error));
    // Windows error numbers are the result table's own.
    return -static_cast<int>(error);
  }
  m_baud = baud;
  return 0;
}

void TWin32SerialDevice::SetModemLine(TModemLine line, bool on, bool& gone) {
  gone = false;
  if (!IsOpen() || !m_hasModemLines) return;
  const DWORD function = line == TModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
  if (m_calls->Escape(m_handle, function)) return;
  const DWORD error = m_calls->LastError();
  if (IsNoModemLinesError(error)) {
    m_hasModemLines = false;
    return;
  }
  if (IsDeviceGoneError(error)) {
    gone = true;
    return;
  }
  if (!m_refusal) m_refusal = TModemLineRefusal{ModemLineName(line), m_path, static_cast<int>(error)};
}

unsigned TWin32SerialDevice::ModemLines() {
  if (!IsOpen() || !m_hasModemLines) return 0;
  DWORD status = 0;
  if (!m_calls->ModemStatus(m_handle, &status)) {
    if (IsNoModemLinesError(m_calls->LastError())) m_hasModemLines = false;
    return 0;
  }
  unsigned lines = 0;
  for (const TModemBit& b : kModemBits) {
    if ((status & b.Status) != 0) lines |= b.Line;
  }
  return lines;
}

void TWin32SerialDevice::FlushInput() {
  if (!IsOpen()) return;
  std::lock_guard lock(m_readLock);
  m_calls->Purge(m_handle, PURGE_RXABORT | PURGE_RXCLEAR);
  m_readStart = m_readEnd = 0;
  // What the read in flight brings arrived before the discard. It is cut off and collected
  // here; a driver that lets it run on (Wine's ignores PURGE_RXABORT) would otherwise hand
  // the next byte to a read whose bytes are thrown away.
  if (CancelReadLocked()) return;
  m_readDiscarded = true;
}

bool TWin32SerialDevice::CancelReadLocked() {
  if (!m_readInFlight) return true;
  m_calls->Cancel(m_handle, &m_readOverlapped);
  const HANDLE done = m_readDone.Get();
  if (m_calls->WaitForAny(1, &done, static_cast<DWORD>(kCancelWait.count())) != WAIT_OBJECT_0) return false;
  // Marked discarded, the read hands nothing out when it is collected.
  m_readDiscarded = true;
  FinishReadLocked(true);
  return true;
}

void TWin32SerialDevice::FlushOutput() {
  if (!IsOpen()) return;
  std::lock_guard lock(m_writeLock);
  // The write in flight is output too: it is cut off, and its end collected, so that what
  // is written next cannot meet it.
  m_calls->Purge(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
  if (m_writeInFlight) FinishWriteLocked(true);
  m_writeFailed = false;
}

bool TWin32SerialDevice::StartReadLocked() {
  ResetOverlapped(m_readOverlapped, m_readDone.Get());
  m_readStart = m_readEnd = 0;
  // One byte: the read that waits.
  const bool done = m_calls->Read(m_handle, m_readBuffer.data(), 1, &m_readOverlapped) != FALSE;
  if (!done && m_calls->LastError() != ERROR_IO_PENDING) {
    m_readFailed = true;
    return false;
  }
  m_readInFlight = true;
  if (done) FinishReadLocked(true);
  return !m_readFailed;
}

bool TWin32SerialDevice::FinishReadLocked(bool wait) {
  if (!m_readInFlight) return true;
  DWORD got = 0;
  if (!m_calls->Result(m_handle, &m_readOverlapped, &got, wait ? TRUE : FALSE)) {
    const DWORD error = m_calls->LastError();
    if (error == ERROR_IO_INCOMPLETE) return false;
    // A discard cuts the read off on purpose; anything else means the line is gone.
    if (error != ERROR_OPERATION_ABORTED) m_readFailed = true;
    got = 0;
  }
  m_readInFlight = false;
  if (std::exchange(m_readDiscarded, false)) got = 0;
  m_readStart = 0;
  m_readEnd = got;
  if (got > 0 && !m_readFailed) TakeWhatIsQueuedLocked();
  return true;
}

void TWin32SerialDevice::TakeWhatIsQueuedLocked() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!m_calls->ClearError(m_handle, &errors, &status) || status.cbInQue == 0) return;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, m_readBuffer.size() - m_readEnd));
  ResetOverlapped(m_readOverlapped, m_readDone.Get());
  // The bytes are in the driver already, so this read ends at once.
  if (!m_calls->Read(m_handle, m_readBuffer.data() + m_readEnd, wanted, &m_readOverlapped) &&
      m_calls->LastError() != ERROR_IO_PENDING) {
    m_readFailed = true;
    return;
  }
  DWORD got = 0;
  if (!m_calls->Result(m_handle, &m_readOverlapped, &got, TRUE)) {
    if (m_calls->LastError() != ERROR_OPERATION_ABORTED) m_readFailed = true;
    return;
  }
  m_readEnd += got;
}

TDeviceTransfer TWin32SerialDevice::Read(std::span<std::uint8_t> buffer) {
  if (!IsOpen()) return TDeviceTransfer{0, true};
  std::lock_guard lock(m_readLock);
  FinishReadLocked(false);
  if (m_readStart == m_readEnd && m_readFailed) return TDeviceTransfer{0, true};
  const std::size_t count = std::min(buffer.size(), m_readEnd - m_readStart);
  std::copy_n(m_readBuffer.begin() + static_cast<std::ptrdiff_t>(m_readStart), count, buffer.begin());
  m_readStart += count;
  return TDeviceTransfer{count, false};
}

bool TWin32SerialDevice::FinishWriteLocked(bool wait) {
  if (!m_writeInFlight) return true;
  DWORD written = 0;
  if (!m_calls->Result(m_handle, &m_writeOverlapped, &written, wait ? TRUE : FALSE)) {
    const DWORD error = m_calls->LastError();
    if (error == ERROR_IO_INCOMPLETE) return false;
    // A discard cuts the write off on purpose; anything else means the line is gone.
    if (error != ERROR_OPERATION_ABORTED) m_writeFailed = true;
  }
  m_writeInFlight = false;
  return true;
}

TDeviceTransfer TWin32SerialDevice::Write(std::span<const std::uint8_t> data) {
  if (!IsOpen()) return TDeviceTransfer{0, true};
  std::lock_guard lock(m_writeLock);
  if (!FinishWriteLocked(false)) return TDeviceTransfer{};
  if (m_writeFailed) return TDeviceTransfer{0, true};
  if (data.empty()) return TDeviceTransfer{};
  // The bytes are copied: the write outlives the caller's buffer, as the kernel's queue
  // would hold them on POSIX.
  m_writeBuffer.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), kWriteChunk)));
  ResetOverlapped(m_writeOverlapped, m_writeDone.Get());
  if (!m_calls->Write(m_handle, m_writeBuffer.data(), static_cast<DWORD>(m_writeBuffer.size()), &m_writeOverlapped) &&
      m_calls->LastError() != ERROR_IO_PENDING) {
    return TDeviceTransfer{0, true};
  }
  m_writeInFlight = true;
  return TDeviceTransfer{m_writeBuffer.size(), false};
}

TDeviceReady TWin32SerialDevice::Wait(TDeviceWait wanted) {
  TDeviceReady ready;
  std::array<HANDLE, 3> handles{m_wake.Get(), nullptr, nullptr};
  DWORD count = 1;
  HANDLE readHandle = nullptr;
  HANDLE writeHandle = nullptr;
  if (wanted.Device && IsOpen()) {
    if (wanted.Write) {
      std::lock_guard lock(m_writeLock);
      if (m_writeInFlight) {
        writeHandle = m_writeDone.Get();
      } else {
        ready.Writable = true;
      }
    }
    {
      std::lock_guard lock(m_readLock);
      FinishReadLocked(false);
      // A read is kept in flight also when no room is left to read into: its failure is how
      // a device that has gone makes itself known.
      if (m_readStart == m_readEnd && !m_readInFlight && !m_readFailed) StartReadLocked();
      if (m_readStart < m_readEnd) {
        ready.Readable = wanted.Read;
      } else if (m_readFailed) {
        ready.HungUp = true;
      }
      if (m_readInFlight) readHandle = m_readDone.Get();
    }
    if (ready.Readable || ready.Writable || ready.HungUp) return ready;
    if (readHandle != nullptr) handles[count++] = readHandle;
    if (writeHandle != nullptr) handles[count++] = writeHandle;
  }
  const DWORD woke = m_calls->WaitForAny(count, handles.data(), INFINITE);
  if (woke == WAIT_FAILED || woke >= WAIT_OBJECT_0 + count) {
    ready.Failed = true;
    return ready;
  }
  const HANDLE signalled = handles[woke - WAIT_OBJECT_0];
  if (signalled == readHandle) {
    std::lock_guard lock(m_readLock);
    FinishReadLocked(false);
    // A read cut off by a discard brought nothing; the next wait starts another.
    ready.Readable = m_readStart < m_readEnd;
    ready.HungUp = m_readFailed;
  } else if (signalled == writeHandle) {
    ready.Writable = true;
  }
  return ready;
}

void TWin32SerialDevice::Wake() { ::SetEvent(m_wake.Get()); }

}  // namespace chipfeed::port
