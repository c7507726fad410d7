#pragma once
// Base of a component that records the log notices of transfers (a history of sent files).
// The protocol component passes it every log code before it raises its log event.
//
// Link: a log follows at most one protocol component, and the two sides always agree:
// Protocol() is P exactly while P's ProtocolLog() is this log. Linking either side unlinks
// both sides' previous partners, and whichever of the two goes first unlinks the other.

#include <cstdint>

namespace chipfeed::protocol {

class TProtocol;
class TCustomProtocol;

class TProtocolLog {
 public:
  TProtocolLog() = default;
  virtual ~TProtocolLog();
  TProtocolLog(const TProtocolLog&) = delete;
  TProtocolLog& operator=(const TProtocolLog&) = delete;

  // 4 transmit started, 5 transmit finished OK, 6 transmit failed.
  virtual void UpdateLog(std::uint16_t log) = 0;

  TProtocol* Protocol() const { return m_protocol; }
  // Links this log to `protocol` (nullptr: to none); the protocol's ProtocolLog follows.
  void SetProtocol(TProtocol* protocol);

 protected:
  // Told after the link changed, from either side.
  virtual void ProtocolChanged() {}

 private:
  // The protocol component keeps its side of the link and tells the log through this, so
  // that a component being destroyed is never called back.
  friend class TCustomProtocol;
  void FollowProtocol(TProtocol* protocol);

  TProtocol* m_protocol = nullptr;
};

}  // namespace chipfeed::protocol
