// Where the settings file lives on Windows: beside a program the user can write to, else in
// the user's roaming application data.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "app/settings_location.h"

namespace chipfeed::app {
namespace {

struct TLocationCase {
  const char* Name;
  bool ExecutableFolderWritable;
  std::map<std::string, std::string> Variables;
  std::filesystem::path Expected;
};

void PrintTo(const TLocationCase& c, std::ostream* out) { *out << c.Name; }

class SettingsLocation : public ::testing::TestWithParam<TLocationCase> {};

TEST_P(SettingsLocation, FollowsTheProgramsFolderAndTheEnvironment) {
  const TLocationCase& c = GetParam();
  const TSettingsEnvironment environment{[&](const char* name) {
                                           const auto found = c.Variables.find(name);
                                           return found == c.Variables.end() ? std::string() : found->second;
                                         },
                                         [&](const std::filesystem::path&) { return c.ExecutableFolderWritable; }};
  EXPECT_EQ(SettingsFolder(L"C:\\Program Files\\Chipfeed", environment), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLocation,
    ::testing::Values(
        TLocationCase{
            "PortableCopy", true, {{"APPDATA", "C:\\Users\\Ada\\AppData\\Roaming"}}, L"C:\\Program Files\\Chipfeed"},
        TLocationCase{"InstalledUsesAppData",
                      false,
                      {{"APPDATA", "C:\\Users\\Ada\\AppData\\Roaming"}},
                      L"C:\\Users\\Ada\\AppData\\Roaming\\chipfeed"},
        TLocationCase{"AppDataIsUtf8",
                      false,
                      {{"APPDATA", "C:\\Users\\J\xc3\xb6rg\\AppData\\Roaming"}},
                      L"C:\\Users\\J\u00f6rg\\AppData\\Roaming\\chipfeed"},
        TLocationCase{"RelativeAppDataIsIgnored", false, {{"APPDATA", "Roaming"}}, L"C:\\Program Files\\Chipfeed"},
        TLocationCase{"NoAppDataKeepsTheProgramsFolder", false, {}, L"C:\\Program Files\\Chipfeed"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SettingsEnvironment, ReadsTheProcesssVariablesAsUtf8) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CHIPFEED_TEST_VARIABLE", L"J\u00f6rg"));
  EXPECT_EQ(TSettingsEnvironment::OfThisProcess().Variable("CHIPFEED_TEST_VARIABLE"), "J\xc3\xb6rg");
  EXPECT_EQ(TSettingsEnvironment::OfThisProcess().Variable("CHIPFEED_TEST_VARIABLE_UNSET"), "");
}

}  // namespace
}  // namespace chipfeed::app
