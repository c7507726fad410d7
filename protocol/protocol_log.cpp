#include "protocol/protocol_log.h"

#include "protocol/protocol.h"

namespace chipfeed::protocol {

TProtocolLog::~TProtocolLog() {
  if (m_protocol != nullptr && m_protocol->ProtocolLog() == this) m_protocol->SetProtocolLog(nullptr);
}

}  // namespace chipfeed::protocol
