#include <gtest/gtest.h>

#include "settings/stored_placement.h"

namespace chipfeed::app {
namespace {

TEST(StoredPlacementTest, ShowCmdGivesTheWindowState) {
  struct TCase {
    std::optional<int> ShowCmd;
    TWindowState Expected;
  };
  const TCase cases[] = {
      {3, TWindowState::Maximized}, {2, TWindowState::Minimized}, {6, TWindowState::Minimized},
      {7, TWindowState::Minimized}, {1, TWindowState::Normal},    {5, TWindowState::Normal},
      {9, TWindowState::Normal},    {0, TWindowState::Normal},    {42, TWindowState::Normal},
      {-1, TWindowState::Normal},   {std::nullopt, TWindowState::Normal},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowStateFromShowCmd(c.ShowCmd), c.Expected) << c.ShowCmd.value_or(-999);

  for (TWindowState state : {TWindowState::Normal, TWindowState::Minimized, TWindowState::Maximized}) {
    EXPECT_EQ(WindowStateFromShowCmd(ShowCmdFromWindowState(state)), state);
  }
}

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

TEST(StoredPlacementTest, NormalRectangleFromNormPos) {
  TStoredSettings stored;
  EXPECT_FALSE(NormalRect(stored).has_value());
  stored.NormPos = TFourNumbers{397, 263, 889, 555};
  EXPECT_EQ(NormalRect(stored), (TNormalRect{397, 263, 492, 292}));
  stored.NormPos = TFourNumbers{400, 263, 400, 555};
  EXPECT_FALSE(NormalRect(stored).has_value());
}

}  // namespace
}  // namespace chipfeed::app
