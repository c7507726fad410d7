/*
 * Reads a container held wholly in memory. ReadDirectory finds the central information in the last
 * 14 bytes and parses the count directory records into a TFileList. UnpackEntry copies one entry's
 * stored bytes and undoes encryption and compression, and ExtractNamedEntry joins the two by name.
 * Offsets and lengths that locate bytes are checked against the container length before use.
 */
#include "bound/container_reader.h"

#include "bound/bound_exceptions.h"
#include "bound/container_format.h"
#include "bound/entry_decompression.h"
#include "bound/entry_decryption.h"
#include "bound/file_list.h"
#include "bound/memory_stream.h"
#include "bound/stream_errors.h"

#include <cstring>
#include <string>

namespace chipfeed::bound {

namespace {

const char kDirectoryOutside[] = "The directory of the bound files starts past the end of the container.";
const char kTooManyEntries[] = "The entry count of the bound files is larger than the container can hold.";
const char kRecordPastEnd[] = "A directory record of the bound files runs past the end of the container.";
const char kNamePastEnd[] = "A file entry name runs past the end of the container.";
const char kDataHeaderPastEnd[] = "The data header of a file entry runs past the end of the container.";

}  // namespace

void ReadDirectory(TFileList& list, TMemoryStream& container) {
  using namespace format;
  const std::uint8_t* bytes = container.Memory();
  const std::size_t size = container.Length();
  if (size < kCentralInfoSize) {
    throw EBXInvalidCentralInfo();
  }
  const std::uint8_t* central = bytes + size - kCentralInfoSize;
  if (ReadLe32(central + kCentralSignatureField) != kCentralSignature) {
    throw EBXInvalidCentralInfo();
  }
  const std::size_t count = ReadLe16(central + kCentralCountField);
  const std::size_t directoryOffset = ReadLe32(central + kCentralDirectoryField);

  // Checking the offset first keeps size - directoryOffset below from wrapping.
  if (directoryOffset > size) {
    throw EBXDamagedContainer(kDirectoryOutside);
  }
  // Every record takes at least its fixed part: refuse a count the bytes cannot back.
  if (count > (size - directoryOffset) / kDirectoryRecordFixedSize) {
    // A 100-byte container with the directory at 67 admits at most 33 / 11 = 3 records.
    throw EBXDamagedContainer(kTooManyEntries);
  }

  container.SetPosition(directoryOffset);
  // The list is cleared only after the central checks pass. A failure inside the loop leaves it
  // holding the records read so far.
  list.Clear();
  std::size_t position = directoryOffset;
  for (std::size_t i = 0; i < count; ++i) {
    if (size - position < kDirectoryRecordFixedSize) {
      throw EBXDamagedContainer(kRecordPastEnd);
    }
    const std::uint8_t* record = bytes + position;
    TFileEntry entry;
    entry.DataOffset = ReadLe32(record);
    entry.Flags = record[4];
    entry.Size = static_cast<std::int32_t>(ReadLe32(record + 5));
    const std::size_t nameLength = ReadLe16(record + 9);
    position += kDirectoryRecordFixedSize;
    if (nameLength > size - position) {
      throw EBXDamagedContainer(kNamePastEnd);
    }
    entry.Name.assign(reinterpret_cast<const char*>(bytes + position), nameLength);
    position += nameLength;
    // The low seven flag bits are the compression level and the top bit marks encryption, so 0x86
    // is level 6, encrypted.
    entry.CompressionLevel = entry.Flags & kFlagLevelMask;
    entry.Encrypted = (entry.Flags & kFlagEncrypted) != 0;
    list.Add(std::move(entry));
  }
  // This leaves the container positioned just past the last record.
  container.SetPosition(position);
}

void ExtractNamedEntry(std::string_view name, TMemoryStream& container, TMemoryStream& dest,
                       std::string_view password) {
  TFileList list;
  // The directory is parsed afresh on each call.
  ReadDirectory(list, container);
  std::size_t index = 0;
  if (!list.FindEntry(name, index)) {
    throw EBXFileEntryNotFound();
  }
  UnpackEntry(list[index], container, dest, password);
}

void UnpackEntry(const TFileEntry& entry, TMemoryStream& container, TMemoryStream& dest, std::string_view password) {
  using namespace format;
  const std::size_t size = container.Length();
  const std::size_t offset = entry.DataOffset;
  // offset is compared first so size - offset cannot wrap when the record lies past the end.
  if (offset > size || size - offset < kDataHeaderSize) {
    throw EBXDamagedContainer(kDataHeaderPastEnd);
  }
  const std::uint8_t* header = container.Memory() + offset;
  const std::size_t storedLength = ReadLe32(header + kDataStoredLengthField);
  // The unpacked length comes from the data header, not from the directory's Size.
  const auto unpackedLength = static_cast<std::int32_t>(ReadLe32(header + kDataUnpackedLengthField));
  const std::size_t storedStart = offset + kDataHeaderSize;
  if (storedLength > size - storedStart) {
    throw EReadError();
  }

  container.SetPosition(storedStart);
  dest.Clear();
  dest.SetSize(storedLength);
  container.ReadBuffer(dest.Memory(), storedLength);
  dest.SetPosition(0);

  // Decryption comes before inflation, the reverse of the writer's deflate-then-encrypt order.
  if (entry.Encrypted) {
    DecryptEntryData(password, dest);
  }
  if (entry.CompressionLevel != 0) {
    InflateEntryData(unpackedLength, dest);
  }
  dest.SetPosition(0);
}

void ReplaceStreamContents(TMemoryStream& source, TMemoryStream& dest) {
  // When both name the same stream, only the position is reset.
  if (&source != &dest) {
    dest.SetSize(source.Length());
    if (source.Length() != 0) {
      std::memcpy(dest.Memory(), source.Memory(), source.Length());
    }
  }
  dest.SetPosition(0);
}

}  // namespace chipfeed::bound
