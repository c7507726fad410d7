#pragma once

#include "bound/file_list.h"

#include <sys/types.h>
#include <string>
#include <string_view>

namespace chipfeed::bound {

class TMemoryStream;

// What reaches the image of the running program when it is opened. On Linux the kernel's
// link to it (/proc/self/exe), which reaches the image even after the file at its path was
// replaced or deleted. On Windows the module's own file (GetModuleFileNameW), which the
// system does not let anyone replace, delete or write to while the program runs.
std::string RunningExecutableLink();

// Mode of a file extracted from a container.
inline constexpr mode_t kExtractedFileMode = 0600;

// Reads the container appended to an executable. Every call reads the file afresh.
class TExtractFromEXE {
 public:
  // runningExecutableLink is what an empty SourcePath reads: opened itself, it reaches the
  // image this process runs even after the file at its path was replaced or deleted.
  explicit TExtractFromEXE(std::string runningExecutableLink = RunningExecutableLink());

  // Empty means the running executable; at the first read it is filled in with that
  // file's path for messages, while the reads keep going through the link.
  const std::string& SourcePath() const noexcept { return m_sourcePath; }
  void SetSourcePath(std::string path);
  const TFileList& Entries() const noexcept { return m_entries; }

  // Replaces dest by the container's bytes.
  void ReadContainer(TMemoryStream& dest);
  // Fills Entries; on any failure Entries stays as it was.
  void LoadEntries();
  void CopyEntryToStream(std::string_view name, TMemoryStream& dest, std::string_view password);
  // Extracts fully in memory first, then writes the file whole or not at all.
  void SaveEntryToFile(std::string_view name, const std::string& fileName, std::string_view password);

 private:
  std::string m_runningExecutableLink;
  bool m_readsRunningExecutable = false;
  std::string m_sourcePath;
  TFileList m_entries;
};

// Full path of the running executable, for messages: on Linux the text of the link, which
// after the file was replaced may end in " (deleted)", or the link's own name when it cannot
// be read; on Windows the module's file name is that path already.
std::string RunningExecutablePath(const std::string& link = RunningExecutableLink());

}  // namespace chipfeed::bound
