/*
 * Wraps one descriptor number and the shared system-call object it is used through. Every
 * operation first checks that a descriptor is held, answering EBADF if not, and then runs the call
 * through RetryOnInterrupt, which turns the raw return into a TSysResult. Open and OpenEventFd
 * close what was held first and keep the new number only on success. Moving hands over both the
 * number and the calls object and leaves the source at -1, so its destructor closes nothing.
 */
#include "port/file_descriptor.h"

#include <cerrno>
#include <utility>

namespace chipfeed::port {
namespace {

// The one place where an interrupted call is started again. A call that fails without
// setting errno still counts as failed (EIO), so no caller mistakes it for success.
template <class Call>
TSysResult RetryOnInterrupt(Call&& call) {
  for (;;) {
    // Cleared first so that a stale errno from an earlier call is not taken as this call's reason.
    errno = 0;
    const long result = static_cast<long>(call());
    // Any non-negative return counts as success; a read that returns 0 bytes gives {0, 0}.
    if (result >= 0) return TSysResult{result, 0};
    const int error = errno != 0 ? errno : EIO;
    if (error != EINTR) return TSysResult{result, error};
  }
}

// The answer for any call on a descriptor that is not held: -1 with EBADF, and the system is never
// called.
TSysResult NotOpen() { return TSysResult{-1, EBADF}; }

}  // namespace

TFileDescriptor::TFileDescriptor(std::shared_ptr<TSystemCalls> calls) : m_calls(std::move(calls)) {}

TFileDescriptor::~TFileDescriptor() { Close(); }

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept
    : m_calls(std::move(other.m_calls)), m_fd(std::exchange(other.m_fd, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  // A self-move is skipped, because Close would otherwise drop the very descriptor that was about
  // to be taken over.
  if (this != &other) {
    Close();
    m_calls = std::move(other.m_calls);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

TSysResult TFileDescriptor::Open(const std::string& path, int flags) {
  Close();
  const TSysResult result = RetryOnInterrupt([&] { return m_calls->Open(path.c_str(), flags); });
  // A failed open leaves m_fd at -1, since Close ran first.
  if (!result.Failed()) m_fd = static_cast<int>(result.Value);
  return result;
}

TSysResult TFileDescriptor::OpenEventFd(int flags) {
  Close();
  // The event counter starts at 0.
  const TSysResult result = RetryOnInterrupt([&] { return m_calls->EventFd(0, flags); });
  if (!result.Failed()) m_fd = static_cast<int>(result.Value);
  return result;
}

void TFileDescriptor::Close() noexcept {
  if (m_fd < 0) return;
  // Not retried on EINTR: Linux releases the descriptor even then, and a second close
  // could hit a descriptor another thread has just been given.
  m_calls->Close(m_fd);
  m_fd = -1;
}

TSysResult TFileDescriptor::Read(void* buffer, std::size_t size) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->Read(m_fd, buffer, size); });
}

TSysResult TFileDescriptor::Write(const void* data, std::size_t size) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->Write(m_fd, data, size); });
}

TSysResult TFileDescriptor::Ioctl(unsigned long request, int* arg) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->Ioctl(m_fd, request, arg); });
}

TSysResult TFileDescriptor::Flock(int operation) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->Flock(m_fd, operation); });
}

TSysResult TFileDescriptor::GetAttributes(termios& settings) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->TcGetAttr(m_fd, &settings); });
}

TSysResult TFileDescriptor::SetAttributes(int when, const termios& settings) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->TcSetAttr(m_fd, when, &settings); });
}

TSysResult TFileDescriptor::Flush(int queue) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->TcFlush(m_fd, queue); });
}

TSysResult TFileDescriptor::Drain() const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->TcDrain(m_fd); });
}

TSysResult TFileDescriptor::SerialInfo(unsigned long request, serial_struct& info) const {
  if (!Valid()) return NotOpen();
  return RetryOnInterrupt([&] { return m_calls->SerialInfo(m_fd, request, &info); });
}

// Takes the calls object by reference because it works on an array of descriptors and owns none of
// them. Per poll(2), a timeout gives Value 0.
TSysResult PollDescriptors(TSystemCalls& calls, pollfd* fds, nfds_t count, int timeoutMs) {
  return RetryOnInterrupt([&] { return calls.Poll(fds, count, timeoutMs); });
}

}  // namespace chipfeed::port
