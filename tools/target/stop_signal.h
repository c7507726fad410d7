#pragma once

#include "file_descriptor.h"

#include <csignal>

namespace chipfeed::target {

// Turns SIGINT and SIGTERM into a readable descriptor (the self-pipe technique), so that
// every wait of the target, which blocks in poll, ends at once when one of them arrives
// and the program can leave through its normal path, removing what it would otherwise
// leave half done. Only one instance may exist at a time; the previous handlers come
// back when it is destroyed.
class StopSignal {
 public:
  // Throws std::system_error when the pipe or the handlers cannot be set up.
  StopSignal();
  ~StopSignal();

  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Becomes readable, and stays so, once a stop signal has arrived.
  int fd() const noexcept { return m_read_end.get(); }
  // The first stop signal received, or 0 while none came.
  int signal_number() const noexcept;

 private:
  FileDescriptor m_read_end;
  FileDescriptor m_write_end;
  struct sigaction m_previous_interrupt {};
  struct sigaction m_previous_terminate {};
};

}  // namespace chipfeed::target
