// What each port name leads to, in words: the detected devices, the mapping of COM1 to COM16
// with where it comes from and whether its device is there, and `--list-ports` on fixed
// device lists.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/early_options.h"
#include "app/port_map.h"
#include "app/port_overview.h"
#include "app/settings/settings_file.h"

namespace chipfeed::app {
namespace {

namespace fs = std::filesystem;

// A device with every field known. The fixture detects it and the EverythingKnown case formats it,
// so COM1 and COM2 can match it by kernel path and by stable by-id link.
const port::TDetectedPort kAdapter{"/dev/ttyUSB0", "FT232R USB UART", port::TUsbIds{0x0403, 0x6001}, "A50285BI",
                                   "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};

// One row of the device-line table: the test suffix, the port to format, and the exact line
// expected.
struct TDeviceLineCase {
  const char* Name;
  port::TDetectedPort Port;
  std::string Line;
};

// gtest calls this to print a parameter, so failure messages show the case name rather than raw
// bytes.
void PrintTo(const TDeviceLineCase& c, std::ostream* out) { *out << c.Name; }

class DeviceLine : public ::testing::TestWithParam<TDeviceLineCase> {};

// Fields that are known follow the path after a colon, separated by commas. A port with only a
// path gets no colon at all. Ids print as four lowercase hex digits, so 0x10C4, 0xEA60 becomes
// "10c4:ea60".
TEST_P(DeviceLine, NamesWhatIsKnown) { EXPECT_EQ(FormatDetectedPort(GetParam().Port), GetParam().Line); }

// The generator turns Name into the test's suffix, so every Name must be a unique identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLine,
    ::testing::Values(TDeviceLineCase{"EverythingKnown", kAdapter,
                                      "/dev/ttyUSB0: FT232R USB UART, USB 0403:6001, serial A50285BI, "
                                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
                      TDeviceLineCase{"PathOnly", {"/dev/ttyS0", ""}, "/dev/ttyS0"},
                      TDeviceLineCase{"IdsInLowerCaseHexOfFourDigits",
                                      {"/dev/ttyUSB3", "", port::TUsbIds{0x10C4, 0xEA60}},
                                      "/dev/ttyUSB3: USB 10c4:ea60"},
                      TDeviceLineCase{"SerialWithoutIds",
                                      {"/dev/ttyACM0", "", std::nullopt, "85736323"},
                                      "/dev/ttyACM0: serial 85736323"}),
    [](const ::testing::TestParamInfo<TDeviceLineCase>& info) { return std::string(info.param.Name); });

// A settings file and the files its mapping leads to, in a folder of the test's own.
class PortOverview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.isValid());
    // A file that stands in for a device the system reports, one for a device file it does
    // not (a pseudo-terminal), and links to them.
    Touch("ttyACM0");
    // An existing file that no detected device names. COM4 uses it to get "not detected, but the
    // file exists".
    Touch("pts-7");
    // A link to the detected ttyACM0. COM3 maps through it and is still reported present as the
    // Arduino, so links are resolved before matching.
    fs::create_symlink(Path("ttyACM0"), Path("arduino"));
    // A link whose target never exists. COM6 reports it "not present", just like the plain missing
    // path of COM5.
    fs::create_symlink(Path("gone"), Path("dangling"));
    // The adapter sits at /dev/ttyUSB0, outside the folder. The Arduino sits at the folder's
    // ttyACM0, so the arduino link can reach it.
    m_detected = {kAdapter, {Path("ttyACM0"), "Arduino Uno", port::TUsbIds{0x2341, 0x0043}}};
  }

  // An absolute path inside the folder, in the std::string form that the ports and expected lines
  // use.
  std::string Path(const char* name) const { return QDir(m_folder.path()).filePath(name).toStdString(); }
  QString SettingsFile() const { return QDir(m_folder.path()).filePath("chipfeed.xml"); }

