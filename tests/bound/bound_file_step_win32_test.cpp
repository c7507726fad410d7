// The bound-file step where Windows decides: security descriptors, links and folders held
// open.

#include "bound/bound_file_step.h"
#include "tests/bound/bound_file_step_fixture.h"
#include "tests/bound/test_support.h"
#include "tests/bound/win32_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <regex>

namespace chipfeed::bound::test {
namespace {

TEST_F(BoundFileStepTest, UnusablePrivateFolderGivesWayToAFreshOne) {
  const std::string exe = Bound({{"fw.bin", 0, ToBytes("x"), 0, 1}});
  const std::filesystem::path folder = PrivateFolder();
  const std::filesystem::path elsewhere = m_exeDir / "elsewhere";
  std::filesystem::create_directory(elsewhere);

  struct TSetUp {
    const char* What;
    std::function<bool()> Plant;  // false: this system cannot plant it
  };
  const TSetUp setUps[] = {
      {"plain file",
       [&] {
         WriteFile(folder, ToBytes("a file"));
         return true;
       }},
      {"folder everyone may read",
       [&] {
         win32::CreateFolderWithSecurity(folder, "D:P(A;OICI;FA;;;{user})(A;OICI;0x1200a9;;;WD)");
         return true;
       }},
      {"folder its user cannot write to",
       [&] {
         win32::CreateFolderWithSecurity(folder, "D:P(A;OICI;0x1200a9;;;{user})");
         return true;
       }},
      {"link to a folder",
       [&] {
         // Unprivileged links need the developer mode; without it there is nothing to plant.
         CreateSymbolicLinkW(folder.c_str(), elsewhere.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
         const DWORD attributes = GetFileAttributesW(folder.c_str());
         return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
       }},
  };

  const std::regex freshName(ExpectedPrivateFolderName() + "-[a-z0-9]{8}");
  for (const TSetUp& setUp : setUps) {
    SCOPED_TRACE(setUp.What);
    if (!setUp.Plant()) {
      std::cout << "Not checked on this system: a " << setUp.What << " planted as the private folder\n";
      continue;
    }
    {
      const auto extracted = RunBoundFileStep(exe, "");
      ASSERT_TRUE(extracted.has_value());
      const std::filesystem::path runFolder = PathFromUtf8(extracted->Path()).parent_path();
      EXPECT_EQ(runFolder.parent_path(), m_temp.Path());
      EXPECT_TRUE(std::regex_match(runFolder.filename().string(), freshName)) << runFolder;
      ExpectPrivate(runFolder, 0700);
      EXPECT_EQ(ReadFile(extracted->Path()), ToBytes("x"));
    }
    // The fresh folder went with the entry; the planted name was left as it was.
    EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{folder.filename().string()});
    EXPECT_TRUE(FolderEntries(elsewhere).empty());
    win32::GiveBackFullAccess(folder);
    if (!RemoveDirectoryW(folder.c_str())) {
      std::filesystem::remove(folder);
    }
  }
}

TEST_F(BoundFileStepTest, FoldersOfTheEntryCannotBeRenamedWhileItLives) {
  // Nobody can move the folders away and put others in their place while the upload sends
  // the file: the path the upload opens keeps naming what was extracted.
  std::filesystem::path runFolder;
  {
    const auto extracted = RunBoundFileStep(Bound({{"fw.bin", 0, ToBytes("x"), 0, 1}}), "");
    ASSERT_TRUE(extracted.has_value());
    runFolder = PathFromUtf8(extracted->Path()).parent_path();
    for (const std::filesystem::path& folder : {runFolder, PrivateFolder()}) {
      SCOPED_TRACE(folder.string());
      EXPECT_FALSE(MoveFileExW(folder.c_str(), (m_temp / "moved").c_str(), 0));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(ReadFile(extracted->Path()), ToBytes("x"));
  }
  EXPECT_FALSE(std::filesystem::exists(runFolder));
  EXPECT_TRUE(FolderEntries(PrivateFolder()).empty());
}

}  // namespace
}  // namespace chipfeed::bound::test
