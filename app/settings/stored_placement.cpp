#include "app/settings/stored_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace chipfeed::app {

namespace {

// Edges are added in 64 bits: the numbers may come from a hand-edited file.
std::int64_t End(int start, int length) { return std::int64_t{start} + length; }

bool Overlaps(const TRect& a, const TRect& b) {
  return a.Left < End(b.Left, b.Width) && b.Left < End(a.Left, a.Width) && a.Top < End(b.Top, b.Height) &&
         b.Top < End(a.Top, a.Height);
}

// The start of a span of `length` moved as little as possible to lie within the area's span,
// or the area's start when it is too long for it.
int Clamp(int start, int length, int areaStart, int areaLength) {
  if (length >= areaLength) return areaStart;
  const std::int64_t lastStart = End(areaStart, areaLength) - length;
  return static_cast<int>(std::clamp<std::int64_t>(start, areaStart, lastStart));
}

}  // namespace

bool PlacementApplies(const TStoredSettings& stored, int currentPixelsPerInch) {
  if (!stored.PlacementStored) return false;
  return !stored.PixelsPerInch || *stored.PixelsPerInch == currentPixelsPerInch;
}

TWindowState WindowStateFromShowCmd(std::optional<int> showCmd) {
  if (!showCmd) return TWindowState::Normal;
  switch (*showCmd) {
    case kShowMaximized: return TWindowState::Maximized;
    case kShowMinimized:
    case kShowMinimize:
    case kShowMinNoActive: return TWindowState::Minimized;
    default: return TWindowState::Normal;
  }
}

int ShowCmdFromWindowState(TWindowState state) {
  switch (state) {
    case TWindowState::Maximized: return kShowMaximized;
    case TWindowState::Minimized: return kShowMinimized;
    case TWindowState::Normal: break;
  }
  return kShowNormal;
}

std::optional<TRect> NormalRect(const TStoredSettings& stored) {
  if (!stored.NormPos) return std::nullopt;
  const auto& [left, top, right, bottom] = *stored.NormPos;
  // A hand-edited file may hold numbers whose difference does not fit an int.
  const std::int64_t width = std::int64_t{right} - left;
  const std::int64_t height = std::int64_t{bottom} - top;
  if (width <= 0 || width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return TRect{left, top, static_cast<int>(width), static_cast<int>(height)};
}

TRect PlaceOnScreens(const TRect& window, std::span<const TRect> screens, const TRect& primaryWorkArea) {
  if (screens.empty() || primaryWorkArea.Width <= 0 || primaryWorkArea.Height <= 0) return window;
  for (const TRect& screen : screens) {
    if (Overlaps(window, screen)) return window;
  }
  TRect placed = window;
  placed.Left = Clamp(window.Left, window.Width, primaryWorkArea.Left, primaryWorkArea.Width);
  placed.Top = Clamp(window.Top, window.Height, primaryWorkArea.Top, primaryWorkArea.Height);
  return placed;
}

}  // namespace chipfeed::app
