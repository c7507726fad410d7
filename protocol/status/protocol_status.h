#pragma once
// The protocol status component: owns the status window and updates it at each status report
// of the protocol component it is linked to (TProtocol::SetStatusDisplay links it).
//
// Runs on the user-interface thread, where the protocol component raises its reports.

#include <QPointer>
#include <string>

#include "protocol/abstract_status.h"
#include "protocol/status/standard_display.h"
#include "protocol/status/status_values.h"

namespace chipfeed::protocol {

class TProtocol;

inline constexpr auto kProtocolStatusCaption = "Protocol Status";

// One snapshot of everything the status window shows, read from a protocol component.
TStatusValues ReadStatusValues(const TProtocol& protocol);

class TProtocolStatus : public TAbstractStatus {
 public:
  // owner is the main window: the status window stays above it and is centred on it.
  explicit TProtocolStatus(QWidget* owner = nullptr);
  ~TProtocolStatus() override;

  // One status report: first binds the window to the linked protocol and shows it; last hides
  // it and does nothing more; every other report (and the first) refreshes every field.
  void UpdateDisplay(bool first, bool last) override;

  const std::string& Caption() const { return m_caption; }
  void SetCaption(const std::string& caption);

  TStandardDisplay* Display() const { return m_display; }

 protected:
  // Cancel reaches only the protocol the window is still linked to: an unlinked component may
  // be gone by the time the button is pressed.
  void ProtocolChanged() override;

 private:
  void CreateDisplay(QWidget* owner);
  void DestroyDisplay();
  void AbortBoundTransfer();

  std::string m_caption = kProtocolStatusCaption;
  // The owner deletes its child windows, so the display may go before the component does.
  QPointer<TStandardDisplay> m_display;
  // The protocol the window was bound to at the first report of its transfer, while it stays
  // linked; nullptr once the link changed.
  TProtocol* m_boundProtocol = nullptr;
};

}  // namespace chipfeed::protocol
