#pragma once
// The settings file "chipfeed.xml" in memory: read once at start-up, changed while the
// program closes, written once at the end.
//
// Values are addressed by a section path below the root element (sections separated by
// "\" or "/", e.g. "frmLoader" or "Ports") and an element name. Names are cleaned like
// every value name (see CleanElementName) and matched without regard to letter case; with
// two elements of the same name, the last one counts, and a value that is not there yet is
// appended after the existing elements. Elements the program does not know and comments
// stay where they are and are written back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings_element.h"
#include "app/settings/stored_settings.h"

namespace chipfeed::app {

inline constexpr std::string_view kDamagedSuffix = ".damaged";
// A settings file is a few hundred bytes; anything this big is not one.
inline constexpr std::uintmax_t kMaxSettingsFileSize = 16 * 1024 * 1024;

enum class TLoadState {
  Missing,  // no file: an empty document, the file is created when written
  Loaded,
  // Something is at the file's name but could not be read as XML, or is not a file at all
  // (a folder, a FIFO, a device): an empty document, see Message.
  Damaged,
};

struct TLoadResult {
  TLoadState State = TLoadState::Missing;
  // One line for the log when the file could not be used; empty otherwise.
  std::string Message{};
};

enum class TWriteStatus {
  Written,
  // The file is read-only or is not a file at all, now or at start-up: it is left as it is
  // and nothing is written.
  ReadOnly,
  Failed,  // the folder or file could not be written; the old file is untouched
};

class TSettingsFile {
 public:
  // Replaces the document with the file's contents. A read-only file is remembered as such:
  // its values can be read, but nothing is saved into the document and it is not written.
  // Anything at the name that is not a file (a link to a file is fine) is reported as
  // damaged without being opened, and is then treated like a read-only file.
  TLoadResult Load(const std::filesystem::path& path);

  // Writes the whole document. When the file read by Load was damaged, it is first kept
  // beside the new one as <path>.damaged. Callers may ignore the result.
  TWriteStatus Write(const std::filesystem::path& path);

  bool IsReadOnly() const { return m_readOnly; }
  const std::string& Declaration() const { return m_declaration; }
  const TSettingsElement& Root() const { return m_root; }

  bool ValueExists(std::string_view path, std::string_view name) const;
  std::optional<std::string> ReadString(std::string_view path, std::string_view name) const;
  // Text that is not a number reads as kNotANumber.
  std::optional<int> ReadInteger(std::string_view path, std::string_view name) const;
  std::optional<bool> ReadBoolean(std::string_view path, std::string_view name) const;

  // Do nothing when the document is read-only.
  void WriteString(std::string_view path, std::string_view name, std::string_view text);
  void WriteInteger(std::string_view path, std::string_view name, int value);
  void WriteBoolean(std::string_view path, std::string_view name, bool value);

  // The main window's values for a primary screen of width x height pixels: the placement
  // elements named for that resolution, else the plain ones.
  TStoredSettings ReadStored(int width, int height) const;

  // Puts every value that is set into the section "frmLoader" in the order a new file gets
  // them; MinMaxPos and NormPos go in twice, for the resolution and plain.
  void SaveStored(const TStoredSettings& values, int width, int height);

 private:
  const TSettingsElement* FindValue(std::string_view path, std::string_view name) const;
  TSettingsElement& ValueForWriting(std::string_view path, std::string_view name);

  TSettingsElement m_root{std::string(kRootElement)};
  std::string m_declaration{};
  TOuterComments m_outerComments{};
  bool m_readOnly = false;
  // The damaged file read by Load, to be kept aside before it is replaced.
  std::filesystem::path m_damagedFile{};
};

}  // namespace chipfeed::app
