/*
 * Creates and owns one run's folder under the temporary folder, and removes it again when the
 * object goes. Create first tries to open the user's private folder and makes a fresh folder
 * inside it. When that folder cannot be opened, it makes a fresh folder directly in the temporary
 * folder, with the private name and a dash as prefix. The object keeps the parent's descriptor and
 * the bare name, so Remove deletes by name relative to the parent rather than by walking a path.
 */
#include "bound/run_folder.h"

#include "bound/private_temp_folder.h"

#include <filesystem>
#include <utility>

namespace chipfeed::bound {

namespace {

// '/' or '\\': the separator the system's paths use.
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

}  // namespace

TRunFolder TRunFolder::Create() {
  const std::string tempPath = TempFolderPath();
  TFileDescriptor temp = OpenTempFolder(tempPath);
  const std::string privateName = PrivateFolderName();
  // No separator is added here, so the path from TempFolderPath must already end with one.
  const std::string privatePath = tempPath + privateName;

  TFileDescriptor privateFolder = OpenPrivateFolder(temp.Get(), privateName, privatePath);
  if (privateFolder.IsOpen()) {
    const std::string parentPath = privatePath + kSeparator;
    TFreshFolder run = MakeFreshFolder(privateFolder.Get(), parentPath, "");
    std::string path = parentPath + run.Name + kSeparator;
    return TRunFolder(std::move(privateFolder), std::move(run.Name), std::move(run.Descriptor), std::move(path));
  }
  TFreshFolder run = MakeFreshFolder(temp.Get(), tempPath, privateName + "-");
  std::string path = tempPath + run.Name + kSeparator;
  return TRunFolder(std::move(temp), std::move(run.Name), std::move(run.Descriptor), std::move(path));
}

TRunFolder::TRunFolder(TFileDescriptor parent, std::string name, TFileDescriptor folder, std::string path) noexcept
    : m_parent(std::move(parent)), m_name(std::move(name)), m_folder(std::move(folder)), m_path(std::move(path)) {}

TRunFolder::TRunFolder(TRunFolder&& other) noexcept
    : m_parent(std::move(other.m_parent)),
      m_name(std::exchange(other.m_name, {})),
      m_folder(std::move(other.m_folder)),
      m_path(std::exchange(other.m_path, {})) {}

TRunFolder& TRunFolder::operator=(TRunFolder&& other) noexcept {
  if (this != &other) {
    // This object's own folder is let go first; otherwise it would be overwritten and never
    // removed.
    Remove();
    m_parent = std::move(other.m_parent);
    m_name = std::exchange(other.m_name, {});
    m_folder = std::move(other.m_folder);
    m_path = std::exchange(other.m_path, {});
  }
  return *this;
}

TRunFolder::~TRunFolder() { Remove(); }

void TRunFolder::Remove() noexcept {
  // The run folder's own descriptor is closed before the folder is removed by name through the
  // parent.
  m_folder.Close();
  if (m_parent.IsOpen() && !m_name.empty()) {
    // Only an empty folder goes: whatever else is in it was not put there by this run.
    RemoveEmptyFolderAt(m_parent.Get(), m_name);
  }
  m_parent.Close();
  m_name.clear();
  m_path.clear();
}

}  // namespace chipfeed::bound
