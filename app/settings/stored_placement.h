#pragma once
// What the stored placement means for the main window, free of any window system: whether
// it applies, the window state, the normal rectangle and where on the screens it goes.

#include <optional>
#include <span>

#include "app/settings/stored_settings.h"

namespace chipfeed::app {

enum class TWindowState { Normal, Minimized, Maximized };

// Show-command values of the window placement (as on Win32, so old files mean the same).
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowMinNoActive = 7;
inline constexpr int kShowMinimize = 6;

// A rectangle of the desktop: a window's normal position and size, or a screen's.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;

  bool operator==(const TRect&) const = default;
};

// Only when a placement was stored and it was stored at the screen's current pixels per inch
// (a file without PixelsPerInch counts as matching).
bool PlacementApplies(const TStoredSettings& stored, int currentPixelsPerInch);

// 3 maximized; 2, 6, 7 minimized; anything else, or nothing, normal.
TWindowState WindowStateFromShowCmd(std::optional<int> showCmd);
int ShowCmdFromWindowState(TWindowState state);

// Nothing when the width or height is not positive or does not fit an int.
std::optional<TRect> NormalRect(const TStoredSettings& stored);

// Where the window goes. A stored rectangle that overlaps some screen stays as it is, even
// when part of it is off-screen: the user can reach it. One that lies entirely outside
// every screen (its monitor is gone) keeps its size and moves onto the primary screen's
// work area, as little as it must to be wholly inside; a window larger than that area gets
// its top-left corner there, so that its title bar can be reached. Without any screens
// nothing is known and the rectangle stays.
TRect PlaceOnScreens(const TRect& window, std::span<const TRect> screens, const TRect& primaryWorkArea);

}  // namespace chipfeed::app