  // A failure here throws instead of asserting. gtest reports an exception from SetUp or a test
  // body as a failure of that test.
  void Touch(const char* name) const {
    QFile file(QString::fromStdString(Path(name)));
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + file.fileName().toStdString());
  }

  void WriteSettings(const QByteArray& bytes) const {
    QFile file(SettingsFile());
    // WriteOnly truncates the file, and a short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
      throw std::runtime_error("cannot write the settings file");
  }

  QByteArray SettingsBytes() const {
    QFile file(SettingsFile());
    // An unreadable file gives an empty array. Tests compare these bytes before and after a
    // listing to show the file was not rewritten.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // COM1 to COM6 lead to every kind of place, COM7 on keep their defaults.
  TPortMap SixMappings() {
    // COM1 to COM6 map to the adapter's kernel path, its stable link, a link to a detected device,
    // an undetected existing file, a missing path and a dangling link. %1 to %4 take the four
    // folder paths.
    WriteSettings(QStringLiteral("<Configuration><Ports>"
                                 "<COM1>/dev/ttyUSB0</COM1>"
                                 "<COM2>/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0</COM2>"
                                 "<COM3>%1</COM3><COM4>%2</COM4><COM5>%3</COM5><COM6>%4</COM6>"
                                 "</Ports></Configuration>")
                      .arg(QString::fromStdString(Path("arduino")), QString::fromStdString(Path("pts-7")),
                           QString::fromStdString(Path("missing")), QString::fromStdString(Path("dangling")))
                      .toUtf8());
    TSettingsFile settings;
    // The path is passed in local file-name encoding, the same form ListPorts receives below.
    const TLoadResult loaded = settings.Load(QFile::encodeName(SettingsFile()).toStdString());
    // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    EXPECT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;
    TPortMap map;
    map.Load(settings);
    return map;
  }

  QTemporaryDir m_folder;
  std::vector<port::TDetectedPort> m_detected;
};

TEST_F(PortOverview, ReportNamesTheDevicesThenWhereEveryPortLeads) {
  // Report lines in order: the device heading, one line per detected device, the mapping heading,
  // then COM1 to COM16.
  const std::vector<std::string> lines = PortReport(m_detected, SixMappings());

  // 1 heading + 2 devices + 1 heading + 16 ports = 20 lines.
  ASSERT_EQ(lines.size(), 1u + 2u + 1u + 16u);
  EXPECT_EQ(lines[0], "Detected serial devices:");
  EXPECT_EQ(lines[1], "  " + FormatDetectedPort(kAdapter));
  // The Arduino has no serial and no stable name, so only its description and ids follow the path.
  EXPECT_EQ(lines[2], "  " + Path("ttyACM0") + ": Arduino Uno, USB 2341:0043");
  EXPECT_EQ(lines[3], "Port mapping:");
  // COM1 starts at index 4, so indices 4 to 9 hold COM1 to COM6.
  const std::vector<std::string> mapped(lines.begin() + 4, lines.begin() + 10);
  EXPECT_EQ(mapped, (std::vector<std::string>{
                        "  COM1 -> /dev/ttyUSB0 (chipfeed.xml): present, FT232R USB UART",
                        "  COM2 -> " + kAdapter.StableName + " (chipfeed.xml): present, FT232R USB UART",
                        "  COM3 -> " + Path("arduino") + " (chipfeed.xml): present, Arduino Uno",
                        "  COM4 -> " + Path("pts-7") + " (chipfeed.xml): not detected, but the file exists",
                        "  COM5 -> " + Path("missing") + " (chipfeed.xml): not present",
                        "  COM6 -> " + Path("dangling") + " (chipfeed.xml): not present",
                    }));
  // Whether this machine has /dev/ttyS6 and on is not the test's to know.
  for (int number = 7; number <= 16; ++number) {
    // An unmapped COMn defaults to /dev/ttyS(n-1), so COM7 goes to /dev/ttyS6. Only the part
    // before the device's status is compared.
    const std::string start =
        "  COM" + std::to_string(number) + " -> /dev/ttyS" + std::to_string(number - 1) + " (default): ";
    // COMn sits at index n+3, so COM7 is lines[10].
    EXPECT_EQ(lines[static_cast<std::size_t>(number) + 3].substr(0, start.size()), start);
  }
}

TEST_F(PortOverview, NothingDetectedIsSaidOnTheHeading) {
  const std::vector<std::string> lines = PortReport({}, SixMappings());
  // With no device lines there are 1 + 1 + 16 = 18 lines, and COM1 moves to index 2.
  ASSERT_EQ(lines.size(), 1u + 1u + 16u);
  EXPECT_EQ(lines[0], "Detected serial devices: none");
  EXPECT_EQ(lines[1], "Port mapping:");
  // The status comes from the empty list passed in, so the adapter that COM1 names counts as
  // absent.
  EXPECT_EQ(lines[2], "  COM1 -> /dev/ttyUSB0 (chipfeed.xml): not present") << "a fixed list, not the machine's";
}

