#include "port/posix_serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "port/custom_com_port.h"
#include "port/result_codes.h"

namespace chipfeed::port {
namespace {

struct TBaudSpeed {
  int Baud;
  speed_t Speed;
};

constexpr std::array kStandardSpeeds{
    TBaudSpeed{50, B50},           TBaudSpeed{75, B75},           TBaudSpeed{110, B110},
    TBaudSpeed{134, B134},         TBaudSpeed{150, B150},         TBaudSpeed{200, B200},
    TBaudSpeed{300, B300},         TBaudSpeed{600, B600},         TBaudSpeed{1200, B1200},
    TBaudSpeed{1800, B1800},       TBaudSpeed{2400, B2400},       TBaudSpeed{4800, B4800},
    TBaudSpeed{9600, B9600},       TBaudSpeed{19200, B19200},     TBaudSpeed{38400, B38400},
    TBaudSpeed{57600, B57600},     TBaudSpeed{115200, B115200},   TBaudSpeed{230400, B230400},
#ifdef B460800
    TBaudSpeed{460800, B460800},   TBaudSpeed{500000, B500000},   TBaudSpeed{576000, B576000},
    TBaudSpeed{921600, B921600},   TBaudSpeed{1000000, B1000000}, TBaudSpeed{1152000, B1152000},
    TBaudSpeed{1500000, B1500000}, TBaudSpeed{2000000, B2000000}, TBaudSpeed{2500000, B2500000},
    TBaudSpeed{3000000, B3000000}, TBaudSpeed{3500000, B3500000}, TBaudSpeed{4000000, B4000000},
#endif
};

struct TModemBit {
  int Tiocm;
  unsigned Line;
};

constexpr std::array kModemBits{
    TModemBit{TIOCM_CTS, kLineCTS},
    TModemBit{TIOCM_DSR, kLineDSR},
    TModemBit{TIOCM_RNG, kLineRI},
    TModemBit{TIOCM_CAR, kLineDCD},
};

// A device that has no modem lines (a pseudo-terminal) refuses their ioctls with this.
bool IsNoModemLinesError(int error) { return error == ENOTTY; }

// 8N1: a start bit, eight data bits and a stop bit for every byte.
constexpr long kBitsPerByte = 10;

std::chrono::milliseconds TimeToSend(int bytes, int baud) {
  if (bytes <= 0 || baud <= 0) return std::chrono::milliseconds{0};
  const long long bits = static_cast<long long>(bytes) * kBitsPerByte;
  return std::chrono::milliseconds{(bits * 1000 + baud - 1) / baud};
}

int OpenFailureCode(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return ResultAlreadyOpen;
    default: return ResultBadId;
  }
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

std::optional<speed_t> SpeedForBaud(int baud) {
  for (const TBaudSpeed& s : kStandardSpeeds) {
    if (s.Baud == baud) return s.Speed;
  }
  return std::nullopt;
}

bool IsDeviceGoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

TLineDeviceFactory PosixSerialDevices(std::shared_ptr<TSystemCalls> calls, std::vector<std::string> lockFolders) {
  return [calls = std::move(calls), lockFolders = std::move(lockFolders)] {
    return std::make_unique<TPosixSerialDevice>(calls, lockFolders);
  };
}

TLineDeviceFactory SystemSerialDevices() { return PosixSerialDevices(PosixSystemCalls()); }

std::string SystemDevicePath(int comNumber) { return "/dev/ttyS" + std::to_string(comNumber - 1); }

std::string SystemErrorText(int error) { return std::strerror(error); }

TPosixSerialDevice::TPosixSerialDevice(std::shared_ptr<TSystemCalls> calls, std::vector<std::string> lockFolders)
    : m_fd(calls), m_wake(calls), m_lockFolders(std::move(lockFolders)) {}

TPosixSerialDevice::~TPosixSerialDevice() { Release(); }

int TPosixSerialDevice::Open(const std::string& path, int baud, std::string& detail, TOpenFailure& failure) {
  if (int code = CheckOpenRequest(path, baud, detail, failure); code != 0) return code;
  // A system whose termios lacks one of the standard rates refuses it here.
  const std::optional<speed_t> speed = SpeedForBaud(baud);
  if (!speed) {
    detail = "unsupported baud rate " + std::to_string(baud);
    return ResultBadArgument;
  }
  Release();
  if (!m_wake.Valid()) {
    if (TSysResult r = m_wake.OpenEventFd(EFD_NONBLOCK | EFD_CLOEXEC); r.Failed()) {
      detail = std::string("eventfd: ") + ErrorText(r.Error);
      return -IoResultFromErrno(r.Error);
    }
  }
  const auto fail = [&](int error, int code) {
    detail = path + ": " + ErrorText(error);
    failure.Problem = OpenProblemFor(error);
    failure.SystemError = error;
    Release();
    return code;
  };

  // Before the device is touched: opening it already moves DTR and RTS.
  if (const TUucpLock::TResult locked = m_lock.Take(path, m_lockFolders); locked.Outcome == TUucpLock::TOutcome::Held) {
    detail =
        path + ": locked by " + (locked.Holder > 0 ? "process " + std::to_string(locked.Holder) : "another program");
    failure.Problem = TOpenProblem::InUse;
    failure.Holder = locked.Holder;
    return ResultAlreadyOpen;
  }
  if (TSysResult r = m_fd.Open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); r.Failed()) {
    return fail(r.Error, OpenFailureCode(r.Error));
  }
  termios current{};
  if (TSysResult r = m_fd.GetAttributes(current); r.Failed()) {
    const int code = fail(r.Error, ResultBadId);
    detail = path + ": not a serial device: " + ErrorText(r.Error);
    failure.Problem = TOpenProblem::NotASerialDevice;
    return code;
  }
  // The lock first: an opener that loses must not touch the holder's terminal flags.
  if (TSysResult r = m_fd.Flock(LOCK_EX | LOCK_NB); r.Failed()) {
    return fail(r.Error, r.Error == EWOULDBLOCK ? ResultAlreadyOpen : ResultBadId);
  }
  if (TSysResult r = m_fd.Ioctl(TIOCEXCL, nullptr); r.Failed()) {
    return fail(r.Error, OpenFailureCode(r.Error));
  }
  m_exclusive = true;
  m_savedSettings = current;
  m_hasModemLines = true;
  m_refusal.reset();
  m_path = path;
  m_baud = baud;
  if (int code = Configure(*speed, detail); code != 0) {
    detail = path + ": " + detail;
    Release();
    return code;
  }
  AskForLowLatency();
  return 0;
}

int TPosixSerialDevice::Configure(speed_t speed, std::string& detail) {
  termios t{};
  if (TSysResult r = m_fd.GetAttributes(t); r.Failed()) {
    detail = ErrorText(r.Error);
    return ResultBadId;
  }
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                                      INPCK | IGNPAR);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // VMIN 1 makes a non-blocking read with nothing to give answer EAGAIN, so a read of 0
  // bytes can only mean a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (TSysResult r = m_fd.SetAttributes(TCSANOW, t); r.Failed()) {
    detail = ErrorText(r.Error);
    return ResultBadId;
  }
  return 0;
}

