/*
 * Implements the shared test helpers: seeded random bytes, conversions between text, hex and byte
 * vectors, whole-file reading and writing, and a little-endian writer for building containers by
 * hand. BuildRawContainer lays out the data records, then a directory pointing back at them, then
 * a central record with the signature, entry count and directory offset. BindRaw puts such a
 * container behind an executable image and ends the file with the container's size and the trailer
 * signature.
 */
#include "tests/bound/test_support.h"

#include "bound/container_format.h"
#include "bound/memory_stream.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace chipfeed::bound::test {

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  // A fixed seed gives the same bytes on every run. Only the low 8 bits of each 32-bit output are
  // kept.
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Content(const TMemoryStream& stream) { return Bytes(stream.Bytes().begin(), stream.Bytes().end()); }

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  // The i + 1 < size test ignores an odd final digit. A pair that does not start with a hex digit
  // makes stoul throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto byte : bytes) {
    // The high nibble comes first, in capital letters, so 0xA5 becomes "A5".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a failed open and a failed write both raise.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  // istreambuf_iterator reads the raw bytes and skips nothing, whitespace included.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // directory_iterator yields names in whatever order the file system gives, so the list is not
  // sorted.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TByteWriter& TByteWriter::U8(std::uint8_t value) {
  m_bytes.push_back(value);
  return *this;
}

TByteWriter& TByteWriter::U16(std::uint16_t value) {
  // The low byte goes first: U16(0x1234) writes 34 12, and U32 writes its low half first the same
  // way.
  U8(static_cast<std::uint8_t>(value));
  return U8(static_cast<std::uint8_t>(value >> 8));
}

TByteWriter& TByteWriter::U32(std::uint32_t value) {
  U16(static_cast<std::uint16_t>(value));
  return U16(static_cast<std::uint16_t>(value >> 16));
}

TByteWriter& TByteWriter::Raw(const Bytes& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

TByteWriter& TByteWriter::Text(const std::string& text) { return Raw(ToBytes(text)); }

Bytes BuildRawContainer(const std::vector<TRawEntry>& entries) {
  TByteWriter out;
  std::vector<std::uint32_t> offsets;
  for (const TRawEntry& entry : entries) {
    // Offsets count from the start of the container. Each data record takes 9 header bytes plus
    // its stored bytes, so a first record of 5 stored bytes puts the next record at 14.
    offsets.push_back(static_cast<std::uint32_t>(out.Size()));
    out.U8(0).U32(static_cast<std::uint32_t>(entry.Stored.size())).U32(entry.UnpackedLength).Raw(entry.Stored);
  }
  const auto directory = static_cast<std::uint32_t>(out.Size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TRawEntry& entry = entries[i];
    // Each directory record holds the data offset, flags, size, name length and the name, in that
    // order.
    out.U32(offsets[i]).U8(entry.Flags).U32(static_cast<std::uint32_t>(entry.Size));
    out.U16(static_cast<std::uint16_t>(entry.Name.size())).Text(entry.Name);
  }
  // The central record holds the signature, the entry count, a zero U32 and the offset where the
  // directory starts.
  out.U32(format::kCentralSignature).U16(static_cast<std::uint16_t>(entries.size())).U32(0).U32(directory);
  return out.Get();
}

Bytes BindRaw(const Bytes& executable, const Bytes& container) {
  TByteWriter out;
  // The last 8 bytes hold the container size and the trailer signature, so the container starts
  // size + 8 bytes before the end.
  out.Raw(executable).Raw(container).U32(static_cast<std::uint32_t>(container.size())).U32(format::kTrailerSignature);
  return out.Get();
}

std::filesystem::path PathFromUtf8(const std::string& text) {
  // Building the path from a u8string makes the bytes count as UTF-8 and not as the ANSI code
  // page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace chipfeed::bound::test
