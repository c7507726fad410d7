/*
 * Builds the messages of the bound-container exceptions: most carry a fixed text,
 * EBXInvalidEntryName quotes the entry name after PrintableName escapes it, and the compress and
 * decompress errors keep their numeric code beside the message.
 */
#include "bound/bound_exceptions.h"

#include <cstdio>

namespace chipfeed::bound {

namespace {

// Names come from the file: show them without letting control bytes reach the error box.
std::string PrintableName(const std::string& name) {
  // Only the first 80 bytes are kept; a longer name shows those 80 bytes followed by "...".
  constexpr std::size_t kMaxShown = 80;
  std::string shown;
  for (std::size_t i = 0; i < name.size() && i < kMaxShown; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // Control bytes, DEL, backslash and double quote become \x plus two hex digits, so byte 0x0A
    // shows as \x0A and a quote cannot close the quoted name early; bytes from 0x80 up pass
    // through unchanged.
    if (byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '"') {
      // The longest output, such as \x7F, is four characters plus the terminator, so eight bytes
      // are enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  if (name.size() > kMaxShown) {
    shown += "...";
  }
  return shown;
}

}  // namespace

EBXInvalidEXESignature::EBXInvalidEXESignature()
    : EBXException("Invalid signature in EXE file, cannot extract files from it!") {}

EBXInvalidCentralInfo::EBXInvalidCentralInfo() : EBXException("Invalid signature in central header information.") {}

EBXFileEntryNotFound::EBXFileEntryNotFound() : EBXException("Cannot find the file entry with the specified name.") {}

EBXIncorrectPassword::EBXIncorrectPassword() : EBXException("Incorrect password for the file entry.") {}

EBXInvalidEntryName::EBXInvalidEntryName(const std::string& name)
    : EBXException("The file entry name \"" + PrintableName(name) +
                   "\" is not a plain file name (empty, \".\", \"..\", or holding a path separator "
                   "or a NUL byte); it is not extracted.") {}

EBXCompressError::EBXCompressError(int errorCode, const std::string& message)
    : EBXException(message), m_errorCode(errorCode) {}

EBXDecompressError::EBXDecompressError(int errorCode, const std::string& message)
    : EBXException(message), m_errorCode(errorCode) {}

}  // namespace chipfeed::bound
