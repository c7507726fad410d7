#pragma once

#include <string>

namespace chipfeed::target {

// The target's end of the serial line: a pseudo-terminal it created or a real device.
class TLineEndpoint {
 public:
  virtual ~TLineEndpoint() = default;

  // The descriptor the target reads and writes (non-blocking).
  virtual int Fd() const noexcept = 0;
  // What a sender opens to talk to the target.
  virtual const std::string& SenderPath() const noexcept = 0;
  // Called before the target ends, so that the bytes it wrote last (the answer to EOT, a
  // cancel) still reach the sender: a pseudo-terminal hung up by its master loses what
  // the slave has not read yet. Returns true when the sender closing its side will show
  // as a hang-up on Fd(), which is then worth waiting for.
  virtual bool FinishOutput() noexcept = 0;

 protected:
  TLineEndpoint() = default;
  TLineEndpoint(const TLineEndpoint&) = default;
  TLineEndpoint& operator=(const TLineEndpoint&) = default;
};

}  // namespace chipfeed::target
