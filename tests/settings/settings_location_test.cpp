// Where the settings file lives, as every system answers it: the program's own folder, whether
// the user may write there, and the making of a missing settings folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/settings_location.h"
#include "tests/support/temp_folder.h"

namespace chipfeed::app {
namespace {

TEST(ExecutableFolder, HoldsTheRunningProgram) {
  const std::filesystem::path folder = ExecutableFolder();
  EXPECT_TRUE(folder.is_absolute()) << folder.string();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / CHIPFEED_TEST_PROGRAM_NAME)) << folder.string();
}

TEST(SettingsEnvironment, AFolderTheUserMayWriteToIsWritableAndAMissingOneIsNot) {
  chipfeed::test::TTempFolder temp;
  const TSettingsEnvironment environment = TSettingsEnvironment::OfThisProcess();
  EXPECT_TRUE(environment.Writable(temp.Path()));
  EXPECT_FALSE(environment.Writable(temp / "missing"));
  EXPECT_TRUE(temp.Entries().empty()) << "asking leaves nothing behind";
}

TEST(SettingsFolderMaking, MakesTheMissingFoldersAndTakesAFolderThatIsThere) {
  chipfeed::test::TTempFolder temp;
  const std::filesystem::path folder = temp / "config" / "chipfeed";
  ASSERT_TRUE(MakeSettingsFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(MakeSettingsFolder(folder)) << "a folder that is there is fine";
}

TEST(SettingsFolderMaking, FailsWhereAFileStandsInTheWay) {
  chipfeed::test::TTempFolder temp;
  temp.Write("blocker", {1});
  EXPECT_FALSE(MakeSettingsFolder(temp / "blocker" / "chipfeed"));
}

}  // namespace
}  // namespace chipfeed::app
