#pragma once

#include "file_list.h"

#include <string>
#include <string_view>

namespace chipfeed::bound {

class TMemoryStream;

// Reads the container appended to an executable. Every call reads the file afresh.
class TExtractFromEXE {
public:
    // Empty means the running executable; it is filled in at the first read.
    const std::string& SourcePath() const noexcept { return m_SourcePath; }
    void SetSourcePath(std::string path) { m_SourcePath = std::move(path); }
    const TFileList& Entries() const noexcept { return m_Entries; }

    // Replaces dest by the container's bytes.
    void ReadContainer(TMemoryStream& dest);
    // Fills Entries; on any failure Entries stays as it was.
    void LoadEntries();
    void CopyEntryToStream(std::string_view name, TMemoryStream& dest, std::string_view password);
    // Extracts fully in memory first, then writes the file whole or not at all.
    void SaveEntryToFile(std::string_view name, const std::string& fileName, std::string_view password);

private:
    std::string m_SourcePath;
    TFileList m_Entries;
};

// Full path of the running executable.
std::string RunningExecutablePath();

} // namespace chipfeed::bound
