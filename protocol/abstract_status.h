#pragma once
// Base of a display that follows a transfer (the protocol status window derives from it).
// The protocol component calls UpdateDisplay for every status notice, before it raises its
// status event: `first` for the first notice of a transfer, `last` for its last one.
//
// Link: a display follows at most one protocol component, and the two sides always agree:
// Protocol() is P exactly while P's StatusDisplay() is this display. Linking either side
// unlinks both sides' previous partners, and whichever of the two goes first unlinks the
// other, so neither is left pointing at a destroyed object.

namespace chipfeed::protocol {

class TProtocol;
class TCustomProtocol;

class TAbstractStatus {
 public:
  TAbstractStatus() = default;
  virtual ~TAbstractStatus();
  TAbstractStatus(const TAbstractStatus&) = delete;
  TAbstractStatus& operator=(const TAbstractStatus&) = delete;

  virtual void UpdateDisplay(bool first, bool last) = 0;

  TProtocol* Protocol() const { return m_protocol; }
  // Links this display to `protocol` (nullptr: to none); the protocol's StatusDisplay follows.
  void SetProtocol(TProtocol* protocol);

 protected:
  // Told after the link changed, from either side.
  virtual void ProtocolChanged() {}

 private:
  // The protocol component keeps its side of the link and tells the display through this, so
  // that a component being destroyed is never called back.
  friend class TCustomProtocol;
  void FollowProtocol(TProtocol* protocol);

  TProtocol* m_protocol = nullptr;
};

}  // namespace chipfeed::protocol
