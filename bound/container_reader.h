#pragma once

#include <string_view>

namespace chipfeed::bound {

class TFileList;
class TMemoryStream;
struct TFileEntry;

// Fills list from a container held in memory. A container too short for its central
// information or with a wrong signature raises EBXInvalidCentralInfo and leaves list as it
// was; a directory that does not fit inside the container raises EBXDamagedContainer.
void ReadDirectory(TFileList& list, TMemoryStream& container);

// Finds name (exact bytes; the first of equal names wins) and unpacks it into dest.
void ExtractNamedEntry(std::string_view name, TMemoryStream& container, TMemoryStream& dest, std::string_view password);

// Produces the entry's content in dest: the stored bytes, decrypted when the entry is
// encrypted, then inflated when it is compressed.
void UnpackEntry(const TFileEntry& entry, TMemoryStream& container, TMemoryStream& dest, std::string_view password);

// Makes dest a copy of all of source and leaves dest positioned at 0.
void ReplaceStreamContents(TMemoryStream& source, TMemoryStream& dest);

}  // namespace chipfeed::bound
