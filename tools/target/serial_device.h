#pragma once

#include "file_descriptor.h"
#include "line_endpoint.h"

#include <string>

namespace chipfeed::target {

// A real serial device (or any terminal device) opened raw 8N1 at a given speed.
class SerialDevice final : public LineEndpoint {
 public:
  // Throws std::system_error when the device cannot be opened or configured.
  SerialDevice(std::string path, unsigned baud);

  int fd() const noexcept override { return m_fd.get(); }
  const std::string& sender_path() const noexcept override { return m_path; }
  // Waits until the last bytes have left the device; a device gives no sign of the sender.
  bool finish_output() noexcept override;

 private:
  FileDescriptor m_fd;
  std::string m_path;
};

}  // namespace chipfeed::target
