// The whole-file writer where Windows decides: folders held open, names Windows would read
// as something else, and files that others hold.

#include "bound/file_descriptor.h"
#include "bound/stream_errors.h"
#include "bound/whole_file_writer.h"
#include "bound/win32_system.h"
#include "tests/bound/test_support.h"
#include "tests/bound/win32_test_support.h"

#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

using win32::MessageOf;
using win32::THandle;

const Bytes kContent = RandomBytes(5000, 7);

class WholeFileWriterWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(m_folderPath);
    m_folder = bound::win32::OpenFolder(m_folderPath.wstring(), true);
    ASSERT_TRUE(m_folder.IsOpen());
  }

  // Writes name inside the held folder; the message of the failure, or "" when it worked.
  std::string Write(const std::string& name, const Bytes& content) {
    try {
      WriteWholeFile(m_folder.Get(), name, "shown", content, 0600);
      return "";
    } catch (const EFCreateError& error) {
      return error.what();
    }
  }

  TTempDir m_dir;
  const std::filesystem::path m_folderPath = m_dir / "held";
  TFileDescriptor m_folder;
};

TEST_F(WholeFileWriterWin32Test, WritesIntoTheHeldFolderWhichNobodyCanRenameMeanwhile) {
  // Held open, the folder keeps its path: the file cannot be sent somewhere else by renaming
  // the folder and putting another in its place.
  EXPECT_FALSE(MoveFileExW(m_folderPath.c_str(), (m_dir / "renamed").c_str(), 0));
  EXPECT_FALSE(RemoveDirectoryW(m_folderPath.c_str()));

  ASSERT_EQ(Write("fw.bin", kContent), "");
  EXPECT_EQ(ReadFile(m_folderPath / "fw.bin"), kContent);
  // Replaces an earlier file whole.
  ASSERT_EQ(Write("fw.bin", ToBytes("new")), "");
  EXPECT_EQ(ReadFile(m_folderPath / "fw.bin"), ToBytes("new"));
  EXPECT_EQ(FolderEntries(m_folderPath), std::vector<std::string>{"fw.bin"});
}

struct TNameCase {
  const char* Name;
  std::string Raw;
  DWORD Error;  // NO_ERROR: the name is taken as it is
};

void PrintTo(const TNameCase& c, std::ostream* out) { *out << c.Name; }

// Windows reads some names as something else than a file of that name in the folder: a
// device, a stream of another file, a shorter name. Each must be refused before anything is
// written; the names next to them must work.
const TNameCase kNameCases[] = {
    {"Empty", "", ERROR_INVALID_NAME},
    {"Dot", ".", ERROR_INVALID_NAME},
    {"DotDot", "..", ERROR_INVALID_NAME},
    {"Backslash", "a\\b", ERROR_INVALID_NAME},
    {"Slash", "a/b", ERROR_INVALID_NAME},
    {"StreamOfAnotherFile", "fw.bin:hidden", ERROR_INVALID_NAME},
    {"DriveRelative", "C:fw.bin", ERROR_INVALID_NAME},
    {"Console", "CON", ERROR_INVALID_NAME},
    {"NullDeviceWithExtension", "nul.txt", ERROR_INVALID_NAME},
    {"SerialPort", "COM1", ERROR_INVALID_NAME},
    {"PrinterPortWithExtension", "lpt9.bin", ERROR_INVALID_NAME},
    {"SerialPortWithSuperscriptDigit", "COM\xC2\xB9", ERROR_INVALID_NAME},
    {"DeviceFollowedByBlanks", "AUX .bin", ERROR_INVALID_NAME},
    {"ConsoleInput", "conin$", ERROR_INVALID_NAME},
    {"TrailingDot", "fw.", ERROR_INVALID_NAME},
    {"TrailingBlank", "fw ", ERROR_INVALID_NAME},
    {"Wildcard", "fw*.bin", ERROR_INVALID_NAME},
    {"QuestionMark", "fw?.bin", ERROR_INVALID_NAME},
    {"Pipe", "a|b", ERROR_INVALID_NAME},
    {"Quote", "a\"b", ERROR_INVALID_NAME},
    {"AngleBracket", "a<b", ERROR_INVALID_NAME},
    {"ControlCharacter", "a\tb", ERROR_INVALID_NAME},
    {"LongerThanAName", std::string(256, 'n'), ERROR_FILENAME_EXCED_RANGE},
    {"NotUtf8", "fw\xFF.bin", ERROR_NO_UNICODE_TRANSLATION},
    {"DeviceNameInALongerWord", "CONFIG.SYS", NO_ERROR},
    {"TwoDigitPort", "COM10", NO_ERROR},
    {"DeviceNameWithSuffix", "nul-modem.bin", NO_ERROR},
    {"SeveralDots", "fw.v2.bin", NO_ERROR},
    {"LeadingDot", ".fw", NO_ERROR},
    {"LongestName", std::string(255, 'n'), NO_ERROR},
    {"EveryLanguage", "Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD\xF0\x9F\x98\x80.EEP", NO_ERROR},
};

