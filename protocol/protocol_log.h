#pragma once
// Base of a component that records the log notices of transfers (a history of sent files).
// The protocol component passes it every log code before it raises its log event.

#include <cstdint>

namespace chipfeed::protocol {

class TProtocol;

class TProtocolLog {
 public:
  TProtocolLog() = default;
  // A log that goes away unlinks itself from its protocol component.
  virtual ~TProtocolLog();
  TProtocolLog(const TProtocolLog&) = delete;
  TProtocolLog& operator=(const TProtocolLog&) = delete;

  // 4 transmit started, 5 transmit finished OK, 6 transmit failed.
  virtual void UpdateLog(std::uint16_t log) = 0;

  TProtocol* Protocol() const { return m_protocol; }
  virtual void SetProtocol(TProtocol* protocol) { m_protocol = protocol; }

 private:
  TProtocol* m_protocol = nullptr;
};

}  // namespace chipfeed::protocol
