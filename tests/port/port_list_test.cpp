// The serial devices the system reports and their stable names under /dev/serial/by-id.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "port/port_list.h"
#include "tests/support/temp_folder.h"

namespace chipfeed::port {
namespace {

namespace fs = std::filesystem;

// A made-up /dev: plain files stand in for the device nodes, links for udev's by-id names.
struct TByIdCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Links;  // by-id name -> target, relative to the link
  std::string Device;                                      // the device path asked about, below the folder
  std::string Expected;                                    // the by-id name found; empty: none
};

void PrintTo(const TByIdCase& c, std::ostream* out) { *out << c.Name; }

class StableName : public ::testing::TestWithParam<TByIdCase> {};

TEST_P(StableName, FollowsTheLinksOfTheByIdFolder) {
  const TByIdCase& c = GetParam();
  const test::TTempFolder folder;
  fs::create_directories(folder / "dev");
  for (const char* node : {"ttyUSB0", "ttyUSB1"}) folder.Write(std::string("dev/") + node, {0});
  fs::create_symlink("ttyUSB0", folder / "dev" / "adapter");
  const fs::path byId = folder / "serial" / "by-id";
  fs::create_directories(byId);
  for (const auto& [name, target] : c.Links) fs::create_symlink(target, byId / name);

  const std::string found = FindStableName((folder / c.Device).string(), byId);

  EXPECT_EQ(found, c.Expected.empty() ? std::string() : (byId / c.Expected).string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StableName,
    ::testing::Values(
        TByIdCase{"LinkToTheDevice",
                  {{"usb-FTDI_A1-if00-port0", "../../dev/ttyUSB0"}},
                  "dev/ttyUSB0",
                  "usb-FTDI_A1-if00-port0"},
        TByIdCase{"OnlyLinksToOtherDevices", {{"usb-FTDI_B2-if00-port0", "../../dev/ttyUSB1"}}, "dev/ttyUSB0", ""},
        TByIdCase{"DanglingLinkPassedOver",
                  {{"usb-A_unplugged", "../../dev/ttyUSB7"}, {"usb-B_here", "../../dev/ttyUSB0"}},
                  "dev/ttyUSB0",
                  "usb-B_here"},
        TByIdCase{"TwoLinksTheFirstByName",
                  {{"usb-Z_second", "../../dev/ttyUSB0"}, {"usb-M_first", "../../dev/ttyUSB0"}},
                  "dev/ttyUSB0",
                  "usb-M_first"},
        TByIdCase{
            "DeviceNamedThroughALinkOfItsOwn", {{"usb-FTDI_A1", "../../dev/ttyUSB0"}}, "dev/adapter", "usb-FTDI_A1"},
        TByIdCase{"DeviceThatIsNotThere", {{"usb-FTDI_A1", "../../dev/ttyUSB0"}}, "dev/ttyACM0", ""}),
    [](const ::testing::TestParamInfo<TByIdCase>& info) { return std::string(info.param.Name); });

TEST(StableName, NoByIdFolderNoName) {
  const test::TTempFolder folder;
  const std::string device = folder.Write("ttyUSB0", {0});
  EXPECT_EQ(FindStableName(device, folder / "no-such-folder"), "");
  EXPECT_EQ(FindStableName("", folder.Path()), "") << "an empty path leads nowhere";
}

// What the machine has is not the test's to choose; what is reported must hold together.
TEST(SystemPorts, EveryReportedDeviceIsThereUnderItsNames) {
  const std::vector<TDetectedPort> ports = ListSerialPorts();
  if (ports.empty()) GTEST_SKIP() << "this machine reports no serial device";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const TDetectedPort& port = ports[i];
    SCOPED_TRACE(port.DevicePath);
    EXPECT_TRUE(fs::exists(port.DevicePath));
    EXPECT_NE(port.Description, fs::path(port.DevicePath).filename().string()) << "the name alone describes nothing";
    if (!port.StableName.empty()) {
      EXPECT_TRUE(fs::equivalent(port.StableName, port.DevicePath));
    }
    if (i > 0) {
      EXPECT_LT(ports[i - 1].DevicePath, port.DevicePath);
    }
  }
}

}  // namespace
}  // namespace chipfeed::port
