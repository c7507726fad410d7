/*
 * Turns what LookUpFile reports about a path into a refusal message for a name too long to look up
 * or a regular file over protocol::kMaxImageSize, and into nothing otherwise.
 */
#include "upload/file_refusal.h"

#include <cstdint>

#include "protocol/source_file.h"
#include "upload/file_facts.h"

namespace chipfeed::upload {

std::optional<std::string> WhyFileCannotBeSent(const std::string& path) {
  const TFileFacts facts = LookUpFile(path);
  if (facts.NameTooLong) {
    return "The file name is too long for this system (" + std::to_string(path.size()) + " bytes): " + path;
  }
  // A missing file yields nothing here, and a file that is not regular skips the size test.
  if (!facts.Found) return std::nullopt;
  // The transfer holds the whole image in memory while it sends it.
  if (facts.Regular && facts.Size > protocol::kMaxImageSize) {
    return "The file is too large to send (" + std::to_string(facts.Size) + " bytes, at most " +
           std::to_string(protocol::kMaxImageSize) + "): " + path;
  }
  return std::nullopt;
}

}  // namespace chipfeed::upload
