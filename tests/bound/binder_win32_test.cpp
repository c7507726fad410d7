// The binder where Windows decides: PE programs, UTF-16 command lines and files others read.

#include "bound/bound_password.h"
#include "bound/extract_from_exe.h"
#include "tests/bound/binder_fixture.h"
#include "tests/bound/test_support.h"
#include "tests/bound/win32_test_support.h"

#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

TEST_F(BinderTest, BoundCopyOfAWindowsProgramStillRuns) {
  // The binder itself serves as the program: the loader must not mind what follows its image.
  const std::string program = BuildTreePath(CHIPFEED_BIND_EXE).string();
  ASSERT_EQ(Run({"-o", Path("bound.exe"), program, "-l", "9", "-e", Path("a.bin")}), 0) << m_output;
  ASSERT_EQ(RunProgram({Path("bound.exe"), "--help"}, m_dir / "run.txt"), 0);
  const Bytes help = ReadFile(m_dir / "run.txt");
  EXPECT_NE(std::string(help.begin(), help.end()).find("Usage:"), std::string::npos);
  EXPECT_EQ(Extract(m_dir / "bound.exe", "a.bin", DefaultBoundPassword()), m_stored);
}

TEST_F(BinderTest, ArgumentsKeepCharactersOutsideTheCodePage) {
  // Greek, Chinese and an emoji are in no single ANSI code page: they reach the binder only
  // through the UTF-16 command line.
  const std::string name = "\xCE\xB1\xCE\xB2 \xE4\xB8\xAD\xF0\x9F\x98\x80.bin";
  WriteFile(m_dir.Path() / PathFromUtf8(name), m_stored);
  ASSERT_EQ(Run({"-o", Path("bound \xE4\xB8\xAD.exe"), m_input.string(), Path(name)}), 0) << m_output;
  TExtractFromEXE reader;
  reader.SetSourcePath(Path("bound \xE4\xB8\xAD.exe"));
  reader.LoadEntries();
  ASSERT_EQ(reader.Entries().Count(), 1u);
  EXPECT_EQ(reader.Entries()[0].Name, name);
  EXPECT_EQ(Extract(m_dir.Path() / PathFromUtf8("bound \xE4\xB8\xAD.exe"), name, ""), m_stored);
}

TEST_F(BinderTest, ProgramThatIsBeingReadIsNotReplaced) {
  ASSERT_EQ(Run({"-o", Path("bound"), m_input.string(), Path("a.bin")}), 0) << m_output;
  const Bytes before = ReadFile(m_dir / "bound");
  const auto entries = FolderEntries(m_dir.Path()).size();
  {
    // As a running copy of the program holds its image, or its own reader its container.
    const win32::THandle reader(CreateFileW((m_dir / "bound").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(win32::IsValid(reader));
    EXPECT_EQ(Run({"-o", Path("bound"), Path("bound"), Path("d.bin")}), 1) << m_output;
    EXPECT_NE(m_output.find("Cannot create file \"" + Path("bound") + "\". "), std::string::npos) << m_output;
  }
  EXPECT_EQ(ReadFile(m_dir / "bound"), before);
  EXPECT_EQ(FolderEntries(m_dir.Path()).size(), entries);
}

}  // namespace
}  // namespace chipfeed::bound::test