void TPosixSerialDevice::AskForLowLatency() {
  // Pseudo-terminals and many built-in UARTs refuse these; they are used as they are.
  serial_struct info{};
  if (m_fd.SerialInfo(TIOCGSERIAL, info).Failed()) return;
  if ((info.flags & ASYNC_LOW_LATENCY) != 0) return;
  const int earlier = info.flags;
  info.flags |= ASYNC_LOW_LATENCY;
  if (m_fd.SerialInfo(TIOCSSERIAL, info).Failed()) return;
  m_savedSerialFlags = earlier;
}

void TPosixSerialDevice::DrainOutput() {
  // tcdrain(3) alone could wait for ever on output held back by the device, and close(2)
  // waits for the same queue (up to the driver's closing_wait of 30 s). The kernel offers
  // no bounded drain, so the queue is watched for as long as its bytes need at the line's
  // speed; what is still queued then is dropped, and tcdrain is left with the adapter's
  // own few bytes, which the drivers bound themselves.
  int queued = 0;
  if (m_fd.Ioctl(TIOCOUTQ, &queued).Failed()) return;
  const auto deadline = std::chrono::steady_clock::now() + TimeToSend(queued, m_baud) + kDrainMargin;
  while (queued > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      m_fd.Flush(TCOFLUSH);
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    const auto wait = std::clamp(TimeToSend(queued, m_baud), std::chrono::milliseconds{1}, left);
    PollDescriptors(m_fd.Calls(), nullptr, 0, static_cast<int>(wait.count()));
    if (m_fd.Ioctl(TIOCOUTQ, &queued).Failed()) return;
  }
  m_fd.Drain();
}

void TPosixSerialDevice::Release() noexcept {
  if (m_fd.Valid()) {
    // Best effort: a device that has gone answers these with EIO, and nothing is left to do.
    // The order matters: what is still queued must leave at the speed it was written at.
    if (m_savedSettings) DrainOutput();
    if (m_savedSerialFlags) {
      serial_struct info{};
      if (!m_fd.SerialInfo(TIOCGSERIAL, info).Failed()) {
        info.flags = *m_savedSerialFlags;
        m_fd.SerialInfo(TIOCSSERIAL, info);
      }
    }
    if (m_savedSettings) m_fd.SetAttributes(TCSANOW, *m_savedSettings);
    if (m_exclusive) m_fd.Ioctl(TIOCNXCL, nullptr);
    m_fd.Close();  // also ends the flock
  }
  m_savedSerialFlags.reset();
  m_savedSettings.reset();
  m_exclusive = false;
  m_path.clear();
  m_lock.Release();
}

