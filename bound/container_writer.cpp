/*
 * Collects entries and serialises them into the layout that ReadDirectory and UnpackEntry read
 * back. AddEntry checks the name, level, entry count and size, then deflates and encrypts at once
 * and keeps only the stored bytes. Build lays out the data records, directory, central information
 * and trailer in one buffer whose indices serve as the offsets written into it.
 */
#include "bound/container_writer.h"

#include "bound/bound_exceptions.h"
#include "bound/container_format.h"
#include "bound/entry_decompression.h"
#include "bound/entry_decryption.h"
#include "bound/entry_name.h"
#include "bound/memory_stream.h"

#include <limits>

namespace chipfeed::bound {

namespace {

constexpr std::uint64_t kMaxContainerSize = std::numeric_limits<std::uint32_t>::max();

void Append(std::vector<std::uint8_t>& out, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  out.insert(out.end(), p, p + count);
}

void AppendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  std::uint8_t field[2];
  format::WriteLe16(field, value);
  Append(out, field, sizeof field);
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t field[4];
  format::WriteLe32(field, value);
  Append(out, field, sizeof field);
}

}  // namespace

void TContainerWriter::AddEntry(std::string name, std::vector<std::uint8_t> content, int level, bool encrypt,
                                std::string_view password) {
  ValidateEntryName(name);
  if (level < 0 || level > kMaxLevel) {
    throw EBXException("The compression level must lie between 0 and 9.");
  }
  if (m_records.size() >= format::kMaxEntryCount) {
    throw EBXException("A container holds at most 65535 entries.");
  }
  if (content.size() > static_cast<std::uint64_t>(format::kMaxUnpackedLength)) {
    throw EBXException("The file \"" + name + "\" is too large for a container entry.");
  }

  TRecord record;
  // Taken before deflation, this original length later fills both the header's unpacked length and
  // the directory's size field.
  record.OriginalLength = static_cast<std::uint32_t>(content.size());
  TMemoryStream data(std::move(content));
  if (level != 0) {
    DeflateEntryData(level, data);
  }
  if (encrypt) {
    EncryptEntryData(password, data);
  }
  record.Name = std::move(name);
  // level is at most 9, so it stays below the encryption bit; level 6 encrypted gives 0x86.
  record.Flags = static_cast<std::uint8_t>(level | (encrypt ? format::kFlagEncrypted : 0));
  record.Stored = data.TakeBytes();
  m_records.push_back(std::move(record));
}

std::vector<std::uint8_t> TContainerWriter::Build() const {
  using namespace format;
  // The total leaves out the 8-byte trailer, and keeping it within 32 bits lets every offset and
  // the size field below fit u32. A 3-byte stored entry named a adds 9 + 3 + 11 + 1 = 24 bytes.
  std::uint64_t total = kCentralInfoSize;
  for (const TRecord& record : m_records) {
    total += kDataHeaderSize + record.Stored.size() + kDirectoryRecordFixedSize + record.Name.size();
  }
  if (total > kMaxContainerSize) {
    throw EBXException("The entries do not fit into one container (4 GiB at most).");
  }

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total) + kTrailerSize);
  std::vector<std::uint32_t> offsets;
  for (const TRecord& record : m_records) {
    // Offsets count from the container's first byte, as the reader sees them.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.push_back(record.Flags);
    AppendLe32(out, static_cast<std::uint32_t>(record.Stored.size()));
    AppendLe32(out, record.OriginalLength);
    Append(out, record.Stored.data(), record.Stored.size());
  }

  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    const TRecord& record = m_records[i];
    AppendLe32(out, offsets[i]);
    out.push_back(record.Flags);
    AppendLe32(out, record.OriginalLength);
    AppendLe16(out, static_cast<std::uint16_t>(record.Name.size()));
    Append(out, record.Name.data(), record.Name.size());
  }
  const auto directoryLength = static_cast<std::uint32_t>(out.size() - directoryOffset);

  // The signature, count, directory length and directory offset make up the 14 bytes of central
  // information.
  AppendLe32(out, kCentralSignature);
  AppendLe16(out, static_cast<std::uint16_t>(m_records.size()));
  AppendLe32(out, directoryLength);
  AppendLe32(out, directoryOffset);

  // Here out.size() is the container length S, with the trailer not included.
  AppendLe32(out, static_cast<std::uint32_t>(out.size()));
  AppendLe32(out, kTrailerSignature);
  return out;
}

}  // namespace chipfeed::bound
