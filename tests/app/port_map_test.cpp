// Reading the user's port-to-device mapping from the settings document.

#include <gtest/gtest.h>

#include <ostream>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <stdexcept>
#include <string>

#include "app/port_map.h"
#include "app/settings/settings_file.h"
#include "port/port_resolver.h"

namespace chipfeed::app {
namespace {

// One parametrized case: its name, the exact bytes of the settings file and the COM number to path
// map expected from them.
struct TMapCase {
  const char* Name;
  QByteArray Xml;
  std::map<int, std::string> Paths;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TMapCase& c, std::ostream* out) { *out << c.Name; }

// Writes `xml` as the settings file in `folder` and loads it the way the window does.
TLoadResult LoadDocument(const QTemporaryDir& folder, const QByteArray& xml, TSettingsFile& settings) {
  const QString fileName = QDir(folder.path()).filePath("chipfeed.xml");
  QFile file(fileName);
  // A failed open or a short write throws, so a case never runs on a partial file.
  if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size())
    throw std::runtime_error("cannot write the file");
  file.close();
  // encodeName gives the path in the file system's 8-bit encoding, as the std::string that Load
  // takes.
  return settings.Load(QFile::encodeName(fileName).toStdString());
}

class PortMapFile : public ::testing::TestWithParam<TMapCase> {};

TEST_P(PortMapFile, ReadsThePortsSection) {
  QTemporaryDir folder;
  TSettingsFile settings;
  const TLoadResult loaded = LoadDocument(folder, GetParam().Xml, settings);
  // Every case must load fully; the load message is printed on failure.
  ASSERT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;

  TPortMap map;
  map.Load(settings);

  // The whole map is compared, so an entry that should have been ignored fails the case as well.
  EXPECT_EQ(map.Paths(), GetParam().Paths);
}

// The cases show: element names match regardless of case; a later element for the same number
// wins; a later Ports section replaces an earlier one entirely, as COM1 vanishes; only COM
// followed by a plain number from 1 counts, so COM0, COM03, COMx and COM-1 are skipped; whitespace
// around a path is trimmed while inner spaces remain; an empty element removes the mapping; Ports
// counts only directly under the root; "a&b" is taken as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMapFile,
    ::testing::Values(
        TMapCase{"OnePort",
                 "<Configuration><Ports><COM3>/dev/ttyUSB0</COM3></Ports></Configuration>",
                 {{3, "/dev/ttyUSB0"}}},
        TMapCase{"NamesWithoutCase",
                 "<configuration><PORTS><com1>/dev/ttyACM0</com1><Com12>/dev/ttyUSB3</Com12></PORTS></configuration>",
                 {{1, "/dev/ttyACM0"}, {12, "/dev/ttyUSB3"}}},
        TMapCase{"LastOfTheSameNameCounts",
                 "<Configuration><Ports><COM2>/dev/a</COM2><com2>/dev/b</com2></Ports></Configuration>",
                 {{2, "/dev/b"}}},
        TMapCase{"LastPortsSectionCounts",
                 "<Configuration><Ports><COM1>/dev/a</COM1></Ports><Ports><COM2>/dev/b</COM2></Ports></Configuration>",
                 {{2, "/dev/b"}}},
        TMapCase{"OtherElementsIgnored",
                 "<Configuration><frmLoader><cboCOM_ItemIndex>2</cboCOM_ItemIndex></frmLoader>"
                 "<Ports><COM>/dev/x</COM><COM0>/dev/x</COM0><COM03>/dev/x</COM03><COMx>/dev/x</COMx>"
                 "<COM-1>/dev/x</COM-1><Baud>/dev/x</Baud><COM4>/dev/ttyS9</COM4></Ports></Configuration>",
                 {{4, "/dev/ttyS9"}}},
        TMapCase{"PathOnALineOfItsOwn",
                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n  <Ports>\r\n    <COM5>\r\n"
                 "      /dev/serial/by-id/usb-FTDI_A1 port0\r\n    </COM5>\r\n  </Ports>\r\n</Configuration>\r\n",
                 {{5, "/dev/serial/by-id/usb-FTDI_A1 port0"}}},
        TMapCase{"EmptyTextRemovesTheMapping",
                 "<Configuration><Ports><COM6>/dev/a</COM6><COM6/></Ports></Configuration>",
                 {}},
        TMapCase{"PortsBelowAnotherSectionIgnored",
                 "<Configuration><frmLoader><Ports><COM1>/dev/a</COM1></Ports></frmLoader></Configuration>",
                 {}},
        // The program writes this declaration itself, while people edit the file in UTF-8:
        // the path's bytes are used as they stand, like every other path in the file.
        // The device's name on disk is UTF-8, whichever way the file spells the character.
        TMapCase{"PathInTheDeclaredEncoding",
                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Configuration><Ports>"
                 "<COM2>/dev/caf\xe9</COM2></Ports></Configuration>",
                 {{2, "/dev/caf\xc3\xa9"}}},
        TMapCase{"PathAsAnEarlierVersionWroteIt",
                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Configuration><Ports>"
                 "<COM1>/dev/caf\xc3\xa9</COM1></Ports></Configuration>",
                 {{1, "/dev/caf\xc3\xa9"}}},
        TMapCase{"AmpersandAsWritten",
                 "<Configuration><Ports><COM7>/dev/a&b</COM7></Ports></Configuration>",
                 {{7, "/dev/a&b"}}}),
    [](const ::testing::TestParamInfo<TMapCase>& info) { return std::string(info.param.Name); });

