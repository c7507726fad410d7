#pragma once
// The segmented progress bar of the protocol status window.

#include <QWidget>

namespace chipfeed::protocol {

inline constexpr int kMeterMinimum = 0;
inline constexpr int kMeterMaximum = 100;
inline constexpr int kMeterSegmentPitch = 10;  // one segment every 10 pixels
inline constexpr int kMeterSegmentGap = 2;     // blank pixels before each segment
inline constexpr int kMeterBevel = 2;          // bevel plus a blank line inside it

// How many whole segments a bar of the given width shows at a position, and the width of a
// shorter segment after them (0 when there is none).
struct TMeterSegments {
  int Count = 0;
  int LastWidth = 0;
};

TMeterSegments MeterSegments(int position, int width);

class TMeter : public QWidget {
  Q_OBJECT

 public:
  explicit TMeter(QWidget* parent = nullptr);

  int Position() const { return m_position; }
  // Kept within kMeterMinimum..kMeterMaximum; repaints only on a change.
  void SetPosition(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_position = kMeterMinimum;
};

}  // namespace chipfeed::protocol
