/*
 * Builds, stores and compares firmware images for transfer tests. ImageBytes makes seeded bytes,
 * WriteBytes and ReadBytes move them through files, PaddedToBlocks gives what an XModem receiver
 * keeps, and SameBytes checks a received file against that.
 */
#include "tests/app/image_files.h"

#include <QFile>
#include <algorithm>
#include <random>
#include <stdexcept>

namespace chipfeed::app::test {

QByteArray ImageBytes(int size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  QByteArray bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(byte(generator));
  return bytes;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray PaddedToBlocks(const QByteArray& image) {
  QByteArray padded = image;
  // An image of 8000 bytes leaves a tail of 8000 % 128 = 64, so 64 pad bytes bring it to 8064; a
  // whole number of blocks, and an empty image, stay as they are.
  const qsizetype tail = image.size() % kXmodemBlock;
  if (tail != 0) padded.append(kXmodemBlock - tail, kXmodemPad);
  return padded;
}

::testing::AssertionResult SameBytes(const QByteArray& expected, const QByteArray& actual) {
  const qsizetype common = std::min(expected.size(), actual.size());
  qsizetype at = 0;
  while (at < common && expected[at] == actual[at]) ++at;
  if (at == common && expected.size() == actual.size()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "expected " << expected.size() << " bytes, got " << actual.size();
  if (at < common) {
    failure << "; first difference at offset " << at << ": expected " << int(static_cast<unsigned char>(expected[at]))
            << ", got " << int(static_cast<unsigned char>(actual[at]));
  }
  return failure;
}

}  // namespace chipfeed::app::test
