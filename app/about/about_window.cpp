/*
 * Builds the fixed-size, white About dialog with a Close button, a navy title, a logo label and a
 * fixed-width information label. The logo label starts with a picture painted in code, and
 * ShowAbout swaps in a custom picture before running the dialog modally. Each showing triggers
 * showEvent, which calls FormShow to rebuild the information text from about_info's functions.
 * That text is kept unrendered for InfoCaption and shown wrapped for rich text. Links activated in
 * the information label go to lblInfoLinkClick, which hands them to the desktop as mail addresses.
 */
#include "app/about/about_window.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QUrl>

#include "app/about/about_info.h"

namespace chipfeed::app {
namespace {

constexpr int kWindowFontPixels = 11;

constexpr int kTitleLeft = 176;
constexpr int kTitleTop = 16;
constexpr int kTitleWidth = 97;
constexpr int kTitleHeight = 24;
constexpr int kTitleFontPixels = 19;

constexpr int kBuiltInLogoLeft = 384;

constexpr int kInfoLeft = 8;
constexpr int kInfoTop = 72;
constexpr int kInfoWidth = 489;
constexpr int kInfoHeight = 233;
constexpr int kInfoFontPixels = 13;

constexpr int kCloseLeft = 416;
constexpr int kCloseTop = 272;
constexpr int kCloseWidth = 75;
constexpr int kCloseHeight = 25;

// The information text lines its colons up with blanks, which rich text would fold into one.
QString RenderedInfo(const QString& caption) {
  return QStringLiteral("<div style=\"white-space:pre\">") + caption + QStringLiteral("</div>");
}

// The built-in logo: bits and an arrow feeding a chip.
constexpr QColor kLogoBackground{255, 255, 255};
constexpr QColor kChipTopShade{78, 88, 100};
constexpr QColor kChipBottomShade{34, 40, 48};
constexpr QColor kChipMark{150, 160, 172};
constexpr QColor kChipPin{170, 174, 180};
constexpr QColor kArrow{16, 96, 192};
constexpr int kChipLeft = 42;
constexpr int kChipTop = 14;
constexpr int kChipWidth = 48;
constexpr int kChipHeight = 32;
constexpr int kChipCorner = 4;
constexpr int kMarkInset = 7;
constexpr int kMarkRadius = 3;
constexpr int kPinCount = 7;
constexpr int kPinPitch = 6;
constexpr int kPinFirst = 5;  // from the chip's left edge
constexpr int kPinWidth = 3;
constexpr int kPinLength = 6;
constexpr int kArrowMiddle = 30;
constexpr int kArrowHeadLeft = 27;
constexpr int kArrowHeadHalf = 10;
constexpr int kArrowTipGap = 2;
constexpr int kBitCount = 3;
constexpr int kBitLeft = 3;
constexpr int kBitPitch = 8;
constexpr int kSmallestBit = 4;

}  // namespace

// CustomizeWindowHint turns off Qt's default decorations, so the frame gets only the hints listed
// here: title, system menu and close button, with no minimize or maximize.
TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(tr("About"));
  setFixedSize(kAboutClientWidth, kAboutClientHeight);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // Without this the white Window colour set on the palette would not be painted behind the
  // children.
  setAutoFillBackground(true);
  QFont face(QStringLiteral("MS Sans Serif"));
  face.setStyleHint(QFont::SansSerif);
  face.setPixelSize(kWindowFontPixels);
  setFont(face);

  // Created first so that it is first in the tab order.
  m_btClose = new QPushButton(tr("C&lose"), this);
  m_btClose->setObjectName(QStringLiteral("btClose"));
  m_btClose->setToolTip(tr("Close this window"));
  m_btClose->setGeometry(kCloseLeft, kCloseTop, kCloseWidth, kCloseHeight);
  // The button rejects the dialog, so exec in ShowAbout returns QDialog::Rejected when Close is
  // pressed.
  connect(m_btClose, &QPushButton::clicked, this, &QDialog::reject);

  m_label1 = new QLabel(tr("Chipfeed"), this);
  m_label1->setObjectName(QStringLiteral("Label1"));
  m_label1->setGeometry(kTitleLeft, kTitleTop, kTitleWidth, kTitleHeight);
  QFont title = face;
  title.setPixelSize(kTitleFontPixels);
  m_label1->setFont(title);
  QPalette navy = m_label1->palette();
  navy.setColor(QPalette::WindowText, QColor(Qt::darkBlue));
  m_label1->setPalette(navy);

  m_img = new QLabel(this);
  m_img->setObjectName(QStringLiteral("img"));
  // The label's geometry is always set to the picture's own size, so the scaling only matters if
  // the two ever differ.
  m_img->setScaledContents(true);
  m_img->setPixmap(QPixmap::fromImage(BuiltInLogo()));
  // The built-in picture sits at a fixed left edge; only a custom logo is centred by ApplyLogo.
  m_img->setGeometry(kBuiltInLogoLeft, kLogoTop, kLogoWidth, kLogoHeight);

