#pragma once

#include "tools/target/file_descriptor.h"
#include "tools/target/line_endpoint.h"

#include <string>

namespace chipfeed::target {

// A new pseudo-terminal pair. The target keeps the master and, on purpose, one descriptor
// of the slave: while that stays open the master never reports a hang-up, so poll blocks
// quietly between senders instead of returning POLLHUP at once, and the raw settings of
// the slave survive a sender closing it.
class TPseudoTerminal final : public TLineEndpoint {
 public:
  // Throws std::system_error when no pseudo-terminal can be had.
  TPseudoTerminal();

  int Fd() const noexcept override { return m_master.Get(); }
  const std::string& SenderPath() const noexcept override { return m_slavePath; }
  // Lets go of the target's own slave descriptor, so that the master hangs up as soon as
  // the sender closes the slave.
  bool FinishOutput() noexcept override;

 private:
  TFileDescriptor m_master;
  TFileDescriptor m_slave;
  std::string m_slavePath;
};

}  // namespace chipfeed::target
