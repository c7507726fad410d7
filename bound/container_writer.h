#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chipfeed::bound {

// Builds a container for appending to an executable.
//
// Layout written: the data records in the order the entries were added, then the directory,
// then the central information, the container size and the trailer signature. Fields the
// reader does not interpret are filled as follows:
//   - central information bytes 6..9: the directory's length in bytes;
//   - data header byte 0: a copy of the entry's flags;
//   - directory size field and the unpacked length of stored entries: the original length
//     of the file's content.
class TContainerWriter {
 public:
  static constexpr int kMaxLevel = 9;

  // level 0 stores; 1..9 deflates with zlib at that level. encrypt uses password, which
  // must then not be empty. The name must be a plain file name.
  void AddEntry(std::string name, std::vector<std::uint8_t> content, int level, bool encrypt,
                std::string_view password);
  std::size_t Count() const noexcept { return m_records.size(); }

  // The bytes to append to an executable: container, size field and trailer signature.
  std::vector<std::uint8_t> Build() const;

 private:
  struct TRecord {
    std::string Name;
    std::uint8_t Flags = 0;
    std::uint32_t OriginalLength = 0;
    std::vector<std::uint8_t> Stored;
  };
  std::vector<TRecord> m_records;
};

}  // namespace chipfeed::bound
