/*
 * Checks how the status meter turns a position into lit segments. MeterSegments gives the number
 * of segments and the width of a final partial one, and the drawing tests render the widget to an
 * image and compare single pixels with palette colours: Dark and Light for the bevel, Highlight
 * for lit segments.
 */
#include "protocol/status/meter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

namespace chipfeed::protocol {
namespace {

constexpr int kWidth = 377;  // the status window's meter
constexpr int kHeight = 20;

TEST(MeterSegmentsTest, CountFollowsThePosition) {
  struct Case {
    // last is the expected LastWidth, where 0 means no partial segment.
    int position, width, count, last;
  };
  const std::vector<Case> cases = {
      {0, kWidth, 0, 0},
      {-3, kWidth, 0, 0},
      {1, kWidth, 1, 0},
      {50, kWidth, 19, 0},
      {97, kWidth, 36, 0},
      {99, kWidth, 37, 0},
      // The rounded-up count overshoots the 373 pixels inside the bevel: 37 whole segments and
      // a 3-pixel one.
      {100, kWidth, 37, 3},
      // Room for exactly five segments: the overshoot leaves no partial one.
      {100, 54, 5, 0},
  };
  for (const Case& c : cases) {
    const TMeterSegments s = MeterSegments(c.position, c.width);
    EXPECT_EQ(s.Count, c.count) << c.position << " at " << c.width;
    EXPECT_EQ(s.LastWidth, c.last) << c.position << " at " << c.width;
  }
}

class MeterDrawingTest : public ::testing::Test {
 protected:
  MeterDrawingTest() { meter.resize(kWidth, kHeight); }

  // Renders the widget off screen after setting the position, so the pixels can be read without
  // showing a window.
  QImage Drawn(int position) {
    meter.SetPosition(position);
    return meter.grab().toImage();
  }
  bool Lit(const QImage& image, int x, int y) const { return image.pixel(x, y) == Rgb(QPalette::Highlight); }

  QRgb Rgb(QPalette::ColorRole role) const { return meter.palette().color(role).rgb(); }

  TMeter meter;
};

TEST_F(MeterDrawingTest, EmptyMeterIsABevelOnly) {
  const QImage image = Drawn(0);
  EXPECT_EQ(image.pixel(0, 0), Rgb(QPalette::Dark));
  EXPECT_EQ(image.pixel(5, 0), Rgb(QPalette::Dark));
  EXPECT_EQ(image.pixel(0, 10), Rgb(QPalette::Dark));
  EXPECT_EQ(image.pixel(kWidth - 1, 10), Rgb(QPalette::Light));
  EXPECT_EQ(image.pixel(10, kHeight - 1), Rgb(QPalette::Light));
  for (int x = 0; x < kWidth; ++x) EXPECT_FALSE(Lit(image, x, kHeight / 2)) << x;
}

TEST_F(MeterDrawingTest, HalfWayLightsNineteenSegmentsWithGaps) {
  const QImage image = Drawn(50);
  const int y = kHeight / 2;
  for (int i = 0; i < 19; ++i) {
    // Segments repeat every ten pixels: the pixel at 10i+1 is a gap and 10i+2 to 10i+9 are lit.
    EXPECT_FALSE(Lit(image, 10 * i + 1, y)) << "gap before segment " << i;
    EXPECT_TRUE(Lit(image, 10 * i + 2, y)) << "segment " << i;
    EXPECT_TRUE(Lit(image, 10 * i + 9, y)) << "segment " << i;
  }
  EXPECT_FALSE(Lit(image, 10 * 19 + 2, y));
  // Segments keep off the bevel and the blank line inside it.
  EXPECT_FALSE(Lit(image, 5, 1));
  EXPECT_TRUE(Lit(image, 5, 2));
  EXPECT_TRUE(Lit(image, 5, kHeight - 3));
  EXPECT_FALSE(Lit(image, 5, kHeight - 2));
}

TEST_F(MeterDrawingTest, FullMeterEndsWithAShortSegment) {
  const QImage image = Drawn(100);
  const int y = kHeight / 2;
  // The 37th segment covers 362 to 369; the 3-pixel one covers 372 to 374, and 375 is the bevel.
  EXPECT_TRUE(Lit(image, 369, y));  // last whole segment ends at 370
  EXPECT_FALSE(Lit(image, 371, y));
  EXPECT_TRUE(Lit(image, 372, y));  // the 3-pixel segment
  EXPECT_TRUE(Lit(image, 374, y));
  EXPECT_FALSE(Lit(image, 375, y));
}

TEST_F(MeterDrawingTest, PositionStaysWithinTheRange) {
  // Out-of-range positions are clamped rather than refused: 128 becomes kMeterMaximum and -1
  // becomes kMeterMinimum.
  meter.SetPosition(128);
  EXPECT_EQ(meter.Position(), kMeterMaximum);
  meter.SetPosition(-1);
  EXPECT_EQ(meter.Position(), kMeterMinimum);
}

}  // namespace
}  // namespace chipfeed::protocol
