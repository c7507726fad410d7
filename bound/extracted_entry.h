#pragma once

#include "bound/run_folder.h"

#include <string>

namespace chipfeed::bound {

// The file that one bound-file step extracted, in a run folder of its own: no other run,
// of this program or another copy of it, writes there, so the file stays the entry this
// process carries for as long as the object lives. Destroying it removes the file and the
// run folder.
class TExtractedEntry {
 public:
  // Takes over fileName, already written inside folder.
  TExtractedEntry(TRunFolder folder, std::string fileName);
  TExtractedEntry(TExtractedEntry&& other) noexcept;
  TExtractedEntry& operator=(TExtractedEntry&& other) noexcept;
  TExtractedEntry(const TExtractedEntry&) = delete;
  TExtractedEntry& operator=(const TExtractedEntry&) = delete;
  ~TExtractedEntry();

  // Full path of the extracted file; empty once moved from.
  const std::string& Path() const noexcept { return m_path; }

 private:
  void Remove() noexcept;

  TRunFolder m_folder;
  std::string m_fileName;
  std::string m_path;
};

}  // namespace chipfeed::bound
