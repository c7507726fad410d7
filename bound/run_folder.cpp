#include "bound/run_folder.h"

#include "bound/private_temp_folder.h"

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <utility>

namespace chipfeed::bound {

TRunFolder TRunFolder::Create() {
  const std::string tempPath = TempFolderPath();
  TFileDescriptor temp = OpenTempFolder(tempPath);
  const std::string privateName = PrivateFolderName();
  const std::string privatePath = tempPath + privateName;

  TFileDescriptor privateFolder = OpenPrivateFolder(temp.Get(), privateName, privatePath);
  if (privateFolder.IsOpen()) {
    const std::string parentPath = privatePath + std::filesystem::path::preferred_separator;
    TFreshFolder run = MakeFreshFolder(privateFolder.Get(), parentPath, "");
    std::string path = parentPath + run.m_Name + std::filesystem::path::preferred_separator;
    return TRunFolder(std::move(privateFolder), std::move(run.m_Name), std::move(run.m_Descriptor), std::move(path));
  }
  TFreshFolder run = MakeFreshFolder(temp.Get(), tempPath, privateName + "-");
  std::string path = tempPath + run.m_Name + std::filesystem::path::preferred_separator;
  return TRunFolder(std::move(temp), std::move(run.m_Name), std::move(run.m_Descriptor), std::move(path));
}

TRunFolder::TRunFolder(TFileDescriptor parent, std::string name, TFileDescriptor folder, std::string path) noexcept
    : m_Parent(std::move(parent)), m_Name(std::move(name)), m_Folder(std::move(folder)), m_Path(std::move(path)) {}

TRunFolder::TRunFolder(TRunFolder&& other) noexcept
    : m_Parent(std::move(other.m_Parent)),
      m_Name(std::exchange(other.m_Name, {})),
      m_Folder(std::move(other.m_Folder)),
      m_Path(std::exchange(other.m_Path, {})) {}

TRunFolder& TRunFolder::operator=(TRunFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    m_Parent = std::move(other.m_Parent);
    m_Name = std::exchange(other.m_Name, {});
    m_Folder = std::move(other.m_Folder);
    m_Path = std::exchange(other.m_Path, {});
  }
  return *this;
}

TRunFolder::~TRunFolder() { Remove(); }

void TRunFolder::Remove() noexcept {
  m_Folder.Close();
  if (m_Parent.IsOpen() && !m_Name.empty()) {
    // Only an empty folder goes: whatever else is in it was not put there by this run.
    ::unlinkat(m_Parent.Get(), m_Name.c_str(), AT_REMOVEDIR);
  }
  m_Parent.Close();
  m_Name.clear();
  m_Path.clear();
}

}  // namespace chipfeed::bound
