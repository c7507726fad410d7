#include "stored_placement.h"

namespace chipfeed::app {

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

std::optional<TNormalRect> NormalRect(const TStoredSettings& stored) {
  if (!stored.NormPos) return std::nullopt;
  const auto& [left, top, right, bottom] = *stored.NormPos;
  if (right <= left) return std::nullopt;
  return TNormalRect{left, top, right - left, bottom - top};
}

}  // namespace chipfeed::app
