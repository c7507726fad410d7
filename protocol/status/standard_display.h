#pragma once
// The protocol status window: five panels of captions with value fields, the progress meter
// and a Cancel button. It shows what it is given; reading the protocol is the status
// component's job, so the window can be shown and checked without a transfer engine.

#include <QWidget>
#include <functional>

#include "protocol/status/status_values.h"

class QFrame;
class QLabel;
class QPushButton;

namespace chipfeed::protocol {

class TMeter;

inline constexpr int kDisplayClientWidth = 468;
inline constexpr int kDisplayClientHeight = 319;
inline constexpr int kDisplayFontPixels = 12;

class TStandardDisplay : public QWidget {
  Q_OBJECT

 public:
  // parent is the main window: the display stays above it and is centred on it.
  explicit TStandardDisplay(QWidget* parent = nullptr);

  // Ties the Cancel button to the transfer the window reports on.
  void Bind(std::function<void()> abortTransfer);

  // Fills every value field and the meter from one snapshot of the protocol's values.
  void UpdateValues(const TStatusValues& values);

  // Puts the window in the middle of the main window, or of the screen without one.
  void CentreOnOwner();

  TMeter* Meter() const { return m_meter; }

 public slots:
  void CancelClick();

 private:
  QFrame* AddPanel(int x, int y, int w, int h);
  QLabel* AddRow(QFrame* panel, int row, const QString& caption, const char* name, const QString& placeholder);
  void ShowFields(const TStatusFields& fields);

  std::function<void()> m_abortTransfer;
  QLabel* m_psProtocol = nullptr;
  QLabel* m_psBlockCheck = nullptr;
  QLabel* m_psFileName = nullptr;
  QLabel* m_psFileSize = nullptr;
  QLabel* m_psBlockSize = nullptr;
  QLabel* m_psTotalBlocks = nullptr;
  QLabel* m_psBytesTransferred = nullptr;
  QLabel* m_psBytesRemaining = nullptr;
  QLabel* m_psBlocksTransferred = nullptr;
  QLabel* m_psBlocksRemaining = nullptr;
  QLabel* m_psBlockErrors = nullptr;
  QLabel* m_psTotalErrors = nullptr;
  QLabel* m_psEstimatedTime = nullptr;
  QLabel* m_psElapsedTime = nullptr;
  QLabel* m_psRemainingTime = nullptr;
  QLabel* m_psThroughput = nullptr;
  QLabel* m_psEfficiency = nullptr;
  QLabel* m_psKermitWindows = nullptr;
  QLabel* m_psStatusMsg = nullptr;
  TMeter* m_meter = nullptr;
  QPushButton* m_psCancel = nullptr;
};

}  // namespace chipfeed::protocol