class WholeFileWriterNameTest : public WholeFileWriterWin32Test, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(WholeFileWriterNameTest, WindowsNamesAreTakenLiterallyOrRefused) {
  const TNameCase& c = GetParam();
  const std::string message = Write(c.Raw, kContent);
  if (c.Error == NO_ERROR) {
    EXPECT_EQ(message, "");
    EXPECT_EQ(ReadFile(m_folderPath / PathFromUtf8(c.Raw)), kContent);
    EXPECT_EQ(FolderEntries(m_folderPath), std::vector<std::string>{c.Raw});
  } else {
    EXPECT_EQ(message, "Cannot create file \"shown\". " + MessageOf(c.Error));
    EXPECT_TRUE(FolderEntries(m_folderPath).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Names, WholeFileWriterNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<TNameCase>& info) { return info.param.Name; });

TEST_F(WholeFileWriterWin32Test, FailedReplacementKeepsTheEarlierFileAndLeavesNoOther) {
  ASSERT_EQ(Write("fw.bin", ToBytes("old")), "");
  std::filesystem::create_directory(m_folderPath / "sub");
  {
    // A reader that lets others read but not replace what it reads, as the program's own
    // readers do.
    const THandle reader(CreateFileW((m_folderPath / "fw.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(win32::IsValid(reader));
    EXPECT_EQ(Write("fw.bin", kContent).rfind("Cannot create file \"shown\". ", 0), 0u);
  }
  EXPECT_EQ(Write("sub", kContent).rfind("Cannot create file \"shown\". ", 0), 0u);
  EXPECT_EQ(ReadFile(m_folderPath / "fw.bin"), ToBytes("old"));
  EXPECT_EQ(FolderEntries(m_folderPath), (std::vector<std::string>{"fw.bin", "sub"}));
  EXPECT_TRUE(FolderEntries(m_folderPath / "sub").empty());
}

TEST(WholeFileWriterPathWin32Test, PathIsUtf8AndItsFolderIsFound) {
  TTempDir dir;
  const std::string name = "Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD.bin";
  const std::string path = (dir.Path() / PathFromUtf8(name)).string();
  WriteWholeFile(path, kContent, 0600);
  EXPECT_EQ(ReadFile(PathFromUtf8(path)), kContent);
  // Forward slashes separate as well.
  WriteWholeFile(dir.Path().string() + "/other.bin", ToBytes("x"), 0600);
  EXPECT_EQ(ReadFile(dir / "other.bin"), ToBytes("x"));

  const struct {
    const char* What;
    std::string Path;
    DWORD Error;
  } failures[] = {
      {"not UTF-8", (dir / "fw").string() + "\xFF", ERROR_NO_UNICODE_TRANSLATION},
      {"no such folder", (dir / "missing" / "fw.bin").string(), ERROR_FILE_NOT_FOUND},
      {"ends with a separator", dir.Path().string() + "\\", ERROR_INVALID_NAME},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.What);
    try {
      WriteWholeFile(failure.Path, kContent, 0600);
      ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + failure.Path + "\". " + MessageOf(failure.Error));
    }
  }
  EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
}

}  // namespace
}  // namespace chipfeed::bound::test
