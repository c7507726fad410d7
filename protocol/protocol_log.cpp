#include "protocol/protocol_log.h"

#include "protocol/protocol.h"

namespace chipfeed::protocol {

TProtocolLog::~TProtocolLog() {
  if (m_protocol != nullptr) m_protocol->SetProtocolLog(nullptr);
}

void TProtocolLog::SetProtocol(TProtocol* protocol) {
  if (protocol == m_protocol) return;
  // The component's setter unlinks the previous partners of both sides.
  if (protocol != nullptr) {
    protocol->SetProtocolLog(this);
  } else {
    m_protocol->SetProtocolLog(nullptr);
  }
}

void TProtocolLog::FollowProtocol(TProtocol* protocol) {
  if (protocol == m_protocol) return;
  m_protocol = protocol;
  ProtocolChanged();
}

}  // namespace chipfeed::protocol
