#pragma once

#include "tools/target/file_descriptor.h"
#include "tools/target/line_endpoint.h"

#include <string>

namespace chipfeed::target {

// A real serial device (or any terminal device) opened raw 8N1 at a given speed.
class TSerialDevice final : public TLineEndpoint {
 public:
  // Throws std::system_error when the device cannot be opened or configured.
  TSerialDevice(std::string path, unsigned baud);

  int Fd() const noexcept override { return m_fd.Get(); }
  const std::string& SenderPath() const noexcept override { return m_path; }
  // Waits until the last bytes have left the device; a device gives no sign of the sender.
  bool FinishOutput() noexcept override;

 private:
  TFileDescriptor m_fd;
  std::string m_path;
};

}  // namespace chipfeed::target