int TPosixSerialDevice::SetBaud(int baud, std::string& detail) {
  const std::optional<speed_t> speed = SpeedForBaud(baud);
  if (!speed) {
    detail = "unsupported baud rate " + std::to_string(baud);
    return ResultBadArgument;
  }
  if (!m_fd.Valid()) return ResultNotOpen;
  termios t{};
  TSysResult r = m_fd.GetAttributes(t);
  if (!r.Failed()) {
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    r = m_fd.SetAttributes(TCSANOW, t);
  }
  if (r.Failed()) {
    detail = ErrorText(r.Error);
    return -IoResultFromErrno(r.Error);
  }
  m_baud = baud;
  return 0;
}

void TPosixSerialDevice::SetModemLine(TModemLine line, bool on, bool& gone) {
  gone = false;
  if (!m_fd.Valid() || !m_hasModemLines) return;
  int bits = line == TModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
  const TSysResult r = m_fd.Ioctl(on ? TIOCMBIS : TIOCMBIC, &bits);
  if (!r.Failed()) return;
  if (IsNoModemLinesError(r.Error)) {
    m_hasModemLines = false;
    return;
  }
  if (IsDeviceGoneError(r.Error)) {
    gone = true;
    return;
  }
  if (!m_refusal) m_refusal = TModemLineRefusal{ModemLineName(line), m_path, r.Error};
}

unsigned TPosixSerialDevice::ModemLines() {
  if (!m_fd.Valid() || !m_hasModemLines) return 0;
  int bits = 0;
  const TSysResult r = m_fd.Ioctl(TIOCMGET, &bits);
  if (r.Failed()) {
    if (IsNoModemLinesError(r.Error)) m_hasModemLines = false;
    return 0;
  }
  unsigned lines = 0;
  for (const TModemBit& b : kModemBits) {
    if ((bits & b.Tiocm) != 0) lines |= b.Line;
  }
  return lines;
}

void TPosixSerialDevice::FlushInput() { m_fd.Flush(TCIFLUSH); }

void TPosixSerialDevice::FlushOutput() { m_fd.Flush(TCOFLUSH); }

TDeviceTransfer TPosixSerialDevice::Read(std::span<std::uint8_t> buffer) {
  const TSysResult r = m_fd.Read(buffer.data(), buffer.size());
  if (r.Failed()) return TDeviceTransfer{0, r.Error != EAGAIN && r.Error != EWOULDBLOCK};
  // A terminal set to VMIN 1 answers 0 bytes only after a hang-up.
  if (r.Value == 0) return TDeviceTransfer{0, true};
  return TDeviceTransfer{static_cast<std::size_t>(r.Value), false};
}

TDeviceTransfer TPosixSerialDevice::Write(std::span<const std::uint8_t> data) {
  const TSysResult r = m_fd.Write(data.data(), data.size());
  if (r.Failed()) return TDeviceTransfer{0, r.Error != EAGAIN && r.Error != EWOULDBLOCK};
  return TDeviceTransfer{static_cast<std::size_t>(r.Value), false};
}

TDeviceReady TPosixSerialDevice::Wait(TDeviceWait wanted) {
  constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;
  constexpr int kWaitForever = -1;
  std::array<pollfd, 2> fds{};
  fds[0] = pollfd{m_wake.Get(), POLLIN, 0};
  // With no events asked for, poll still reports a hang-up.
  const short events = static_cast<short>((wanted.Read ? POLLIN : 0) | (wanted.Write ? POLLOUT : 0));
  fds[1] = pollfd{m_fd.Get(), events, 0};
  const nfds_t count = wanted.Device ? 2 : 1;
  TDeviceReady ready;
  if (PollDescriptors(m_fd.Calls(), fds.data(), count, kWaitForever).Failed()) {
    ready.Failed = true;
    return ready;
  }
  if ((fds[0].revents & POLLIN) != 0) {
    std::uint64_t wakes = 0;
    m_wake.Read(&wakes, sizeof wakes);  // EAGAIN when already cleared: nothing to do
  }
  if (!wanted.Device) return ready;
  ready.Readable = (fds[1].revents & POLLIN) != 0;
  ready.Writable = (fds[1].revents & POLLOUT) != 0;
  ready.HungUp = (fds[1].revents & kHangUpEvents) != 0;
  return ready;
}

void TPosixSerialDevice::Wake() {
  const std::uint64_t one = 1;
  m_wake.Write(&one, sizeof one);
}

}  // namespace chipfeed::port
