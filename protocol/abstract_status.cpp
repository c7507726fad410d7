#include "protocol/abstract_status.h"

#include "protocol/protocol.h"

namespace chipfeed::protocol {

TAbstractStatus::~TAbstractStatus() {
  if (m_protocol != nullptr && m_protocol->StatusDisplay() == this) m_protocol->SetStatusDisplay(nullptr);
}

}  // namespace chipfeed::protocol