  m_lblInfo = new QLabel(this);
  m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
  m_lblInfo->setGeometry(kInfoLeft, kInfoTop, kInfoWidth, kInfoHeight);
  // Rich text is needed for the <b> and <br> tags InfoText produces.
  m_lblInfo->setTextFormat(Qt::RichText);
  m_lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_lblInfo->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // With external links off, activating a link only emits linkActivated, which is connected to
  // lblInfoLinkClick below.
  m_lblInfo->setOpenExternalLinks(false);
  QFont fixed(QStringLiteral("Courier New"));
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setPixelSize(kInfoFontPixels);
  m_lblInfo->setFont(fixed);
  connect(m_lblInfo, &QLabel::linkActivated, this, &TfrmAbout::lblInfoLinkClick);

  // Focus starts on Close, so the keyboard acts on it first.
  m_btClose->setFocus();
}

int TfrmAbout::ShowAbout(const QString& logoPath) {
  // ApplyLogo's result is not checked; when loading fails the built-in picture stays.
  ApplyLogo(logoPath);
  return exec();
}

bool TfrmAbout::ApplyLogo(const QString& logoPath) {
  // An empty path stops here, before any load is tried.
  if (logoPath.isEmpty()) return false;
  QImage picture;
  if (!picture.load(logoPath)) return false;
  m_img->setPixmap(QPixmap::fromImage(picture));
  // The width is the window's fixed 499 pixels, so a 96-pixel picture lands at x = 201, and a
  // wider picture than the window starts left of it.
  m_img->setGeometry(LogoLeft(width(), picture.width()), kLogoTop, picture.width(), picture.height());
  return true;
}

void TfrmAbout::FormShow() {
  // Rebuilt at every showing rather than once in the constructor.
  m_infoCaption = InfoText(VersionText(BuildVersion()), ProductName(), ServicePackText());
  m_lblInfo->setText(RenderedInfo(m_infoCaption));
}

void TfrmAbout::showEvent(QShowEvent* event) {
  // The text is set before the base class shows the window, so it never appears without it.
  FormShow();
  QDialog::showEvent(event);
}

void TfrmAbout::lblInfoLinkClick(const QString& link) {
  // Nothing to report when no mail program takes the link.
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + link));
}

// Draws into a 96 by 60 RGB image that needs no file, so the window always has a picture.
QImage TfrmAbout::BuiltInLogo() {
  QImage logo(kLogoWidth, kLogoHeight, QImage::Format_RGB888);
  logo.fill(kLogoBackground);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every shape is filled with the current brush and has no outline.
  painter.setPen(Qt::NoPen);

  // Pins above and below the body.
  painter.setBrush(kChipPin);
  for (int i = 0; i < kPinCount; ++i) {
    // The seven pins start at x = 47 and step by 6, so the last one spans 83 to 86, inside the
    // chip's 42 to 90.
    const int x = kChipLeft + kPinFirst + i * kPinPitch;
    // The upper row runs from y = 8 to the chip's top at 14, and the lower row from its bottom at
    // 46 to 52.
    painter.drawRect(x, kChipTop - kPinLength, kPinWidth, kPinLength);
    painter.drawRect(x, kChipTop + kChipHeight, kPinWidth, kPinLength);
  }

  // The body, lit from above, with the dot that marks pin 1.
  QLinearGradient shade(0, kChipTop, 0, kChipTop + kChipHeight);
  shade.setColorAt(0, kChipTopShade);
  shade.setColorAt(1, kChipBottomShade);
  painter.setBrush(shade);
  painter.drawRoundedRect(kChipLeft, kChipTop, kChipWidth, kChipHeight, kChipCorner, kChipCorner);
  painter.setBrush(kChipMark);
  // The pin-1 dot is centred at (49, 21) with radius 3, inside the body's top-left corner.
  painter.drawEllipse(QPoint(kChipLeft + kMarkInset, kChipTop + kMarkInset), kMarkRadius, kMarkRadius);

  // Bits growing on their way in, then the arrow head at the chip's edge.
  painter.setBrush(kArrow);
  for (int i = 0; i < kBitCount; ++i) {
    // The bits are 4, 5 and 6 pixels wide, at x = 3, 11 and 19.
    const int size = kSmallestBit + i;
    // Integer halving centres them on y = 30: tops at 28, 28 and 27.
    painter.drawRect(kBitLeft + i * kBitPitch, kArrowMiddle - size / 2, size, size);
  }
  QPainterPath head;
  head.moveTo(kArrowHeadLeft, kArrowMiddle - kArrowHeadHalf);
  // The head runs from (27, 20) to a tip at (40, 30), then back to (27, 40). The tip stops 2
  // pixels short of the chip's left edge, and the head starts just after the last bit ends at 25.
  head.lineTo(kChipLeft - kArrowTipGap, kArrowMiddle);
  head.lineTo(kArrowHeadLeft, kArrowMiddle + kArrowHeadHalf);
  head.closeSubpath();
  painter.drawPath(head);
  return logo;
}

}  // namespace chipfeed::app
