#pragma once

#include "bound/file_descriptor.h"

#include <string>

namespace chipfeed::bound {

// A folder of one run that only the current user can enter. It lives in the user's private
// folder TMP/chipfeed-<uid>; when that name is held by something unusable (a link, a file,
// a folder of another user or open to others) the run folder is TMP/chipfeed-<uid>-<random>
// instead, so that a planted name cannot block the user for ever. The folder is removed,
// if it is empty by then, when the object goes.
class TRunFolder {
 public:
  // Raises ETempFolderError when no such folder can be had, among others when every user
  // may write to the temporary folder and it lacks the sticky bit.
  static TRunFolder Create();

  TRunFolder(TRunFolder&& other) noexcept;
  TRunFolder& operator=(TRunFolder&& other) noexcept;
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;
  ~TRunFolder();

  TNativeFile Descriptor() const noexcept { return m_folder.Get(); }
  // Full path, ending with a separator.
  const std::string& Path() const noexcept { return m_path; }

 private:
  TRunFolder(TFileDescriptor parent, std::string name, TFileDescriptor folder, std::string path) noexcept;
  void Remove() noexcept;

  TFileDescriptor m_parent;  // the folder that holds this one, for removing it by name
  std::string m_name;
  TFileDescriptor m_folder;
  std::string m_path;
};

}  // namespace chipfeed::bound
