/*
 * Tests how stored window settings become a window's placement: ShowCmd maps to a window state and
 * back, a stored placement applies only when flagged and stored at the screen's current pixels per
 * inch, NormPos gives the normal rectangle, and PlaceOnScreens moves a rectangle that lies on no
 * known screen into the primary work area. The PrintTo overload lets failure messages show a TRect
 * as left, top and width x height.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

#include "app/settings/stored_placement.h"

namespace chipfeed::app {

// Declared in chipfeed::app beside TRect so that googletest finds it by argument-dependent lookup.
void PrintTo(const TRect& r, std::ostream* os) {
  *os << "{" << r.Left << ", " << r.Top << ", " << r.Width << " x " << r.Height << "}";
}

namespace {

// From the rows: 3 is maximized; 2, 6 and 7 are minimized; every other value, and a missing
// ShowCmd, is normal. The loop after the table checks that ShowCmdFromWindowState gives a number
// that maps back to the same state.
TEST(StoredPlacementTest, ShowCmdGivesTheWindowState) {
  struct TCase {
    std::optional<int> ShowCmd;
    TWindowState Expected;
  };
  const TCase cases[] = {
      {3, TWindowState::Maximized},
      {2, TWindowState::Minimized},
      {6, TWindowState::Minimized},
      {7, TWindowState::Minimized},
      {1, TWindowState::Normal},
      {5, TWindowState::Normal},
      {9, TWindowState::Normal},
      {0, TWindowState::Normal},
      {42, TWindowState::Normal},
      {-1, TWindowState::Normal},
      {std::nullopt, TWindowState::Normal},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowStateFromShowCmd(c.ShowCmd), c.Expected) << c.ShowCmd.value_or(-999);

  for (TWindowState state : {TWindowState::Normal, TWindowState::Minimized, TWindowState::Maximized}) {
    EXPECT_EQ(WindowStateFromShowCmd(ShowCmdFromWindowState(state)), state);
  }
}

// A default TStoredSettings never applies. ShowCmd and pixels per inch are not enough without
// PlacementStored; once it is set, a stored 96 against a screen of 120 refuses the placement,
// while no stored pixels per inch accepts any screen.
TEST(StoredPlacementTest, PlacementAppliesOnlyWhenStoredAtTheCurrentPixelsPerInch) {
  constexpr int kScreenPpi = 96;
  TStoredSettings stored;
  EXPECT_FALSE(PlacementApplies(stored, kScreenPpi));

  stored.ShowCmd = 3;
  stored.PixelsPerInch = kScreenPpi;
  EXPECT_FALSE(PlacementApplies(stored, kScreenPpi)) << "ShowCmd alone is no placement";

  stored.PlacementStored = true;
  EXPECT_TRUE(PlacementApplies(stored, kScreenPpi));
  EXPECT_FALSE(PlacementApplies(stored, 120));
  stored.PixelsPerInch.reset();
  EXPECT_TRUE(PlacementApplies(stored, 120));
}

// NormPos holds left, top, right, bottom: 397,263,889,555 gives width 889 - 397 = 492 and height
// 555 - 263 = 292. A zero width gives nullopt, and so does a width or height whose difference
// overflows int.
TEST(StoredPlacementTest, NormalRectangleFromNormPos) {
  TStoredSettings stored;
  EXPECT_FALSE(NormalRect(stored).has_value());
  stored.NormPos = TFourNumbers{397, 263, 889, 555};
  EXPECT_EQ(NormalRect(stored), (TRect{397, 263, 492, 292}));
  stored.NormPos = TFourNumbers{400, 263, 400, 555};
  EXPECT_FALSE(NormalRect(stored).has_value());
  // Edited by hand: a width that int cannot hold is no rectangle either.
  stored.NormPos = TFourNumbers{INT_MIN, 0, INT_MAX, 100};
  EXPECT_FALSE(NormalRect(stored).has_value());
  stored.NormPos = TFourNumbers{0, INT_MIN, 100, INT_MAX};
  EXPECT_FALSE(NormalRect(stored).has_value());
}

// A 1920 x 1080 primary screen with a 32-pixel panel at the top, and a second monitor of
// 1280 x 1024 to its right.
constexpr TRect kPrimary{0, 0, 1920, 1080};
// The primary screen less the 32-pixel panel: top 32, height 1080 - 32 = 1048.
constexpr TRect kPrimaryWorkArea{0, 32, 1920, 1048};
constexpr TRect kRightMonitor{1920, 0, 1280, 1024};

struct TPlacementCase {
  const char* Name;
  TRect Stored;
  std::vector<TRect> Screens;
  TRect Expected;
};

// A rectangle overlapping any screen is kept as it is, even under the panel or partly off screen;
// merely touching the right edge at x = 1920 is no overlap. Otherwise it keeps its size and is
// pulled into the work area: left at most 1920 - 600 = 1320, top at most 32 + 1048 - 400 = 680,
// left at least 0, top at least 32. One larger than the work area lands at its top left corner;
// near INT_MAX it lands as any other; with no screens known nothing moves.
TEST(StoredPlacementTest, WindowOutsideEveryScreenMovesOntoThePrimaryOne) {
  const std::vector<TRect> both{kPrimary, kRightMonitor};
  const std::vector<TRect> primaryOnly{kPrimary};
  const TPlacementCase cases[] = {
      {"inside the primary screen", {100, 100, 600, 400}, both, {100, 100, 600, 400}},
      {"under the panel, still on the screen", {100, 0, 600, 400}, primaryOnly, {100, 0, 600, 400}},
      {"on the second monitor", {2500, 300, 600, 400}, both, {2500, 300, 600, 400}},
      {"across both monitors", {1700, 300, 600, 400}, both, {1700, 300, 600, 400}},
      {"partly off the only screen", {1800, 900, 600, 400}, primaryOnly, {1800, 900, 600, 400}},
      {"second monitor gone", {2500, 300, 600, 400}, primaryOnly, {1320, 300, 600, 400}},
      {"monitor on the left gone", {-1000, -500, 600, 400}, primaryOnly, {0, 32, 600, 400}},
      {"far below and to the right", {50000, 40000, 600, 400}, primaryOnly, {1320, 680, 600, 400}},
      {"only touching the right edge", {1920, 300, 600, 400}, primaryOnly, {1320, 300, 600, 400}},
      {"larger than the work area", {3000, 2000, 2500, 1200}, primaryOnly, {0, 32, 2500, 1200}},
      {"at the far end of int", {INT_MAX - 700, INT_MAX - 500, 600, 400}, primaryOnly, {1320, 680, 600, 400}},
      {"no screens known", {50000, 40000, 600, 400}, {}, {50000, 40000, 600, 400}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceOnScreens(c.Stored, c.Screens, kPrimaryWorkArea), c.Expected) << c.Name;
}

}  // namespace
}  // namespace chipfeed::app
