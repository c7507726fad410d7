#include "tests/app/hand_made_container.h"

#include <QtEndian>
#include <cstdint>

namespace chipfeed::app::test {

namespace {

// Written out here rather than taken from the reader's own headers, so that a slip in
// those headers cannot hide in both the writer and the reader.
constexpr std::uint32_t kTrailerSignature = 0x07085842;
constexpr std::uint32_t kCentralSignature = 0x06055842;
constexpr std::uint16_t kOneEntry = 1;
constexpr std::uint8_t kStoredPlain = 0x00;  // compression level 0, no encryption
constexpr std::uint8_t kDataMarker = 0x00;   // not interpreted by the reader

void AppendLe16(QByteArray& bytes, std::uint16_t value) {
  char field[sizeof value];
  qToLittleEndian(value, field);
  bytes.append(field, sizeof field);
}

void AppendLe32(QByteArray& bytes, std::uint32_t value) {
  char field[sizeof value];
  qToLittleEndian(value, field);
  bytes.append(field, sizeof field);
}

}  // namespace

QByteArray StoredEntryContainer(const QByteArray& entryName, const QByteArray& content) {
  const auto contentLength = static_cast<std::uint32_t>(content.size());
  QByteArray container;

  // The data record, at offset 0.
  container.append(static_cast<char>(kDataMarker));
  AppendLe32(container, contentLength);  // stored length
  AppendLe32(container, contentLength);  // unpacked length
  container.append(content);

  // The directory, right after it.
  const auto directoryOffset = static_cast<std::uint32_t>(container.size());
  AppendLe32(container, 0);  // data offset
  container.append(static_cast<char>(kStoredPlain));
  AppendLe32(container, contentLength);  // size
  AppendLe16(container, static_cast<std::uint16_t>(entryName.size()));
  container.append(entryName);
  const auto directoryLength = static_cast<std::uint32_t>(container.size()) - directoryOffset;

  // The central information closes the container.
  AppendLe32(container, kCentralSignature);
  AppendLe16(container, kOneEntry);
  AppendLe32(container, directoryLength);
  AppendLe32(container, directoryOffset);

  QByteArray appended = container;
  AppendLe32(appended, static_cast<std::uint32_t>(container.size()));
  AppendLe32(appended, kTrailerSignature);
  return appended;
}

}  // namespace chipfeed::app::test