TEST_F(PortOverview, ListPortsPrintsTheReportForTheGivenFile) {
  const TPortMap map = SixMappings();
  // A snapshot of the file before the listing, to show that the listing leaves it unchanged.
  const QByteArray before = SettingsBytes();
  std::ostringstream out;
  std::ostringstream err;

  // Detection is passed in as a function, so the listing sees the fixture's devices and not the
  // machine's.
  const int status = ListPorts(
      QFile::encodeName(SettingsFile()).toStdString(), [this] { return m_detected; }, out, err);

  EXPECT_EQ(status, 0);
  std::string expected;
  // The expected output is the same report for the same map, with each line ending in a newline.
  for (const std::string& line : PortReport(m_detected, map)) expected += line + "\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(PortOverview, ListPortsWithADamagedFileShowsTheDefaultsAndLeavesTheFile) {
  // The XML is cut off before its closing tags, so loading it fails.
  WriteSettings("<Configuration><Ports><COM1>/dev/ttyUSB0</COM1>");
  std::ostringstream out;
  std::ostringstream err;

  const int status = ListPorts(
      QFile::encodeName(SettingsFile()).toStdString(), [this] { return m_detected; }, out, err);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.str(), "The settings file \"" + QFile::encodeName(SettingsFile()).toStdString() +
                           "\" could not be read; every port is shown with its default device.\n");
  // COM1 shows its default /dev/ttyS0, not the /dev/ttyUSB0 in the damaged file. The leading
  // newline makes it match only at the start of a line.
  EXPECT_NE(out.str().find("\n  COM1 -> /dev/ttyS0 (default): "), std::string::npos) << out.str();
  EXPECT_EQ(SettingsBytes(), "<Configuration><Ports><COM1>/dev/ttyUSB0</COM1>");
  // QStringList::filter keeps every name containing "chipfeed.xml", so a copy such as
  // chipfeed.xml.bak would also appear and make the lists differ.
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter("chipfeed.xml"),
            QStringList{"chipfeed.xml"})
      << "no copy of the damaged file is kept: nothing replaces it";
}

TEST_F(PortOverview, ListPortsFailsWhenTheReportCannotBeWritten) {
  std::ostringstream out;
  std::ostringstream err;
  // Setting badbit makes every write to out fail, so the listing cannot be delivered. No settings
  // file was written in this test.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(ListPorts(
                QFile::encodeName(SettingsFile()).toStdString(), [this] { return m_detected; }, out, err),
            1);
}

struct TEarlyOptionCase {
  const char* Name;
  QStringList Parameters;
  // The name FindEarlyOption should return, compared with found->Name.
  const char* Option;  // null: the window opens
};

void PrintTo(const TEarlyOptionCase& c, std::ostream* out) { *out << c.Name; }

class EarlyOption : public ::testing::TestWithParam<TEarlyOptionCase> {};

TEST_P(EarlyOption, OnlyAsTheOneParameter) {
  const TEarlyOption* found = FindEarlyOption(GetParam().Parameters);
  if (GetParam().Option == nullptr) {
    EXPECT_EQ(found, nullptr);
  } else {
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name, GetParam().Option);
  }
}

// These cases show that an option counts only as the sole parameter, spelled exactly, in the same
// letter case, with its dashes and without a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyOption,
    ::testing::Values(TEarlyOptionCase{"ListPortsAlone", {"--list-ports"}, "--list-ports"},
                      TEarlyOptionCase{"NoParameters", {}, nullptr},
                      TEarlyOptionCase{"WithAnotherParameter", {"--list-ports", "com=3"}, nullptr},
                      TEarlyOptionCase{"AfterAnotherParameter", {"file=a.bin", "--list-ports"}, nullptr},
                      TEarlyOptionCase{"OtherLetterCase", {"--List-Ports"}, nullptr},
                      TEarlyOptionCase{"WithAValue", {"--list-ports=1"}, nullptr},
                      TEarlyOptionCase{"WithoutDashes", {"list-ports"}, nullptr},
                      TEarlyOptionCase{"Help", {"--help"}, "--help"}, TEarlyOptionCase{"ShortHelp", {"-h"}, "-h"},
                      TEarlyOptionCase{"Version", {"--version"}, "--version"},
                      TEarlyOptionCase{"HelpWithAParameter", {"--help", "com=3"}, nullptr},
                      TEarlyOptionCase{"VersionAfterAParameter", {"com=3", "--version"}, nullptr}),
    [](const ::testing::TestParamInfo<TEarlyOptionCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::app
