#pragma once
// A bound-file container written by hand, byte for byte, for names that the binder refuses
// to write: one entry, stored as it is, neither compressed nor encrypted.

#include <QByteArray>

namespace chipfeed::app::test {

// The bytes to append to an executable: the container, its length and the trailer.
QByteArray StoredEntryContainer(const QByteArray& entryName, const QByteArray& content);

}  // namespace chipfeed::app::test
