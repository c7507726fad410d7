#pragma once
// What the stored placement means for the main window, free of any window system: whether
// it applies, the window state, and the normal rectangle.

#include <optional>

#include "stored_settings.h"

namespace chipfeed::app {

enum class TWindowState { Normal, Minimized, Maximized };

// Show-command values of the window placement (as on Win32, so old files mean the same).
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowMinNoActive = 7;
inline constexpr int kShowMinimize = 6;

struct TNormalRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;

  bool operator==(const TNormalRect&) const = default;
};

// Only when a placement was stored and it was stored at the screen's current pixels per inch
// (a file without PixelsPerInch counts as matching).
bool PlacementApplies(const TStoredSettings& stored, int currentPixelsPerInch);

// 3 maximized; 2, 6, 7 minimized; anything else, or nothing, normal.
TWindowState WindowStateFromShowCmd(std::optional<int> showCmd);
int ShowCmdFromWindowState(TWindowState state);

std::optional<TNormalRect> NormalRect(const TStoredSettings& stored);

}  // namespace chipfeed::app
