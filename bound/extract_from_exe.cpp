#include "bound/extract_from_exe.h"

#include "bound/bound_exceptions.h"
#include "bound/container_format.h"
#include "bound/container_reader.h"
#include "bound/file_descriptor.h"
#include "bound/memory_stream.h"
#include "bound/stream_errors.h"
#include "bound/whole_file_writer.h"

#include <cerrno>
#include <utility>

namespace chipfeed::bound {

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
  // One open file for size and content: a binder replaces files by rename (which Windows
  // refuses while the file is open), so it keeps seeing one consistent file.
  TFileDescriptor file = OpenForReading(opened);
  if (!file.IsOpen()) {
    throw EFOpenError(m_sourcePath, LastErrorText());
  }
  TFileStatus status;
  if (!ReadStatus(file, status)) {
    throw EFOpenError(m_sourcePath, LastErrorText());
  }
  if (status.IsDirectory) {
    throw EFOpenError(m_sourcePath, ErrnoText(EISDIR));
  }
  const std::uint64_t fileLength = status.Size;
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
