#pragma once
// Whole files as bytes, for what the virtual target receives and what a sender sends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace chipfeed::target::test {

void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
// Nothing when the file cannot be opened.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& file);

}  // namespace chipfeed::target::test
