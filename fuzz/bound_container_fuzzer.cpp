// Fuzz target: the tail of an executable, read the way an Upload's bound-file step reads it.
//
// The input is appended to a few bytes of pretend executable in an anonymous in-memory
// file; the extractor opens that file by path like any other executable, finds the trailer,
// reads the container, lists its entries and unpacks the first one into memory with the
// program's own password (decrypted and inflated as the entry asks). Every failure must be
// one of the reader's own exceptions; memory must grow only with bytes that are really there
// (the run script sets libFuzzer's allocation limit for that).

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bound/bound_exceptions.h"
#include "bound/bound_password.h"
#include "bound/container_reader.h"
#include "bound/entry_name.h"
#include "bound/extract_from_exe.h"
#include "bound/file_descriptor.h"
#include "bound/file_list.h"
#include "bound/memory_stream.h"
#include "bound/stream_errors.h"

namespace {

using chipfeed::bound::TFileDescriptor;

// Longer than the trailer, so a container size that claims the whole file still lies inside it.
constexpr std::string_view kPretendExecutable =
    "\x7f"
    "ELF pretend executable in front of the container\n";

TFileDescriptor OpenMemoryFile() {
  TFileDescriptor file(::memfd_create("chipfeed-fuzz-executable", MFD_CLOEXEC));
  if (!file.IsOpen()) {
    std::perror("memfd_create");
    std::abort();
  }
  return file;
}

// One file for the whole run: the extractor opens it afresh through its path every time.
const TFileDescriptor& Executable() {
  static const TFileDescriptor file = OpenMemoryFile();
  return file;
}

const std::string& ExecutablePath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(Executable().Get());
  return path;
}

void WriteAllAt(int fd, const void* bytes, std::size_t count, off_t offset) {
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t written = chipfeed::bound::RetryOnEintr([&] { return ::pwrite(fd, next, count, offset); });
    if (written <= 0) {
      std::perror("pwrite");
      std::abort();
    }
    next += written;
    count -= static_cast<std::size_t>(written);
    offset += written;
  }
}

void ReplaceTail(const std::uint8_t* data, std::size_t size) {
  const int fd = Executable().Get();
  if (::ftruncate(fd, 0) != 0) {
    std::perror("ftruncate");
    std::abort();
  }
  WriteAllAt(fd, kPretendExecutable.data(), kPretendExecutable.size(), 0);
  WriteAllAt(fd, data, size, static_cast<off_t>(kPretendExecutable.size()));
}

// The reading half of the bound-file step: everything up to the file it would write.
void ExtractFirstEntry(const std::string& password) {
  using namespace chipfeed::bound;
  TExtractFromEXE extractor;
  extractor.SetSourcePath(ExecutablePath());
  TMemoryStream container;
  try {
    extractor.ReadContainer(container);
  } catch (const EBXInvalidEXESignature&) {
    return;  // nothing bound
  }
  TFileList entries;
  ReadDirectory(entries, container);
  if (entries.Count() == 0) return;
  const std::string& rawName = entries[0].Name;
  EntryFileName(rawName);
  TMemoryStream content;
  ExtractNamedEntry(rawName, container, content, password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string password = chipfeed::bound::DefaultBoundPassword();
  ReplaceTail(data, size);
  try {
    ExtractFirstEntry(password);
  } catch (const chipfeed::bound::EBXException&) {
    // A damaged container, a wrong password or a bad entry: refused as designed.
  } catch (const chipfeed::bound::EStreamError&) {
    // A container that claims more bytes than the file holds.
  }
  // Any other exception escapes and ends the run as a crash: the reader let a case through
  // that it does not know about.
  return 0;
}
