#pragma once
// The values the main window keeps in the settings file, as one plain value. A value that
// was not in the file is empty, which tells the window to keep what it was designed with.

#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings_values.h"

namespace chipfeed::app {

inline constexpr std::string_view kSettingsFileName = "chipfeed.xml";
inline constexpr std::string_view kRootElement = "Configuration";
inline constexpr std::string_view kFormSection = "frmLoader";

inline constexpr std::string_view kShowCmdName = "ShowCmd";
inline constexpr std::string_view kFlagsName = "Flags";
inline constexpr std::string_view kPixelsPerInchName = "PixelsPerInch";
inline constexpr std::string_view kMinMaxPosName = "MinMaxPos";
inline constexpr std::string_view kNormPosName = "NormPos";
inline constexpr std::string_view kComIndexName = "cboCOM_ItemIndex";
inline constexpr std::string_view kBaudIndexName = "cboBaud_ItemIndex";
inline constexpr std::string_view kInitialDirName = "dlgOpen_InitialDir";
inline constexpr std::string_view kFileNameName = "dlgOpen_FileName";
inline constexpr std::string_view kProgressDownName = "mnuProgress_Down";

struct TStoredSettings {
  std::optional<int> ShowCmd{};
  std::optional<int> Flags{};
  std::optional<int> PixelsPerInch{};
  // Minimized x, y, then maximized x, y.
  std::optional<TFourNumbers> MinMaxPos{};
  // Normal rectangle: left, top, right, bottom. Empty also when the stored text could not
  // be used (see ParseNormPos).
  std::optional<TFourNumbers> NormPos{};
  // Read only: a MinMaxPos or NormPos element (either form) was in the file, usable or not.
  bool PlacementStored = false;
  // Indexes read as kNotANumber when the text is not a number.
  std::optional<int> cboCOM_ItemIndex{};
  std::optional<int> cboBaud_ItemIndex{};
  std::optional<std::string> dlgOpen_InitialDir{};
  std::optional<std::string> dlgOpen_FileName{};
  std::optional<bool> mnuProgress_Down{};

  bool operator==(const TStoredSettings&) const = default;
};

}  // namespace chipfeed::app
