/*
 * Holds the settings document in memory. Load reads and parses the file, the Read and Write
 * methods find or create elements under section paths split at slashes or backslashes, and Write
 * renders the document and replaces the file as a whole. A file that cannot be read or parsed
 * leaves an empty document and is reported as damaged. Unless the file is read-only, the next
 * Write copies the damaged file aside before replacing it. While m_readOnly is set, the write
 * methods do nothing and Write reports ReadOnly. ReadStored and SaveStored map the window's stored
 * values onto elements of the form section.
 */
#include "app/settings/settings_file.h"

#include <vector>

#include "app/settings/file_replacer.h"
#include "app/settings/settings_file_system.h"
#include "app/settings/settings_reader.h"
#include "app/settings/settings_values.h"
#include "app/settings/settings_writer.h"

namespace chipfeed::app {

namespace {

std::vector<std::string> SplitSectionPath(std::string_view path) {
  std::vector<std::string> sections;
  std::size_t start = 0;
  // Allowing start to equal the size lets the last piece be checked. Empty pieces from leading,
  // doubled or trailing separators are skipped, so "a//b/" gives a and b, and an empty path gives
  // no sections.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) sections.push_back(CleanElementName(path.substr(start, end - start)));
    start = end + 1;
  }
  return sections;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) about operator+ chains here at -O3.
std::string Quoted(const std::filesystem::path& path) {
  std::string quoted(1, '"');
  quoted += path.string();
  quoted += '"';
  return quoted;
}

std::filesystem::path DamagedPath(const std::filesystem::path& path) {
  std::filesystem::path damaged = path;
  damaged += kDamagedSuffix;
  return damaged;
}

}  // namespace

TLoadResult TSettingsFile::Load(const std::filesystem::path& path) {
  *this = TSettingsFile{};
  TLoadResult result;

  // Every failure goes through here and leaves the document empty. m_damagedFile is set only when
  // the file may be written, so a read-only damaged file is never copied aside.
  const auto damaged = [&](const std::string& reason) {
    result.State = TLoadState::Damaged;
    result.Message =
        "The settings file " + Quoted(path) + " could not be read: " + reason + ". The designed values are used";
    if (m_readOnly) {
      result.Message += "; nothing is written there.";
    } else {
      result.Message += "; the file will be kept as " + Quoted(DamagedPath(path)) + ".";
      m_damagedFile = path;
    }
    return result;
  };

  const std::string tooLarge = "larger than " + std::to_string(kMaxSettingsFileSize) + " bytes";
  const TFileLook look = LookAtFile(path);
  switch (look.State) {
    // A missing file is no error: the result is returned as constructed, with an empty document.
    case TFileLook::TState::Missing: return result;
    // A file that cannot even be looked at is left as it is, and whatever is there instead of
    // a file is not ours to replace or to keep a copy of.
    case TFileLook::TState::Unreadable:
    case TFileLook::TState::NotAFile: m_readOnly = true; return damaged(look.Reason);
    case TFileLook::TState::File: break;
  }
  // This must be set before any damaged() call, because that call decides the message and whether
  // the file is kept aside.
  m_readOnly = look.ReadOnly;
  // ReadRegularFile can still report TooLarge; it gets the same message.
  if (look.Size > kMaxSettingsFileSize) return damaged(tooLarge);
  std::string bytes;
  std::string readError;
  switch (ReadRegularFile(path, bytes, readError)) {
    case TFileRead::Read: break;
    // A file found not to be regular at read time is treated like NotAFile: it is left alone.
    case TFileRead::NotRegular: m_readOnly = true; return damaged(readError);
    case TFileRead::TooLarge: return damaged(tooLarge);
    case TFileRead::Failed: return damaged(readError);
  }

  TReadResult read = ReadSettingsDocument(bytes);
  // For example, this gives "...could not be read: <error> at offset 42. The designed values are
  // used; ...".
  if (!read.Ok) return damaged(read.Error + " at offset " + std::to_string(read.ErrorOffset));

  result.State = TLoadState::Loaded;
  m_declaration = std::move(read.Declaration);
  m_outerComments = std::move(read.OuterComments);
  if (read.Root) m_root = std::move(*read.Root);
  return result;
}

TWriteStatus TSettingsFile::Write(const std::filesystem::path& path) {
  if (m_readOnly) return TWriteStatus::ReadOnly;
  const TFileLook look = LookAtFile(path);
  // Something that is not a file still counts as existing, so it blocks the write and is never
  // renamed over.
  const bool exists = look.State == TFileLook::TState::File || look.State == TFileLook::TState::NotAFile;
  // Something put there since start-up that is not a file is left alone as well: renaming
  // over it would destroy it, and copying it aside could block.
  if (look.State == TFileLook::TState::NotAFile || (exists && look.ReadOnly)) return TWriteStatus::ReadOnly;

  TSettingsWriter writer;
  const std::optional<std::string> bytes = writer.Render(m_declaration, m_root, m_outerComments);
  // Rendering fails before anything on disk is touched.
  if (!bytes) return TWriteStatus::Failed;

  std::error_code error;
  const bool replacesDamaged =
      exists && !m_damagedFile.empty() && std::filesystem::equivalent(m_damagedFile, path, error);
  if (replacesDamaged) {
    // Whatever the user had in there is not lost: it stays readable beside the new file.
    std::filesystem::copy_file(path, DamagedPath(path), std::filesystem::copy_options::overwrite_existing, error);
    if (error) return TWriteStatus::Failed;
  }

  if (!ReplaceFileContents(path, *bytes)) return TWriteStatus::Failed;
  // This is cleared only after a successful replace, so a failed write copies the damaged file
  // aside again next time.
  if (replacesDamaged) m_damagedFile.clear();
  return TWriteStatus::Written;
}

