#pragma once

#include "tools/target/file_descriptor.h"

#include <csignal>

namespace chipfeed::target {

// Turns SIGINT and SIGTERM into a readable descriptor (the self-pipe technique), so that
// every wait of the target, which blocks in poll, ends at once when one of them arrives
// and the program can leave through its normal path, removing what it would otherwise
// leave half done. Only one instance may exist at a time; the previous handlers come
// back when it is destroyed.
class TStopSignal {
 public:
  // Throws std::system_error when the pipe or the handlers cannot be set up.
  TStopSignal();
  ~TStopSignal();

  TStopSignal(const TStopSignal&) = delete;
  TStopSignal& operator=(const TStopSignal&) = delete;

  // Becomes readable, and stays so, once a stop signal has arrived.
  int Fd() const noexcept { return m_readEnd.Get(); }
  // The first stop signal received, or 0 while none came.
  int SignalNumber() const noexcept;

 private:
  TFileDescriptor m_readEnd;
  TFileDescriptor m_writeEnd;
  struct sigaction m_previousInterrupt {};
  struct sigaction m_previousTerminate {};
};

}  // namespace chipfeed::target
