#pragma once
// An owned file descriptor. Every call goes through the system-call seam and is retried
// here, in one place, when a signal interrupts it (EINTR).

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <memory>
#include <string>

#include "port/system_calls.h"

namespace chipfeed::port {

// The outcome of one system call: its result, or the errno it failed with.
struct TSysResult {
  long Value = 0;
  int Error = 0;
  bool Failed() const { return Error != 0; }
};

class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(std::shared_ptr<TSystemCalls> calls);
  ~TFileDescriptor();

  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  // Opens `path`, closing what was held before.
  TSysResult Open(const std::string& path, int flags);
  TSysResult OpenEventFd(int flags);
  void Close() noexcept;

  bool Valid() const { return m_fd >= 0; }
  int Get() const { return m_fd; }
  TSystemCalls& Calls() const { return *m_calls; }

  TSysResult Read(void* buffer, std::size_t size) const;
  TSysResult Write(const void* data, std::size_t size) const;
  TSysResult Ioctl(unsigned long request, int* arg) const;
  TSysResult Flock(int operation) const;
  TSysResult GetAttributes(termios& settings) const;
  TSysResult SetAttributes(int when, const termios& settings) const;
  TSysResult Flush(int queue) const;
  TSysResult Drain() const;
  TSysResult SerialInfo(unsigned long request, serial_struct& info) const;

 private:
  std::shared_ptr<TSystemCalls> m_calls;
  int m_fd = -1;
};

// poll(2) through the seam, retried on EINTR like every other call.
TSysResult PollDescriptors(TSystemCalls& calls, pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace chipfeed::port
