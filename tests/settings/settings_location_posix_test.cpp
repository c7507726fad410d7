// Where the settings file lives on POSIX systems: beside a program the user can write to,
// else where Linux keeps a user's settings.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "app/settings_location.h"
#include "tests/support/temp_folder.h"

namespace chipfeed::app {
namespace {

// Each case gives whether the program's folder is writable, the environment variables that are
// set, and the folder expected.
struct TLocationCase {
  const char* Name;
  bool ExecutableFolderWritable;
  std::map<std::string, std::string> Variables;
  std::filesystem::path Expected;
};

// gtest uses this to show a case by its name in failure messages.
void PrintTo(const TLocationCase& c, std::ostream* out) { *out << c.Name; }

class SettingsLocation : public ::testing::TestWithParam<TLocationCase> {};

TEST_P(SettingsLocation, FollowsTheProgramsFolderAndTheEnvironment) {
  const TLocationCase& c = GetParam();
  // The test environment gives an empty string for a variable it does not hold and the case's
  // fixed answer for any folder's writability.
  const TSettingsEnvironment environment{[&](const char* name) {
                                           const auto found = c.Variables.find(name);
                                           return found == c.Variables.end() ? std::string() : found->second;
                                         },
                                         [&](const std::filesystem::path&) { return c.ExecutableFolderWritable; }};
  // The program's folder is always "/opt/chipfeed/bin"; only the environment changes.
  EXPECT_EQ(SettingsFolder("/opt/chipfeed/bin", environment), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLocation,
    ::testing::Values(TLocationCase{"PortableCopy", true, {{"HOME", "/home/ada"}}, "/opt/chipfeed/bin"},
                      TLocationCase{
                          "InstalledUsesHomeConfig", false, {{"HOME", "/home/ada"}}, "/home/ada/.config/chipfeed"},
                      TLocationCase{"InstalledUsesXdgConfigHome",
                                    false,
                                    {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "/srv/config"}},
                                    "/srv/config/chipfeed"},
                      TLocationCase{"RelativeXdgConfigHomeIsIgnored",
                                    false,
                                    {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", "config"}},
                                    "/home/ada/.config/chipfeed"},
                      TLocationCase{"NoHomeKeepsTheProgramsFolder", false, {}, "/opt/chipfeed/bin"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SettingsFolderMaking, KeepsTheLastFolderPrivate) {
  chipfeed::test::TTempFolder temp;
  const std::filesystem::path folder = temp / "config" / "chipfeed";
  // Neither "config" nor "chipfeed" exists yet, so MakeSettingsFolder has to create both levels.
  ASSERT_TRUE(MakeSettingsFolder(folder));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Only the permission bits are compared: the last folder must be 0700, open to its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace chipfeed::app
