#pragma once
// What the settings file does when its file or folder fails it: the fixture and the things
// at the file's name that are no file, shared by the cases every system runs
// (settings_file_failure_test.cpp) and those only POSIX systems can arrange
// (settings_file_failure_posix_test.cpp).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings/settings_file.h"
#include "tests/settings/temp_folder.h"

namespace chipfeed::app::test {

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;

inline const std::string kStoredFile =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
    "<Configuration>\r\n"
    "  <frmLoader>\r\n"
    "    <cboCOM_ItemIndex>2</cboCOM_ItemIndex>\r\n"
    "    <dlgOpen_FileName>/tmp/a.bin</dlgOpen_FileName>\r\n"
    "  </frmLoader>\r\n"
    "</Configuration>\r\n";

inline TStoredSettings SomeValues() {
  TStoredSettings values;
  values.ShowCmd = 1;
  values.cboCOM_ItemIndex = 5;
  values.dlgOpen_FileName = "/tmp/b.bin";
  values.mnuProgress_Down = true;
  return values;
}

class SettingsFileFailureTest : public ::testing::Test {
 protected:
  std::filesystem::path FilePath() const { return m_folder / "chipfeed.xml"; }
  TTempFolder m_folder;
};

// Something at the settings file's name that is not a file.
struct TNotAFileCase {
  const char* Name;
  // Puts it at `at`; may use other names in `folder`. Returns what the folder then holds.
  std::function<std::vector<std::string>(const std::filesystem::path& at, const std::filesystem::path& folder)> Make;
  // The kind that must still be there at the end.
  std::filesystem::file_type Kind;
  // Keeps what the loading needs beside it (the other end of a FIFO) while it lives; may be
  // empty.
  std::function<std::shared_ptr<void>(const std::filesystem::path& at)> Accompany;
};

inline void PrintTo(const TNotAFileCase& c, std::ostream* os) { *os << c.Name; }

class SettingsNotAFileTest : public SettingsFileFailureTest, public ::testing::WithParamInterface<TNotAFileCase> {
 protected:
  void ExpectLeftAlone(const std::vector<std::string>& entries) {
    EXPECT_EQ(m_folder.Entries(), entries) << "nothing replaced, nothing kept aside, no temporary file";
    EXPECT_EQ(std::filesystem::status(FilePath()).type(), GetParam().Kind);
  }
};

}  // namespace chipfeed::app::test
