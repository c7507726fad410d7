/*
 * Reads a file whole and, for an executable, finds and cuts off a container bound to its end. Read
 * from the end, the layout is: the executable's bytes, then the container, whose last
 * kCentralInfoSize bytes carry the central signature, then a trailer of kTrailerSize bytes holding
 * its own signature and the container's size. ReadExecutableImage gets both the bytes and the file
 * mode from ReadWholeFile.
 */
#include "tools/bind/executable_image.h"

#include "bound/container_format.h"
#include "bound/file_descriptor.h"
#include "bound/stream_errors.h"

#include <stdexcept>

namespace chipfeed::bind {

using namespace chipfeed::bound;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, mode_t* mode) {
  const TFileDescriptor file = OpenForReading(path);
  if (!file.IsOpen()) {
    throw EFOpenError(path, LastErrorText());
  }
  TFileStatus status;
  if (!ReadStatus(file, status)) {
    throw EFOpenError(path, LastErrorText());
  }
  if (!status.IsRegular) {
    throw EFOpenError(path, "It is not a regular file.");
  }
  // One read at offset 0 of the size that stat reported; a shorter read throws EReadError instead
  // of returning part of the file.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.Size));
  const ssize_t got = file.ReadAt(bytes.data(), bytes.size(), 0);
  if (got < 0) {
    throw EFOpenError(path, LastErrorText());
  }
  if (static_cast<std::size_t>(got) != bytes.size()) {
    throw EReadError();
  }
  // The mode is stored only once the whole file has been read.
  if (mode != nullptr) {
    *mode = status.Mode;
  }
  return bytes;
}

TExecutableImage ReadExecutableImage(const std::string& path) {
  using namespace format;
  TExecutableImage image;
  image.Bytes = ReadWholeFile(path, &image.Mode);
  std::vector<std::uint8_t>& bytes = image.Bytes;
  // A file no longer than the trailer, or whose last bytes lack the trailer signature, has no
  // container and is returned whole.
  if (bytes.size() <= kTrailerSize ||
      ReadLe32(bytes.data() + bytes.size() - kTrailerSize + kTrailerSignatureField) != kTrailerSignature) {
    return image;
  }

  const std::size_t containerSize = ReadLe32(bytes.data() + bytes.size() - kTrailerSize + kTrailerSizeField);
  const std::size_t available = bytes.size() - kTrailerSize;
  if (containerSize < kCentralInfoSize || containerSize > available ||
      ReadLe32(bytes.data() + available - kCentralInfoSize + kCentralSignatureField) != kCentralSignature) {
    throw std::runtime_error("\"" + path +
                             "\" ends with a container signature, but no valid container is bound to it; "
                             "refusing to bind it.");
  }
  // For example, a file of N bytes whose trailer records S keeps its first N - kTrailerSize - S
  // bytes; S equal to what is available leaves no executable bytes.
  bytes.resize(available - containerSize);
  image.HadContainer = true;
  return image;
}

}  // namespace chipfeed::bind
