#include "bound/extract_from_exe.h"

#include "bound/bound_exceptions.h"
#include "bound/container_format.h"
#include "bound/container_reader.h"
#include "bound/file_descriptor.h"
#include "bound/memory_stream.h"
#include "bound/stream_errors.h"
#include "bound/whole_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace chipfeed::bound {

std::string RunningExecutablePath(const std::string& link) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink(link, error);
  return error ? link : path.string();
}

TExtractFromEXE::TExtractFromEXE(std::string runningExecutableLink)
    : m_runningExecutableLink(std::move(runningExecutableLink)) {}

void TExtractFromEXE::SetSourcePath(std::string path) {
  m_sourcePath = std::move(path);
  m_readsRunningExecutable = false;
}

void TExtractFromEXE::ReadContainer(TMemoryStream& dest) {
  using namespace format;
  if (m_sourcePath.empty()) {
    m_sourcePath = RunningExecutablePath(m_runningExecutableLink);
    m_readsRunningExecutable = true;
  }
  // The link, not the path read from it: after a rebuild that path names another file
  // or none, while the link still reaches the image this process was started from.
  const std::string& opened = m_readsRunningExecutable ? m_runningExecutableLink : m_sourcePath;
  // One descriptor for size and content: a binder replaces files by rename, so this
  // descriptor keeps seeing one consistent file.
  TFileDescriptor file(RetryOnEintr([&] { return ::open(opened.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!file.IsOpen()) {
    throw EFOpenError(m_sourcePath, ErrnoText(errno));
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) {
    throw EFOpenError(m_sourcePath, ErrnoText(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw EFOpenError(m_sourcePath, ErrnoText(EISDIR));
  }
  const auto fileLength = static_cast<std::uint64_t>(status.st_size);
  if (fileLength <= kTrailerSize) {
    throw EBXInvalidEXESignature();
  }

  std::uint8_t trailer[kTrailerSize];
  if (file.ReadAt(trailer, kTrailerSize, fileLength - kTrailerSize) != static_cast<ssize_t>(kTrailerSize)) {
    throw EReadError();
  }
  if (ReadLe32(trailer + kTrailerSignatureField) != kTrailerSignature) {
    throw EBXInvalidEXESignature();
  }
  const std::uint64_t containerSize = ReadLe32(trailer + kTrailerSizeField);
  if (containerSize > fileLength - kTrailerSize) {
    throw EReadError();
  }

  dest.Clear();
  dest.SetSize(static_cast<std::size_t>(containerSize));
  const std::uint64_t start = fileLength - kTrailerSize - containerSize;
  const ssize_t got = file.ReadAt(dest.Memory(), static_cast<std::size_t>(containerSize), start);
  if (got != static_cast<ssize_t>(containerSize)) {
    dest.Clear();
    throw EReadError();
  }
  dest.SetPosition(0);
}

void TExtractFromEXE::LoadEntries() {
  TMemoryStream container;
  ReadContainer(container);
  TFileList entries;
  ReadDirectory(entries, container);
  m_entries = std::move(entries);
}

void TExtractFromEXE::CopyEntryToStream(std::string_view name, TMemoryStream& dest, std::string_view password) {
  TMemoryStream container;
  ReadContainer(container);
  ExtractNamedEntry(name, container, dest, password);
}

void TExtractFromEXE::SaveEntryToFile(std::string_view name, const std::string& fileName, std::string_view password) {
  TMemoryStream content;
  CopyEntryToStream(name, content, password);
  WriteWholeFile(fileName, content.Bytes(), kExtractedFileMode);
}

}  // namespace chipfeed::bound
