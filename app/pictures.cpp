/*
 * Paints the menu pictures and the program icon with QPainter. Each picture goes through Draw,
 * which gives its lambda a painter already scaled to a 24-unit grid, so every shape is written
 * once in grid units and comes out at any pixel size. PaintChip and PaintArrowDown are shared by
 * the upload picture and the program picture.
 */
#include "app/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace chipfeed::app {

namespace {

// ProgramIcon adds one pixmap per size, and Qt picks the closest one wherever it shows the icon.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};
// Everything is drawn on a 24-unit grid and scaled to the requested size.
constexpr qreal kGrid = 24.0;

QPixmap Draw(int size, const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Scale factor size/24: for size 48 it is 2, so the grid rectangle (2, 2, 20, 20) covers pixels
  // 4 to 44.
  painter.scale(size / kGrid, size / kGrid);
  paint(painter);
  return pixmap;
}

void PaintChip(QPainter& p, const QRectF& body) {
  constexpr int kPinsPerSide = 3;
  constexpr qreal kPinLength = 2.5;
  constexpr qreal kPinWidth = 1.6;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x90, 0x90, 0x90));
  // Three pins per side, spaced height/4 apart: a body 9 units high centres its pins 2.25, 4.5 and
  // 6.75 below its top.
  const qreal step = body.height() / (kPinsPerSide + 1);
  for (int i = 1; i <= kPinsPerSide; ++i) {
    const qreal y = body.top() + i * step - kPinWidth / 2;
    p.drawRect(QRectF(body.left() - kPinLength, y, kPinLength, kPinWidth));
    p.drawRect(QRectF(body.right(), y, kPinLength, kPinWidth));
  }
  p.setBrush(QColor(0x30, 0x30, 0x38));
  p.drawRoundedRect(body, 1.5, 1.5);
  p.setBrush(QColor(0x70, 0x70, 0x78));
  p.drawEllipse(QPointF(body.left() + 2.5, body.top() + 2.5), 1.0, 1.0);
}

void PaintArrowDown(QPainter& p, qreal centreX, qreal top, qreal bottom, const QColor& colour) {
  constexpr qreal kShaftHalf = 2.0;
  constexpr qreal kHeadHalf = 5.0;
  constexpr qreal kHeadLength = 5.5;
  // The outline runs along the shaft's top edge, down its right side to where the head begins
  // kHeadLength above `bottom`, out to the head's right corner, to the tip, then back up the left
  // side.
  const QPolygonF arrow({
      {centreX - kShaftHalf, top},
      {centreX + kShaftHalf, top},
      {centreX + kShaftHalf, bottom - kHeadLength},
      {centreX + kHeadHalf, bottom - kHeadLength},
      {centreX, bottom},
      {centreX - kHeadHalf, bottom - kHeadLength},
      {centreX - kShaftHalf, bottom - kHeadLength},
  });
  p.setPen(QPen(colour.darker(160), 0.8));
  p.setBrush(colour);
  p.drawPolygon(arrow);
}

}  // namespace

QPixmap AboutPicture() {
  return Draw(kMenuPictureSize, [](QPainter& p) {
    p.setPen(QPen(QColor(0x1a, 0x4d, 0x99), 1.0));
    p.setBrush(QColor(0x3a, 0x7b, 0xd5));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 7.5), 1.8, 1.8);
    p.drawRoundedRect(QRectF(10.4, 10.5, 3.2, 8.5), 1.0, 1.0);
  });
}

QPixmap UploadPicture() {
  return Draw(kMenuPictureSize, [](QPainter& p) {
    PaintChip(p, QRectF(6, 13, 12, 9));
    // The arrow's tip at 12.5 stops half a unit above the chip's top at 13.
    PaintArrowDown(p, 12, 1, 12.5, QColor(0x2e, 0xa0, 0x3c));
  });
}

QPixmap SelectFilePicture() {
  return Draw(kMenuPictureSize, [](QPainter& p) {
    const QColor edge(0x9a, 0x6a, 0x10);
    p.setPen(QPen(edge, 1.0));
    p.setBrush(QColor(0xe8, 0xb8, 0x40));
    QPainterPath back;
    back.moveTo(2, 5);
    back.lineTo(9, 5);
    back.lineTo(11, 7);
    back.lineTo(21, 7);
    back.lineTo(21, 19);
    back.lineTo(2, 19);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(0xf8, 0xd8, 0x68));
    // The front flap leans right and is drawn over the back, leaving the back's tab visible above
    // it.
    p.drawPolygon(QPolygonF({{4.5, 10}, {23, 10}, {20.5, 19}, {2, 19}}));
  });
}

QPixmap ProgramPicture(int size) {
  return Draw(size, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xf2, 0xea));
    p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
    PaintChip(p, QRectF(5.5, 11, 13, 10));
    PaintArrowDown(p, 12, 1.5, 13, QColor(0xe0, 0x6a, 0x1a));
  });
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kIconSizes) icon.addPixmap(ProgramPicture(size));
  return icon;
}

}  // namespace chipfeed::app
