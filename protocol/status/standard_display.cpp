/*
 * Builds the fixed-size status window out of sunken panels and places every widget at absolute
 * pixel positions taken from the constants below. Each panel holds rows made of a caption label
 * followed by a right-aligned value label. A progress panel holds a TMeter, and a Cancel button
 * sits underneath. UpdateValues turns a TStatusValues snapshot into texts through StatusFields,
 * and ShowFields writes each text to its label and the percent to the meter. Cancel calls whatever
 * callback Bind last stored, and does nothing before Bind.
 */
#include "protocol/status/standard_display.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "protocol/status/meter.h"

namespace chipfeed::protocol {
namespace {

// Rows inside a panel.
constexpr int kRowTop = 8;
// Rows are 16 pixels apart with 15-pixel labels, leaving one blank pixel between rows. Row n
// starts at 8 + 16·n, so row 5 begins at 88 and ends at 103, inside the 113-pixel counters panel.
constexpr int kRowPitch = 16;
constexpr int kRowHeight = 15;
constexpr int kCaptionLeft = 8;
constexpr int kCaptionGap = 4;        // between a caption and its value field
constexpr int kValueRightMargin = 8;  // value fields end this far from the panel's right edge

// Panels: left column, right column, then two full-width bands.
constexpr int kLeftColumn = 8;
// The left column spans 8..225, which leaves a 15-pixel gap before 240. A band 449 wide starting
// at 8 ends at 457, the same right edge as the right column (240 + 217).
constexpr int kRightColumn = 240;
constexpr int kColumnWidth = 217;
constexpr int kBandWidth = 449;
// Panels stack with 7-pixel gaps. The counters end at 121 and the times start at 128. The times
// end at 193 and the status band starts at 200. That band ends at 233 and progress starts at 240.
constexpr int kCountersTop = 8;
constexpr int kCountersHeight = 113;
constexpr int kTimesTop = 128;
constexpr int kTimesHeight = 65;
constexpr int kStatusTop = 200;
constexpr int kProgressTop = 240;
constexpr int kBandHeight = 33;

// The meter inside the progress band.
constexpr int kMeterLeft = 64;
constexpr int kMeterTop = 7;
// The meter ends at 64 + 377 = 441, which is 8 pixels short of the band's 449-pixel width, the
// same right margin the value fields keep.
constexpr int kMeterWidth = 377;
constexpr int kMeterHeight = 20;

// Cancel sits near the middle of the 468-pixel client width, since (468 − 89) / 2 rounds down to
// 189. Its bottom at 285 + 27 = 312 leaves 7 pixels below it.
constexpr int kCancelLeft = 189;
constexpr int kCancelTop = 285;
constexpr int kCancelWidth = 89;
constexpr int kCancelHeight = 27;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// As a Qt::Dialog with a parent, the window stays above its owner. CustomizeWindowHint with only
// WindowTitleHint gives it a title bar without the close, minimise or maximise buttons.
TStandardDisplay::TStandardDisplay(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setFixedSize(kDisplayClientWidth, kDisplayClientHeight);
  // The font is sized in pixels rather than points, so text keeps its size relative to the fixed
  // pixel layout at any screen DPI. SansSerif is the fallback when Arial is absent.
  QFont face(QStringLiteral("Arial"));
  face.setStyleHint(QFont::SansSerif);
  face.setPixelSize(kDisplayFontPixels);
  setFont(face);

  QFrame* file = AddPanel(kLeftColumn, kCountersTop, kColumnWidth, kCountersHeight);
  // The placeholders show until the first UpdateValues replaces them. The object names let each
  // value label be looked up by name.
  m_psProtocol = AddRow(file, 0, tr("Protocol:"), "psProtocol", QStringLiteral("NoProtocol"));
  m_psBlockCheck = AddRow(file, 1, tr("Block check:"), "psBlockCheck", QStringLiteral("NoBlockCheck"));
  m_psFileName = AddRow(file, 2, tr("File name:"), "psFileName", QStringLiteral("NoName"));
  m_psFileSize = AddRow(file, 3, tr("File size:"), "psFileSize", QStringLiteral("999,999,999,999"));
  m_psBlockSize = AddRow(file, 4, tr("Block size:"), "psBlockSize", QStringLiteral("1024"));
  m_psTotalBlocks = AddRow(file, 5, tr("Total Blocks:"), "psTotalBlocks", QStringLiteral("999,999"));

  QFrame* counters = AddPanel(kRightColumn, kCountersTop, kColumnWidth, kCountersHeight);
  m_psBytesTransferred =
      AddRow(counters, 0, tr("Bytes transferred:"), "psBytesTransferred", QStringLiteral("999,999,999,999"));
  m_psBytesRemaining =
      AddRow(counters, 1, tr("Bytes remaining:"), "psBytesRemaining", QStringLiteral("999,999,999,999"));
  m_psBlocksTransferred =
      AddRow(counters, 2, tr("Blocks transferred:"), "psBlocksTransferred", QStringLiteral("999,999"));
  m_psBlocksRemaining = AddRow(counters, 3, tr("Blocks remaining:"), "psBlocksRemaining", QStringLiteral("999,999"));
  m_psBlockErrors = AddRow(counters, 4, tr("Block errors:"), "psBlockErrors", QStringLiteral("999,999"));
  m_psTotalErrors = AddRow(counters, 5, tr("Total errors:"), "psTotalErrors", QStringLiteral("999,999"));

  QFrame* times = AddPanel(kLeftColumn, kTimesTop, kColumnWidth, kTimesHeight);
  m_psEstimatedTime = AddRow(times, 0, tr("Estimated time:"), "psEstimatedTime", QStringLiteral("9999:99"));
  m_psElapsedTime = AddRow(times, 1, tr("Elapsed time:"), "psElapsedTime", QStringLiteral("9999:99"));
  m_psRemainingTime = AddRow(times, 2, tr("Remaining time:"), "psRemainingTime", QStringLiteral("9999:99"));

  QFrame* rates = AddPanel(kRightColumn, kTimesTop, kColumnWidth, kTimesHeight);
  m_psThroughput = AddRow(rates, 0, tr("Throughput:"), "psThroughput", QStringLiteral("99999 CPS"));
  m_psEfficiency = AddRow(rates, 1, tr("Efficiency:"), "psEfficiency", QStringLiteral("100 %"));
  m_psKermitWindows = AddRow(rates, 2, tr("Kermit windows:"), "psKermitWindows", QStringLiteral("99/99"));

  QFrame* status = AddPanel(kLeftColumn, kStatusTop, kBandWidth, kBandHeight);
  m_psStatusMsg = AddRow(status, 0, tr("Status:"), "psStatusMsg", QStringLiteral("OK"));
  // This value is left-aligned, unlike the others, which AddRow aligns right.
  m_psStatusMsg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  QFrame* progress = AddPanel(kLeftColumn, kProgressTop, kBandWidth, kBandHeight);
  auto* progressCaption = new QLabel(tr("Progress:"), progress);
  // The caption spans from the usual caption edge to where the meter begins, at the meter's own
  // top and height, so both are centred on the same line.
  progressCaption->setGeometry(kCaptionLeft, kMeterTop, kMeterLeft - kCaptionLeft, kMeterHeight);
  progressCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_meter = new TMeter(progress);
  m_meter->setObjectName(QStringLiteral("psMeter"));
  m_meter->setGeometry(kMeterLeft, kMeterTop, kMeterWidth, kMeterHeight);

  m_psCancel = new QPushButton(tr("Cancel"), this);
  m_psCancel->setObjectName(QStringLiteral("psCancel"));
  m_psCancel->setGeometry(kCancelLeft, kCancelTop, kCancelWidth, kCancelHeight);
  connect(m_psCancel, &QPushButton::clicked, this, &TStandardDisplay::CancelClick);
}

QFrame* TStandardDisplay::AddPanel(int x, int y, int w, int h) {
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(x, y, w, h);
  return panel;
}

QLabel* TStandardDisplay::AddRow(QFrame* panel, int row, const QString& caption, const char* name,
                                 const QString& placeholder) {
  // Row 2, for example, starts at 8 + 2·16 = 40.
  const int top = kRowTop + row * kRowPitch;
  auto* captionLabel = new QLabel(caption, panel);
  // The caption is exactly as wide as its text in the window font. A longer translated caption
  // therefore narrows the value field instead of overlapping it.
  const int captionWidth = captionLabel->fontMetrics().horizontalAdvance(caption);
  captionLabel->setGeometry(kCaptionLeft, top, captionWidth, kRowHeight);

  // Values are shown as they are: no markup, and an ampersand is just a character.
  auto* value = new QLabel(placeholder, panel);
  value->setObjectName(QString::fromLatin1(name));
  value->setTextFormat(Qt::PlainText);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const int valueLeft = kCaptionLeft + captionWidth + kCaptionGap;
  // panel->width() is already final because AddPanel set the geometry before any row is added. In
  // a 217-pixel panel with a 60-pixel caption, the value starts at 8 + 60 + 4 = 72 and is 217 − 8
  // − 72 = 137 wide.
  value->setGeometry(valueLeft, top, panel->width() - kValueRightMargin - valueLeft, kRowHeight);
  return value;
}

// Replaces any earlier callback.
void TStandardDisplay::Bind(std::function<void()> abortTransfer) { m_abortTransfer = std::move(abortTransfer); }

void TStandardDisplay::UpdateValues(const TStatusValues& values) { ShowFields(StatusFields(values)); }

void TStandardDisplay::ShowFields(const TStatusFields& f) {
  m_psProtocol->setText(Text(f.Protocol));
  m_psBlockCheck->setText(Text(f.BlockCheck));
  m_psFileName->setText(Text(f.FileName));
  m_psFileSize->setText(Text(f.FileSize));
  m_psBlockSize->setText(Text(f.BlockSize));
  m_psTotalBlocks->setText(Text(f.TotalBlocks));
  m_psBytesTransferred->setText(Text(f.BytesTransferred));
  m_psBytesRemaining->setText(Text(f.BytesRemaining));
  m_psBlocksTransferred->setText(Text(f.BlocksTransferred));
  m_psBlocksRemaining->setText(Text(f.BlocksRemaining));
  m_psBlockErrors->setText(Text(f.BlockErrors));
  m_psTotalErrors->setText(Text(f.TotalErrors));
  m_psEstimatedTime->setText(Text(f.EstimatedTime));
  m_psElapsedTime->setText(Text(f.ElapsedTime));
  m_psRemainingTime->setText(Text(f.RemainingTime));
  m_psThroughput->setText(Text(f.Throughput));
  m_psEfficiency->setText(Text(f.Efficiency));
  m_psKermitWindows->setText(Text(f.KermitWindows));
  m_psStatusMsg->setText(Text(f.StatusMsg));
  m_meter->SetPosition(f.Progress);
}

// The owner's frame geometry includes its title bar and border, so the window is centred on the
// whole owner window. Without an owner, the primary screen's available area is used. With neither,
// the window stays where it is.
void TStandardDisplay::CentreOnOwner() {
  QRect area;
  if (const QWidget* owner = parentWidget()) {
    area = owner->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  // The window's own frame, title bar included, is centred by moving its top-left corner, not its
  // client area.
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

void TStandardDisplay::CancelClick() {
  if (m_abortTransfer) m_abortTransfer();
}

}  // namespace chipfeed::protocol
