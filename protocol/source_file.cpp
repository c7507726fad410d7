#include "protocol/source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "port/result_codes.h"
#include "protocol/source_file_system.h"

namespace chipfeed::protocol {

bool SameVersion(const TFileVersion& before, const TFileVersion& after) {
  return before.Regular == after.Regular && before.Size == after.Size && before.Device == after.Device &&
         before.Identity == after.Identity && before.ModifiedSeconds == after.ModifiedSeconds &&
         before.ModifiedFraction == after.ModifiedFraction;
}

TSourceFile::~TSourceFile() = default;

int TSourceFile::Open(const std::string& path) {
  Close();
  // The path goes to the system whole or not at all: a shortened one may name another file.
  if (path.find('\0') != std::string::npos) return port::IoResultFromErrno(EINVAL);

  int io = 0;
  const std::unique_ptr<TOpenFile> file = OpenForImage(path, io);
  if (!file) return io;
  TFileVersion before;
  if (io = file->Look(before); io != 0) return io;
  if (!before.Regular) return port::IoAccessDenied;
  if (before.Size > kMaxImageSize) return port::IoNotEnoughMemory;

  if (io = ReadWhole(*file, before.Size); io != 0) {
    Close();
    return io;
  }
  TFileVersion after;
  if (io = file->Look(after); io != 0) {
    Close();
    return io;
  }
  if (!SameVersion(before, after)) {
    Close();
    return port::IoReadBeyondEnd;
  }
  m_packedDate = before.PackedDate;
  m_open = true;
  return 0;
}

int TSourceFile::ReadWhole(TOpenFile& file, std::int64_t size) {
  try {
    m_image.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return port::IoNotEnoughMemory;
  }
  std::size_t done = 0;
  while (done < m_image.size()) {
    const TReadResult read =
        ReadImage(file, m_image.data() + done, m_image.size() - done, static_cast<std::int64_t>(done));
    if (read.IoResult != 0) return read.IoResult;
    // Ending before the size taken at the start is no end of file: the file was cut short
    // while it was read, and its rest is not here.
    if (read.Count == 0) return port::IoReadBeyondEnd;
    done += read.Count;
  }
  // A file that goes on past its size is not the file its size describes either.
  std::uint8_t beyond = 0;
  const TReadResult read = ReadImage(file, &beyond, 1, size);
  if (read.IoResult != 0) return read.IoResult;
  return read.Count == 0 ? 0 : port::IoReadBeyondEnd;
}

TSourceFile::TReadResult TSourceFile::ReadImage(TOpenFile& file, void* buffer, std::size_t count, std::int64_t offset) {
  return file.Read(buffer, count, offset);
}

void TSourceFile::Close() {
  m_image.clear();
  m_image.shrink_to_fit();
  m_open = false;
  m_packedDate = 0;
}

TSourceFile::TReadResult TSourceFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) const {
  if (!m_open) return {port::IoResultFromErrno(EBADF), 0};
  const auto size = static_cast<std::int64_t>(m_image.size());
  if (offset < 0 || offset >= size) return {0, 0};
  const std::size_t n = std::min(count, static_cast<std::size_t>(size - offset));
  std::memcpy(buffer, m_image.data() + offset, n);
  return {0, n};
}

}  // namespace chipfeed::protocol
