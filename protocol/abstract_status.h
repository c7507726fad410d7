#pragma once
// Base of a display that follows a transfer (the protocol status window derives from it).
// The protocol component calls UpdateDisplay for every status notice, before it raises its
// status event: `first` for the first notice of a transfer, `last` for its last one.

namespace chipfeed::protocol {

class TProtocol;

class TAbstractStatus {
 public:
  TAbstractStatus() = default;
  // A display that goes away unlinks itself from its protocol component.
  virtual ~TAbstractStatus();
  TAbstractStatus(const TAbstractStatus&) = delete;
  TAbstractStatus& operator=(const TAbstractStatus&) = delete;

  virtual void UpdateDisplay(bool first, bool last) = 0;

  TProtocol* Protocol() const { return m_protocol; }
  virtual void SetProtocol(TProtocol* protocol) { m_protocol = protocol; }

 private:
  TProtocol* m_protocol = nullptr;
};

}  // namespace chipfeed::protocol
