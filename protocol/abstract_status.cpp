/*
 * The display's side of the link: SetProtocol asks the component to relink, and the component
 * answers through FollowProtocol, which stores the pointer and calls ProtocolChanged.
 */
#include "protocol/abstract_status.h"

#include "protocol/protocol.h"

namespace chipfeed::protocol {

// Clears the component's side so it never calls back into this destroyed display.
TAbstractStatus::~TAbstractStatus() {
  if (m_protocol != nullptr) m_protocol->SetStatusDisplay(nullptr);
}

void TAbstractStatus::SetProtocol(TProtocol* protocol) {
  if (protocol == m_protocol) return;
  // The component's setter unlinks the previous partners of both sides.
  if (protocol != nullptr) {
    protocol->SetStatusDisplay(this);
  } else {
    m_protocol->SetStatusDisplay(nullptr);
  }
}

void TAbstractStatus::FollowProtocol(TProtocol* protocol) {
  if (protocol == m_protocol) return;
  m_protocol = protocol;
  ProtocolChanged();
}

}  // namespace chipfeed::protocol
