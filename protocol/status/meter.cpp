#include "protocol/status/meter.h"

#include <QPainter>
#include <algorithm>

namespace chipfeed::protocol {

TMeterSegments MeterSegments(int position, int width) {
  TMeterSegments segments;
  if (position <= 0) return segments;
  const int room = width - 2 * kMeterBevel;
  segments.Count = (position * ((width - 3) / kMeterSegmentPitch)) / kMeterMaximum + 1;
  // The count is rounded up, so near the end it overshoots the room inside the bevel:
  // fill the room with whole segments and close it with a shorter one.
  if (segments.Count * kMeterSegmentPitch > room) {
    segments.Count = room / kMeterSegmentPitch;
    segments.LastWidth = room % kMeterSegmentPitch;
  }
  return segments;
}

TMeter::TMeter(QWidget* parent) : QWidget(parent) {}

void TMeter::SetPosition(int position) {
  position = std::clamp(position, kMeterMinimum, kMeterMaximum);
  if (position == m_position) return;
  m_position = position;
  update();
}

void TMeter::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  painter.fillRect(rect(), palette().color(QPalette::Button));

  // Lowered bevel: light falls from the top left.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, w - 1, 0);
  painter.drawLine(0, 0, 0, h - 1);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, h - 1, w - 1, h - 1);
  painter.drawLine(w - 1, 0, w - 1, h - 1);

  const QColor fill = palette().color(QPalette::Highlight);
  const int top = kMeterBevel;
  const int segmentHeight = h - 2 * kMeterBevel;
  const int segmentWidth = kMeterSegmentPitch - kMeterSegmentGap;
  const TMeterSegments segments = MeterSegments(m_position, w);
  for (int i = 0; i < segments.Count; ++i) {
    painter.fillRect(kMeterSegmentPitch * i + kMeterSegmentGap, top, segmentWidth, segmentHeight, fill);
  }
  if (segments.LastWidth > 0) {
    painter.fillRect(kMeterSegmentPitch * segments.Count + kMeterSegmentGap, top, segments.LastWidth, segmentHeight,
                     fill);
  }
}

}  // namespace chipfeed::protocol
