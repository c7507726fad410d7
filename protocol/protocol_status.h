#pragma once
// The protocol status component: owns the status window and updates it at each status report
// of the transfer it is linked to.

#include <QPointer>
#include <string>

#include "standard_display.h"
#include "status_values.h"

namespace chipfeed::protocol {

inline constexpr auto kProtocolStatusCaption = "Protocol Status";

class TProtocolStatus {
 public:
  // owner is the main window: the status window stays above it and is centred on it.
  explicit TProtocolStatus(QWidget* owner = nullptr);
  virtual ~TProtocolStatus();
  TProtocolStatus(const TProtocolStatus&) = delete;
  TProtocolStatus& operator=(const TProtocolStatus&) = delete;

  // One status report: first binds the window to the transfer and shows it, last hides it and
  // nothing more; every other report (and the first) refreshes every field.
  virtual void UpdateDisplay(bool first, bool last);

  const std::string& Caption() const { return m_caption; }
  void SetCaption(const std::string& caption);

  TStandardDisplay* Display() const { return m_display; }

 protected:
  // The linked protocol's current values; an idle snapshot when none is linked.
  virtual TStatusValues ReadValues();
  // Asks the transfer the window was bound to at its first report to stop.
  virtual void AbortTransfer();

 private:
  void CreateDisplay(QWidget* owner);
  void DestroyDisplay();

  std::string m_caption = kProtocolStatusCaption;
  // The owner deletes its child windows, so the display may go before the component does.
  QPointer<TStandardDisplay> m_display;
};

}  // namespace chipfeed::protocol
