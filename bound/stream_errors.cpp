/*
 * Gives each stream error its fixed text; the file and folder errors quote the name and add the
 * reason after it.
 */
#include "bound/stream_errors.h"

namespace chipfeed::bound {

EReadError::EReadError() : EStreamError("Stream read error") {}

EWriteError::EWriteError() : EStreamError("Stream write error") {}

// Example: fileName a.bin with reason "No such file" gives: Cannot open file "a.bin". No such file
EFOpenError::EFOpenError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot open file \"" + fileName + "\". " + reason) {}

EFCreateError::EFCreateError(const std::string& fileName, const std::string& reason)
    : EStreamError("Cannot create file \"" + fileName + "\". " + reason) {}

}  // namespace chipfeed::bound

namespace chipfeed::bound {

ETempFolderError::ETempFolderError(const std::string& folder, const std::string& reason)
    : EStreamError("Cannot use the temporary folder \"" + folder + "\". " + reason) {}

}  // namespace chipfeed::bound
