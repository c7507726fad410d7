/*
 * Writes and reads whole files as raw bytes in binary mode, so no newline translation alters them.
 * A failed write throws; a file that cannot be opened reads as an empty optional, unlike an
 * existing empty file.
 */
#include "tests/tools/file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace chipfeed::target::test {

void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream stream(file, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + file.string());
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace chipfeed::target::test
