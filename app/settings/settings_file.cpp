#include "settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "file_replacer.h"
#include "settings_reader.h"
#include "settings_values.h"
#include "settings_writer.h"

namespace chipfeed::app {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

std::vector<std::string> SplitSectionPath(std::string_view path) {
  std::vector<std::string> sections;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) sections.push_back(CleanElementName(path.substr(start, end - start)));
    start = end + 1;
  }
  return sections;
}

// Mode bits are checked as well as access(): for the superuser access() grants writing to
// any file, but a file without write bits is still meant to stay as it is.
bool IsReadOnlyFile(const std::filesystem::path& path, const struct stat& status) {
  return (status.st_mode & kAnyWriteBit) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string DamagedPath(const std::filesystem::path& path) { return path.string() + std::string(kDamagedSuffix); }

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return false;
  }
  return true;
}

}  // namespace

TLoadResult TSettingsFile::Load(const std::filesystem::path& path) {
  *this = TSettingsFile{};
  TLoadResult result;

  const auto damaged = [&](const std::string& reason) {
    result.State = TLoadState::Damaged;
    result.Message = "The settings file " + Quoted(path) + " could not be read: " + reason +
                     ". The designed values are used";
    if (m_readOnly) {
      result.Message += ".";
    } else {
      result.Message += "; the file will be kept as " + Quoted(DamagedPath(path)) + ".";
      m_damagedFile = path;
    }
    return result;
  };

  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return result;
    // A file that cannot even be looked at is left as it is.
    const std::string reason = std::strerror(errno);
    m_readOnly = true;
    return damaged(reason);
  }
  m_readOnly = IsReadOnlyFile(path, status);
  if (S_ISREG(status.st_mode) && static_cast<std::uintmax_t>(status.st_size) > kMaxSettingsFileSize) {
    return damaged("larger than " + std::to_string(kMaxSettingsFileSize) + " bytes");
  }
  std::string bytes;
  std::string readError;
  if (!ReadWholeFile(path, bytes, readError)) return damaged(readError);

  TReadResult read = ReadSettingsDocument(bytes);
  if (!read.Ok) return damaged(read.Error + " at offset " + std::to_string(read.ErrorOffset));

  result.State = TLoadState::Loaded;
  m_declaration = std::move(read.Declaration);
  if (read.Root) m_root = std::move(*read.Root);
  return result;
}

TWriteStatus TSettingsFile::Write(const std::filesystem::path& path) {
  if (m_readOnly) return TWriteStatus::ReadOnly;
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists && IsReadOnlyFile(path, status)) return TWriteStatus::ReadOnly;

  std::error_code error;
  const bool replacesDamaged = exists && !m_damagedFile.empty() && std::filesystem::equivalent(m_damagedFile, path, error);
  if (replacesDamaged) {
    // Whatever the user had in there is not lost: it stays readable beside the new file.
    std::filesystem::copy_file(path, DamagedPath(path), std::filesystem::copy_options::overwrite_existing, error);
    if (error) return TWriteStatus::Failed;
  }

  TSettingsWriter writer;
  if (!ReplaceFileContents(path, writer.Render(m_declaration, m_root))) return TWriteStatus::Failed;
  if (replacesDamaged) m_damagedFile.clear();
  return TWriteStatus::Written;
}

const TSettingsElement* TSettingsFile::FindValue(std::string_view path, std::string_view name) const {
  const TSettingsElement* element = &m_root;
  for (const std::string& section : SplitSectionPath(path)) {
    element = FindLastChild(*element, section);
    if (!element) return nullptr;
  }
  return FindLastChild(*element, CleanElementName(name));
}

TSettingsElement& TSettingsFile::ValueForWriting(std::string_view path, std::string_view name) {
  TSettingsElement* element = &m_root;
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
    WriteString(kFormSection, base, text);
  };

  putInteger(kShowCmdName, values.ShowCmd);
  putInteger(kFlagsName, values.Flags);
  putInteger(kPixelsPerInchName, values.PixelsPerInch);
  putPlacement(kMinMaxPosName, values.MinMaxPos);
  putPlacement(kNormPosName, values.NormPos);
  putInteger(kComIndexName, values.cboCOM_ItemIndex);
  putInteger(kBaudIndexName, values.cboBaud_ItemIndex);
  putString(kInitialDirName, values.dlgOpen_InitialDir);
  putString(kFileNameName, values.dlgOpen_FileName);
  if (values.mnuProgress_Down) WriteBoolean(kFormSection, kProgressDownName, *values.mnuProgress_Down);
}

}  // namespace chipfeed::app
