// Reading the user's port-to-device mapping from the settings file.

#include <gtest/gtest.h>

#include <ostream>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "app/port_map.h"
#include "port/port_resolver.h"

namespace chipfeed::app {
namespace {

struct TMapCase {
  const char* Name;
  QByteArray Xml;
  std::map<int, std::string> Paths;
};

// Failure reports name the case instead of dumping its bytes.
void PrintTo(const TMapCase& c, std::ostream* out) { *out << c.Name; }

class PortMapFile : public ::testing::TestWithParam<TMapCase> {};

TEST_P(PortMapFile, ReadsThePortsSection) {
  QTemporaryDir folder;
  const QString fileName = QDir(folder.path()).filePath("chipfeed.xml");
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(GetParam().Xml), GetParam().Xml.size());
  file.close();

  TPortMap map;
  map.Load(fileName);

  EXPECT_TRUE(map.Error().isEmpty()) << map.Error().toStdString();
  EXPECT_EQ(map.Paths(), GetParam().Paths);
}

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
                 "<Configuration><Ports><COM6>/dev/a</COM6><COM6/></Ports></Configuration>", {}},
        TMapCase{"PortsOutsideConfigurationIgnored", "<Settings><Ports><COM1>/dev/a</COM1></Ports></Settings>", {}},
        TMapCase{"Latin1Declaration",
                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Configuration><Ports><COM1>/dev/caf\xe9</COM1>"
                 "</Ports></Configuration>",
                 {{1, "/dev/caf\xc3\xa9"}}}),
    [](const ::testing::TestParamInfo<TMapCase>& info) { return std::string(info.param.Name); });

TEST(PortMapFile, MissingFileMeansNoMappingAndNoComplaint) {
  QTemporaryDir folder;
  TPortMap map;
  map.Load(QDir(folder.path()).filePath("chipfeed.xml"));
  EXPECT_TRUE(map.Paths().empty());
  EXPECT_TRUE(map.Error().isEmpty());
}

TEST(PortMapFile, DamagedFileIsNamedWithTheParsersMessage) {
  QTemporaryDir folder;
  const QString fileName = QDir(folder.path()).filePath("chipfeed.xml");
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<Configuration><Ports><COM1>/dev/a</COM1></Ports>");
  file.close();

  TPortMap map;
  map.Load(fileName);

  EXPECT_TRUE(map.Paths().empty());
  EXPECT_TRUE(map.Error().contains(fileName)) << map.Error().toStdString();
  EXPECT_TRUE(map.Error().contains("Start-end tags mismatch")) << map.Error().toStdString();
}

TEST(PortMapFile, FillsTheResolverAndLeavesTheRestToItsDefault) {
  QTemporaryDir folder;
  const QString fileName = QDir(folder.path()).filePath("chipfeed.xml");
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<Configuration><Ports><COM3>/dev/ttyUSB0</COM3></Ports></Configuration>");
  file.close();

  TPortMap map;
  map.Load(fileName);
  port::TPortResolver resolver;
  map.Fill(resolver);

  EXPECT_EQ(resolver.DevicePath(3), "/dev/ttyUSB0");
  EXPECT_EQ(resolver.DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(resolver.DevicePath(16), "/dev/ttyS15");
}

}  // namespace
}  // namespace chipfeed::app
