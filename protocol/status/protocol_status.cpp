/*
 * Connects a protocol component to its status window. The constructor builds the window and gives
 * it a Cancel callback. Each report from the protocol passes through UpdateDisplay, which
 * snapshots the protocol with ReadStatusValues and hands the values to the window. The protocol
 * seen at the first report is remembered for Cancel, and ProtocolChanged forgets it once the link
 * moves.
 */
#include "protocol/status/protocol_status.h"

#include "protocol/protocol.h"

namespace chipfeed::protocol {

TStatusValues ReadStatusValues(const TProtocol& protocol) {
  TStatusValues v;
  v.ProtocolType = protocol.ProtocolType();
  v.BlockCheckMethod = protocol.BlockCheckMethod();
  v.FileName = protocol.FileName();
  v.SourceSize = protocol.SourceSize();
  v.CurrentBlockSize = protocol.CurrentBlockSize();
  v.BytesTransferred = protocol.BytesTransferred();
  v.BytesRemaining = protocol.BytesRemaining();
  v.BlockErrors = protocol.BlockErrors();
  v.TotalErrors = protocol.TotalErrors();
  v.TransferTicks = protocol.TransferTicks();
  v.StartOffset = protocol.StartOffset();
  v.LineBitRate = protocol.LineBitRate();
  v.TransferStatus = protocol.TransferStatus();
  // Both times come from the protocol's own estimate: once for the whole file and once for what is
  // still left to send.
  v.EstimatedSeconds = protocol.EstimateSeconds(protocol.SourceSize());
  v.RemainingSeconds = protocol.EstimateSeconds(protocol.BytesRemaining());
  return v;
}

TProtocolStatus::TProtocolStatus(QWidget* owner) { CreateDisplay(owner); }

TProtocolStatus::~TProtocolStatus() { DestroyDisplay(); }

void TProtocolStatus::CreateDisplay(QWidget* owner) {
  m_display = new TStandardDisplay(owner);
  m_display->setWindowTitle(QString::fromStdString(m_caption));
  m_display->Bind([this] { AbortBoundTransfer(); });
}

// If the owner window has already destroyed the display, the QPointer reads null here, so the
// delete does nothing.
void TProtocolStatus::DestroyDisplay() { delete m_display.data(); }

void TProtocolStatus::SetCaption(const std::string& caption) {
  m_caption = caption;
  if (m_display) m_display->setWindowTitle(QString::fromStdString(m_caption));
}

void TProtocolStatus::UpdateDisplay(bool first, bool last) {
  if (!m_display) return;
  if (first) {
    m_boundProtocol = Protocol();
    m_display->show();
    // Centred once shown, when the frame around the client area is known.
    m_display->CentreOnOwner();
  }
  if (last) {
    // The values of the last report are never shown.
    m_display->hide();
    return;
  }
  // With no linked protocol, the window shows the defaults of an empty snapshot.
  m_display->UpdateValues(Protocol() != nullptr ? ReadStatusValues(*Protocol()) : TStatusValues{});
  m_display->repaint();
}

void TProtocolStatus::ProtocolChanged() {
  if (m_boundProtocol != Protocol()) m_boundProtocol = nullptr;
}

void TProtocolStatus::AbortBoundTransfer() {
  if (m_boundProtocol != nullptr) m_boundProtocol->AbortTransfer();
}

}  // namespace chipfeed::protocol