const TSettingsElement* TSettingsFile::FindValue(std::string_view path, std::string_view name) const {
  const TSettingsElement* element = &m_root;
  for (const std::string& section : SplitSectionPath(path)) {
    element = FindLastChild(*element, section);
    if (!element) return nullptr;
  }
  // The name is cleaned the same way as in ValueForWriting, so reads and writes reach the same
  // element.
  return FindLastChild(*element, CleanElementName(name));
}

TSettingsElement& TSettingsFile::ValueForWriting(std::string_view path, std::string_view name) {
  TSettingsElement* element = &m_root;
  // Missing sections are created; among duplicates, the last existing one is reused.
  for (const std::string& section : SplitSectionPath(path)) element = &FindOrAppendChild(*element, section);
  return FindOrAppendChild(*element, CleanElementName(name));
}

bool TSettingsFile::ValueExists(std::string_view path, std::string_view name) const {
  return FindValue(path, name) != nullptr;
}

std::optional<std::string> TSettingsFile::ReadString(std::string_view path, std::string_view name) const {
  const TSettingsElement* value = FindValue(path, name);
  if (!value) return std::nullopt;
  return value->Text;
}

std::optional<int> TSettingsFile::ReadInteger(std::string_view path, std::string_view name) const {
  const TSettingsElement* value = FindValue(path, name);
  if (!value) return std::nullopt;
  return ParseIntegerOrNotANumber(value->Text);
}

std::optional<bool> TSettingsFile::ReadBoolean(std::string_view path, std::string_view name) const {
  const TSettingsElement* value = FindValue(path, name);
  if (!value) return std::nullopt;
  return ParseBoolean(value->Text);
}

void TSettingsFile::WriteString(std::string_view path, std::string_view name, std::string_view text) {
  if (m_readOnly) return;
  // Only the text is replaced; the attributes, children and comments of an existing element stay.
  ValueForWriting(path, name).Text = std::string(text);
}

void TSettingsFile::WriteInteger(std::string_view path, std::string_view name, int value) {
  WriteString(path, name, std::to_string(value));
}

void TSettingsFile::WriteBoolean(std::string_view path, std::string_view name, bool value) {
  WriteString(path, name, FormatBoolean(value));
}

TStoredSettings TSettingsFile::ReadStored(int width, int height) const {
  TStoredSettings stored;
  stored.ShowCmd = ReadInteger(kFormSection, kShowCmdName);
  stored.Flags = ReadInteger(kFormSection, kFlagsName);
  stored.PixelsPerInch = ReadInteger(kFormSection, kPixelsPerInchName);

  // Whether the element for this resolution exists decides, not whether its text is usable.
  const auto placementText = [&](std::string_view base) {
    std::optional<std::string> text = ReadString(kFormSection, ElementName(base, width, height));
    if (!text) text = ReadString(kFormSection, base);
    if (text) stored.PlacementStored = true;
    return text;
  };
  if (const auto text = placementText(kMinMaxPosName)) stored.MinMaxPos = ParseMinMaxPos(*text);
  if (const auto text = placementText(kNormPosName)) stored.NormPos = ParseNormPos(*text);

  stored.cboCOM_ItemIndex = ReadInteger(kFormSection, kComIndexName);
  stored.cboBaud_ItemIndex = ReadInteger(kFormSection, kBaudIndexName);
  stored.dlgOpen_InitialDir = ReadString(kFormSection, kInitialDirName);
  stored.dlgOpen_FileName = ReadString(kFormSection, kFileNameName);
  stored.mnuProgress_Down = ReadBoolean(kFormSection, kProgressDownName);
  return stored;
}

void TSettingsFile::SaveStored(const TStoredSettings& values, int width, int height) {
  if (m_readOnly) return;
  const auto putInteger = [&](std::string_view name, const std::optional<int>& value) {
    if (value) WriteInteger(kFormSection, name, *value);
  };
  const auto putString = [&](std::string_view name, const std::optional<std::string>& value) {
    if (value) WriteString(kFormSection, name, *value);
  };
  const auto putPlacement = [&](std::string_view base, const std::optional<TFourNumbers>& value) {
    if (!value) return;
    const std::string text = FormatFourNumbers(*value);
    WriteString(kFormSection, ElementName(base, width, height), text);
    // The plain name is written too, so a later start at a resolution with no element of its own
    // falls back to the latest placement.
    WriteString(kFormSection, base, text);
  };

  // Absent values leave existing elements unchanged rather than removing them.
  putInteger(kShowCmdName, values.ShowCmd);
  putInteger(kFlagsName, values.Flags);
  putInteger(kPixelsPerInchName, values.PixelsPerInch);
  putPlacement(kMinMaxPosName, values.MinMaxPos);
  putPlacement(kNormPosName, values.NormPos);
  putInteger(kComIndexName, values.cboCOM_ItemIndex);
  putInteger(kBaudIndexName, values.cboBaud_ItemIndex);
  putString(kInitialDirName, values.dlgOpen_InitialDir);
  putString(kFileNameName, values.dlgOpen_FileName);
  // An absent flag likewise leaves any stored element as it is.
  if (values.mnuProgress_Down) WriteBoolean(kFormSection, kProgressDownName, *values.mnuProgress_Down);
}

}  // namespace chipfeed::app
