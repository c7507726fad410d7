#pragma once
// Firmware images for transfer tests: reproducible contents of any size, and what an XModem
// receiver keeps of them.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace chipfeed::app::test {

// XModem's short block and the byte that fills the last block after the end of the file.
inline constexpr int kXmodemBlock = 128;
inline constexpr char kXmodemPad = 26;

// `size` bytes that look like machine code: every byte value, no repeating pattern. The
// same seed gives the same bytes.
QByteArray ImageBytes(int size, unsigned seed);

// Writes `bytes` to `path`; throws when that fails.
void WriteBytes(const QString& path, const QByteArray& bytes);
// The whole file, or an empty array when it cannot be read.
QByteArray ReadBytes(const QString& path);

// The image as an XModem receiver stores it: the last block filled up with the pad byte.
QByteArray PaddedToBlocks(const QByteArray& image);

// Equal contents; a failure names the sizes and the first byte that differs rather than
// printing kilobytes.
::testing::AssertionResult SameBytes(const QByteArray& expected, const QByteArray& actual);

}  // namespace chipfeed::app::test
