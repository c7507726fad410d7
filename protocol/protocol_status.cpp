#include "protocol_status.h"

namespace chipfeed::protocol {

TProtocolStatus::TProtocolStatus(QWidget* owner) { CreateDisplay(owner); }

TProtocolStatus::~TProtocolStatus() { DestroyDisplay(); }

void TProtocolStatus::CreateDisplay(QWidget* owner) {
  m_display = new TStandardDisplay(owner);
  m_display->setWindowTitle(QString::fromStdString(m_caption));
}

void TProtocolStatus::DestroyDisplay() { delete m_display.data(); }

void TProtocolStatus::SetCaption(const std::string& caption) {
  m_caption = caption;
  if (m_display) m_display->setWindowTitle(QString::fromStdString(m_caption));
}

void TProtocolStatus::UpdateDisplay(bool first, bool last) {
  if (!m_display) return;
  if (first) {
    m_display->Bind([this] { AbortTransfer(); });
    m_display->show();
    // Centred once shown, when the frame around the client area is known.
    m_display->CentreOnOwner();
  }
  if (last) {
    // The values of the last report are never shown.
    m_display->hide();
    return;
  }
  m_display->UpdateValues(ReadValues());
  m_display->repaint();
}

TStatusValues TProtocolStatus::ReadValues() { return {}; }

void TProtocolStatus::AbortTransfer() {}

}  // namespace chipfeed::protocol
