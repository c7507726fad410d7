// The bound-file step where POSIX decides: modes, owners, links and the sticky bit.

#include "bound/bound_file_step.h"
#include "bound/private_temp_folder.h"
#include "bound/stream_errors.h"
#include "tests/bound/bound_file_step_fixture.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <regex>

namespace chipfeed::bound::test {
namespace {

// lstat reports a symbolic link itself rather than its target, and masking with 07777 keeps the
// permission, set-id and sticky bits while dropping the file type.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Each set-up plants something unusable under the private folder's name. The step must then
// extract into a fresh folder directly in the temporary folder, named chipfeed-<euid>- plus eight
// characters and given mode 0700, without touching the link target.
TEST_F(BoundFileStepTest, UnusablePrivateFolderGivesWayToAFreshOne) {
  const std::string exe = Bound({{"fw.bin", 0, ToBytes("x"), 0, 1}});
  const std::filesystem::path folder = PrivateFolder();
  const std::filesystem::path elsewhere = m_exeDir / "elsewhere";
  std::filesystem::create_directory(elsewhere);

  struct TSetUp {
    const char* What;
    std::function<void()> Plant;
  };
  std::vector<TSetUp> setUps = {
      {"symbolic link", [&] { std::filesystem::create_directory_symlink(elsewhere, folder); }},
      {"plain file", [&] { WriteFile(folder, ToBytes("a file")); }},
      {"folder open to the group",
       [&] {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0770);
       }},
      {"folder the owner cannot write to",
       [&] {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0500);
       }},
  };
  // Giving the folder to another uid with chown needs root, so this case runs only as root.
  if (::geteuid() == 0) {
    setUps.push_back({"folder of another user", [&] {
                        std::filesystem::create_directory(folder);
                        ::chmod(folder.c_str(), 0700);
                        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                      }});
  }

  const std::regex freshName("chipfeed-" + std::to_string(::geteuid()) + "-[a-z0-9]{8}");
  for (const TSetUp& setUp : setUps) {
    SCOPED_TRACE(setUp.What);
    setUp.Plant();
    {
      const auto extracted = RunBoundFileStep(exe, "");
      ASSERT_TRUE(extracted.has_value());
      const std::filesystem::path runFolder = std::filesystem::path(extracted->Path()).parent_path();
      EXPECT_EQ(runFolder.parent_path(), m_temp.Path());
      EXPECT_TRUE(std::regex_match(runFolder.filename().string(), freshName)) << runFolder;
      EXPECT_EQ(ModeOf(runFolder), 0700u);
      EXPECT_EQ(ReadFile(extracted->Path()), ToBytes("x"));
    }
    // The fresh folder went with the entry; the planted name was left as it was.
    EXPECT_EQ(FolderEntries(m_temp.Path()), std::vector<std::string>{folder.filename().string()});
    EXPECT_TRUE(FolderEntries(elsewhere).empty());
    ::chmod(folder.c_str(), 0700);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

// A temporary folder with mode 0777 is refused with ETempFolderError, whose message names the
// folder and mentions the sticky bit, and nothing is created. The modes 01777 and 0775 are then
// accepted.
TEST_F(BoundFileStepTest, TemporaryFolderEveryoneMayWriteToIsRefusedUnlessSticky) {
  const std::string exe = Bound({{"fw.bin", 0, ToBytes("x"), 0, 1}});
  // Taken before the mode changes, because the message must begin with this path.
  const std::string shown = TempFolderPath();
  ASSERT_EQ(::chmod(m_temp.Path().c_str(), 0777), 0);
  try {
    (void)RunBoundFileStep(exe, "");
    ADD_FAILURE() << "no exception";
  } catch (const ETempFolderError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("Cannot use the temporary folder \"" + shown + "\". Every user may", 0), 0u) << message;
    EXPECT_NE(message.find("sticky"), std::string::npos) << message;
  }
  EXPECT_TRUE(FolderEntries(m_temp.Path()).empty());

  // 01777 lets every user write but is sticky; 0775 lets only the group write.
  for (const mode_t mode : {mode_t{01777}, mode_t{0775}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(m_temp.Path().c_str(), mode), 0);
    const auto extracted = RunBoundFileStep(exe, "");
    ASSERT_TRUE(extracted.has_value());
    EXPECT_EQ(ReadFile(extracted->Path()), ToBytes("x"));
  }
  ::chmod(m_temp.Path().c_str(), 0700);
}

}  // namespace
}  // namespace chipfeed::bound::test