TEST(PortMapFile, MissingFileMeansNoMapping) {
  QTemporaryDir folder;
  TSettingsFile settings;
  // A file that is not there loads as Missing and yields an empty map.
  ASSERT_EQ(settings.Load(QFile::encodeName(QDir(folder.path()).filePath("chipfeed.xml")).toStdString()).State,
            TLoadState::Missing);
  TPortMap map;
  map.Load(settings);
  EXPECT_TRUE(map.Paths().empty());
}

TEST(PortMapFile, NothingOfADamagedFileIsUsed) {
  QTemporaryDir folder;
  TSettingsFile settings;
  // Without its closing root tag the file is Damaged, and none of its ports are used.
  ASSERT_EQ(LoadDocument(folder, "<Configuration><Ports><COM1>/dev/a</COM1></Ports>", settings).State,
            TLoadState::Damaged);
  TPortMap map;
  map.Load(settings);
  EXPECT_TRUE(map.Paths().empty());
}

TEST(PortMapFile, LoadingAgainForgetsTheOldMapping) {
  QTemporaryDir folder;
  TSettingsFile first;
  LoadDocument(folder, "<Configuration><Ports><COM1>/dev/a</COM1></Ports></Configuration>", first);
  TSettingsFile second;
  LoadDocument(folder, "<Configuration><Ports><COM2>/dev/b</COM2></Ports></Configuration>", second);

  TPortMap map;
  map.Load(first);
  // The second Load replaces the map: COM1 from the first file is gone.
  map.Load(second);
  EXPECT_EQ(map.Paths(), (std::map<int, std::string>{{2, "/dev/b"}}));
}

TEST(PortMapFile, FillsTheResolverAndLeavesTheRestToItsDefault) {
  QTemporaryDir folder;
  TSettingsFile settings;
  LoadDocument(folder, "<Configuration><Ports><COM3>/dev/ttyUSB0</COM3></Ports></Configuration>", settings);

  TPortMap map;
  map.Load(settings);
  port::TPortResolver resolver;
  // Fill sets only the mapped numbers; the others keep the resolver's default, COM n to
  // /dev/ttyS(n-1): COM1 gives ttyS0, COM16 gives ttyS15.
  map.Fill(resolver);

  EXPECT_EQ(resolver.DevicePath(3), "/dev/ttyUSB0");
  EXPECT_EQ(resolver.DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(resolver.DevicePath(16), "/dev/ttyS15");
}

}  // namespace
}  // namespace chipfeed::app
