/*
 * Opens, configures, queries and gives back one terminal device through the system-call object its
 * descriptor holds. Open checks rate and path, opens without waiting for carrier, confirms a
 * terminal, takes flock then TIOCEXCL, saves the settings and sets raw 8N1; each failure after the
 * open goes through Release, which undoes only what m_savedSettings and m_exclusive record.
 * Modem-line calls switch themselves off once the device shows it has no lines.
 */
#include "serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "custom_com_port.h"
#include "result_codes.h"

namespace chipfeed::port {
namespace {

struct TBaudSpeed {
  int Baud;
  speed_t Speed;
};

// Rates above 230400 are listed only where the termios header defines B460800; elsewhere
// SpeedForBaud rejects them.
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

// A device that has no modem lines (a pseudo-terminal) refuses their ioctls with these.
bool IsNoModemLinesError(int error) { return error == ENOTTY || error == EINVAL; }

// Refused or busy opens read as held by another opener; anything else, such as ENOENT, as a
// missing device.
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

// Exact match only: 14400 gives none, and Open and SetBaud then answer ResultBadArgument.
std::optional<speed_t> SpeedForBaud(int baud) {
  for (const TBaudSpeed& s : kStandardSpeeds) {
    if (s.Baud == baud) return s.Speed;
  }
  return std::nullopt;
}

bool IsDeviceGoneError(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

TSerialDevice::TSerialDevice(std::shared_ptr<TSystemCalls> calls) : m_fd(std::move(calls)) {}

TSerialDevice::~TSerialDevice() { Release(); }

// Rate and path are checked before Release, so a bad argument leaves an open device as it was; a
// good one closes any earlier device first.
int TSerialDevice::Open(const std::string& path, int baud, std::string& detail) {
  const std::optional<speed_t> speed = SpeedForBaud(baud);
  if (!speed) {
    detail = "unsupported baud rate " + std::to_string(baud);
    return ResultBadArgument;
  }
  if (path.empty()) {
    detail = "no device path";
    return ResultBadId;
  }
  Release();
  // O_NONBLOCK keeps open from waiting for carrier and makes later reads return at once; O_NOCTTY
  // keeps the device from becoming the controlling terminal.
  if (TSysResult r = m_fd.Open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); r.Failed()) {
    detail = path + ": " + ErrorText(r.Error);
    return OpenFailureCode(r.Error);
  }
  termios current{};
  // tcgetattr fails on anything that is not a terminal, and the settings read here are what
  // Release puts back.
  if (TSysResult r = m_fd.GetAttributes(current); r.Failed()) {
    detail = path + ": not a serial device: " + ErrorText(r.Error);
    Release();
    return ResultBadId;
  }
  // The lock first: an opener that loses must not touch the holder's terminal flags.
  if (TSysResult r = m_fd.Flock(LOCK_EX | LOCK_NB); r.Failed()) {
    detail = path + ": " + ErrorText(r.Error);
    Release();
    return r.Error == EWOULDBLOCK ? ResultAlreadyOpen : ResultBadId;
  }
  // After TIOCEXCL further opens of the terminal fail with EBUSY, except for root.
  if (TSysResult r = m_fd.Ioctl(TIOCEXCL, nullptr); r.Failed()) {
    detail = path + ": " + ErrorText(r.Error);
    Release();
    return OpenFailureCode(r.Error);
  }
  // Recorded only after both locks succeed, so the Release calls above neither write settings nor
  // send TIOCNXCL to a terminal another opener holds.
  m_exclusive = true;
  m_savedSettings = current;
  // Reset because an earlier device may have been a pseudo-terminal that switched the lines off.
  m_hasModemLines = true;
  if (int code = Configure(*speed, detail); code != 0) {
    detail = path + ": " + detail;
    Release();
    return code;
  }
  return 0;
}

// Starts from the current settings and changes only the listed flags, so fields it does not name
// keep the driver's values; CLOCAL ignores the modem status lines and CREAD turns the receiver on.
int TSerialDevice::Configure(speed_t speed, std::string& detail) {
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

// Does nothing when closed and clears its state, so a second call does nothing either. Settings go
// back while the terminal is still exclusively held, then TIOCNXCL, then the close.
void TSerialDevice::Release() noexcept {
  if (!m_fd.Valid()) return;
  // Best effort: a device that has gone answers these with EIO, and nothing is left to do.
  if (m_savedSettings) m_fd.SetAttributes(TCSANOW, *m_savedSettings);
  if (m_exclusive) m_fd.Ioctl(TIOCNXCL, nullptr);
  m_savedSettings.reset();
  m_exclusive = false;
  m_fd.Close();  // also ends the flock
}

// The rate is checked before the open state, so an unsupported rate gives ResultBadArgument even
// when closed. A failure of either call lands on one mapping: EIO becomes -161.
int TSerialDevice::SetBaud(int baud, std::string& detail) {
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
  return 0;
}

int TSerialDevice::SetModemLine(int tiocmBit, bool on, bool& gone, std::string& detail) {
  gone = false;
  if (!m_fd.Valid()) return ResultNotOpen;
  if (!m_hasModemLines) return 0;
  int bits = tiocmBit;
  const TSysResult r = m_fd.Ioctl(on ? TIOCMBIS : TIOCMBIC, &bits);
  if (!r.Failed()) return 0;
  // From here on the device counts as having no lines and later calls skip the ioctl.
  if (IsNoModemLinesError(r.Error)) {
    m_hasModemLines = false;
    return 0;
  }
  // A vanished device is reported through `gone` with a 0 result, leaving the caller to decide.
  if (IsDeviceGoneError(r.Error)) {
    gone = true;
    return 0;
  }
  detail = ErrorText(r.Error);
  return -IoResultFromErrno(r.Error);
}

unsigned TSerialDevice::ModemLines() {
  if (!m_fd.Valid() || !m_hasModemLines) return 0;
  int bits = 0;
  const TSysResult r = m_fd.Ioctl(TIOCMGET, &bits);
  // Any failure reads as no lines raised, but only ENOTTY or EINVAL switch further queries off.
  if (r.Failed()) {
    if (IsNoModemLinesError(r.Error)) m_hasModemLines = false;
    return 0;
  }
  unsigned lines = 0;
  // TIOCM_CTS | TIOCM_CAR, for example, becomes kLineCTS | kLineDCD; lines not in kModemBits are
  // dropped.
  for (const TModemBit& b : kModemBits) {
    if ((bits & b.Tiocm) != 0) lines |= b.Line;
  }
  return lines;
}

// The flush results are ignored here and in FlushOutput.
void TSerialDevice::FlushInput() { m_fd.Flush(TCIFLUSH); }

void TSerialDevice::FlushOutput() { m_fd.Flush(TCOFLUSH); }

}  // namespace chipfeed::port
