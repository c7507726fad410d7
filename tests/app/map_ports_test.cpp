// Finding the port of a device: the Port list's tips name the device each COM number leads
// to, and Options > Map Ports... gives a detected device a COM number, stored in the settings
// file with the rest of the file as it was.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings/settings_file.h"
#include "port/port_list.h"
#include "tests/app/stored_settings.h"
#include "tests/app/window_controls.h"
#include "tests/app/window_harness.h"

namespace chipfeed::app::test {
namespace {

constexpr auto kStableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

const std::vector<port::TDetectedPort> kDevices = {
    {"/dev/ttyUSB0", "FT232R USB UART", port::TUsbIds{0x0403, 0x6001}, "A50285BI", kStableName},
    {"/dev/ttyACM0", "Arduino Uno", port::TUsbIds{0x2341, 0x0043}},
};

// As the program writes it, so that an unchanged part is written back byte for byte: a
// comment before the root, comments inside it, a name in ISO-8859-1, an element the program
// does not know.
const QByteArray kSettings =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
    "<!--written by hand-->\r\n"
    "<Configuration>\r\n"
    "  <!--the board on the desk-->\r\n"
    "  <Ports>\r\n"
    "    <COM3>/dev/ttyUSB0</COM3>\r\n"
    "    <!--the old programmer-->\r\n"
    "  </Ports>\r\n"
    "  <frmLoader>\r\n"
    "    <cboCOM_ItemIndex>2</cboCOM_ItemIndex>\r\n"
    "    <dlgOpen_FileName>/home/j\xfcrgen/fw.bin</dlgOpen_FileName>\r\n"
    "  </frmLoader>\r\n"
    "  <Tool kind=\"external\">kept</Tool>\r\n"
    "</Configuration>\r\n";

QString Tip(const QComboBox* ports, int comNumber) {
  return ports->itemData(comNumber - 1, Qt::ToolTipRole).toString();
}

class MapPortsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.isValid());
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(kSettings), kSettings.size());
  }

  QString SettingsFile() const { return QDir(m_folder.path()).filePath("chipfeed.xml"); }

  QByteArray SettingsBytes() const {
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  TSettingsFile Stored() const { return StoredSettings(SettingsFile()); }

  // A run of the program that sees `*devices` whenever it looks.
  std::unique_ptr<TWindowHarness> Start(std::shared_ptr<std::vector<port::TDetectedPort>> devices =
                                            std::make_shared<std::vector<port::TDetectedPort>>(kDevices)) {
    auto harness =
        std::make_unique<TWindowHarness>(QStringList{}, TPortFactory{}, SettingsFile(), [devices] { return *devices; });
    harness->Window().show();
    return harness;
  }

  // Options > Map Ports...: `answer` works the dialog once it is open and says which button
  // closes it. A dialog that does not close that way is closed anyway, so that a failure
  // never leaves the test waiting in it.
  static void MapPorts(TfrmLoader& window, const std::function<QDialogButtonBox::StandardButton(QDialog&)>& answer) {
    bool answered = false;
    QTimer::singleShot(0, &window, [&] {
      auto* dialog = window.findChild<QDialog*>(QStringLiteral("frmMapPorts"));
      if (dialog == nullptr || !dialog->isVisible()) {
        if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) other->reject();
        return;
      }
      answered = true;
      QPushButton* button = Control<QDialogButtonBox>(*dialog, "buttons")->button(answer(*dialog));
      EXPECT_TRUE(button->isEnabled());
      button->click();
      if (dialog->isVisible()) dialog->reject();
    });
    Control<QAction>(window, "mnuMapPorts")->trigger();
    EXPECT_TRUE(answered) << "no Map Ports dialog came up";
  }

  static std::function<QDialogButtonBox::StandardButton(QDialog&)> Choose(int row, int comNumber,
                                                                          QDialogButtonBox::StandardButton button) {
    return [=](QDialog& dialog) {
      Control<QListWidget>(dialog, "lstDevices")->setCurrentRow(row);
      Control<QComboBox>(dialog, "cboMapCOM")->setCurrentIndex(comNumber - 1);
      return button;
    };
  }

  QTemporaryDir m_folder;
};

TEST_F(MapPortsWindow, TipsTellWhereEachPortLeadsAndTheItemsKeepTheirNames) {
  auto run = Start();
  TfrmLoader& window = run->Window();
  auto* ports = Control<QComboBox>(window, "cboCOM");
  // Until the devices were listed, a tip knows only whether the device file is there.
  EXPECT_EQ(Tip(ports, 3), "COM3 -> /dev/ttyUSB0 (chipfeed.xml): not present");
  MapPorts(window, [](QDialog&) { return QDialogButtonBox::Cancel; });

  for (int number = 1; number <= 16; ++number) {
    EXPECT_EQ(ports->itemText(number - 1), QStringLiteral("COM%1").arg(number));
    EXPECT_EQ(ports->itemData(number - 1, Qt::StatusTipRole).toString(), Tip(ports, number));
  }
  EXPECT_EQ(Tip(ports, 3), "COM3 -> /dev/ttyUSB0 (chipfeed.xml): present, FT232R USB UART");
  // Whether this machine has /dev/ttyS0 is not the test's to know.
  EXPECT_TRUE(Tip(ports, 1).startsWith("COM1 -> /dev/ttyS0 (default): ")) << Tip(ports, 1).toStdString();

  // The item the pointer is on tells its tip in the status bar.
  ports->showPopup();
  ports->view()->setCurrentIndex(ports->model()->index(2, 0));
  EXPECT_EQ(window.statusBar()->currentMessage(), Tip(ports, 3));
  ports->hidePopup();
}

TEST_F(MapPortsWindow, DevicesAreListedOnlyWhenTheUserAsks) {
  // Listing opens built-in serial ports, and every open pulses DTR on them.
  auto listings = std::make_shared<int>(0);
  auto harness = std::make_unique<TWindowHarness>(QStringList{}, TPortFactory{}, SettingsFile(), [listings] {
    ++*listings;
    return kDevices;
  });
  TfrmLoader& window = harness->Window();
  window.show();
  auto* options = Control<QMenu>(window, "mnuOptions");
  options->popup(QPoint(0, 0));
  options->hide();
  EXPECT_EQ(*listings, 0);

  MapPorts(window, [](QDialog&) { return QDialogButtonBox::Cancel; });
  EXPECT_EQ(*listings, 1);
}

struct TMappingCase {
  const char* Name;
  int Row;
  int ComNumber;
  std::string Path;  // what the settings file gets
  QByteArray Before;
  QByteArray After;  // the only change in the file
  QString Tip;
};

void PrintTo(const TMappingCase& c, std::ostream* out) { *out << c.Name; }

class MapPortsChoice : public MapPortsWindow, public ::testing::WithParamInterface<TMappingCase> {};

TEST_P(MapPortsChoice, IsStoredAtOnceAndTheTipsFollow) {
  const TMappingCase& c = GetParam();
  auto run = Start();
  TfrmLoader& window = run->Window();

  MapPorts(window, Choose(c.Row, c.ComNumber, QDialogButtonBox::Ok));

  QByteArray expected = kSettings;
  ASSERT_TRUE(expected.contains(c.Before));
  expected.replace(c.Before, c.After);
  EXPECT_EQ(SettingsBytes(), expected) << "written at once, everything else as it was";
  EXPECT_EQ(Stored().ReadString("Ports", "COM" + std::to_string(c.ComNumber)), c.Path);
  EXPECT_EQ(Tip(Control<QComboBox>(window, "cboCOM"), c.ComNumber), c.Tip);
  EXPECT_EQ(window.PortResolver().DevicePath(c.ComNumber), c.Path);
  EXPECT_EQ(run->LogAfterStart(),
            QStringList{QStringLiteral("COM%1 is mapped to %2").arg(c.ComNumber).arg(QString::fromStdString(c.Path))});
  EXPECT_TRUE(run->Errors.isEmpty()) << run->Errors.join('\n').toStdString();

  // The write at the end keeps it.
  Control<QAction>(window, "mnuExit")->trigger();
  run.reset();
  const TSettingsFile stored = Stored();
  EXPECT_EQ(stored.ReadString("Ports", "COM" + std::to_string(c.ComNumber)), c.Path);
  EXPECT_EQ(stored.ReadString("", "Tool"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapPortsChoice,
    ::testing::Values(
        TMappingCase{"StableNameWhereThereIsOne", 0, 5, kStableName, "    <!--the old programmer-->\r\n",
                     QByteArray("    <!--the old programmer-->\r\n    <COM5>") + kStableName + "</COM5>\r\n",
                     QStringLiteral("COM5 -> %1 (chipfeed.xml): present, FT232R USB UART").arg(kStableName)},
        TMappingCase{"DevicePathReplacesTheMappingOfThePort", 1, 3, "/dev/ttyACM0", "    <COM3>/dev/ttyUSB0</COM3>\r\n",
                     "    <COM3>/dev/ttyACM0</COM3>\r\n", "COM3 -> /dev/ttyACM0 (chipfeed.xml): present, Arduino Uno"}),
    [](const ::testing::TestParamInfo<TMappingCase>& info) { return std::string(info.param.Name); });

TEST_F(MapPortsWindow, CancelChangesNothing) {
  auto run = Start();
  TfrmLoader& window = run->Window();
  const QString tip = Tip(Control<QComboBox>(window, "cboCOM"), 5);

  MapPorts(window, Choose(0, 5, QDialogButtonBox::Cancel));

  EXPECT_EQ(SettingsBytes(), kSettings);
  EXPECT_EQ(Tip(Control<QComboBox>(window, "cboCOM"), 5), tip);
  EXPECT_EQ(window.PortResolver().DevicePath(5), "/dev/ttyS4");
  EXPECT_TRUE(run->LogAfterStart().isEmpty());
}

TEST_F(MapPortsWindow, AReadOnlyFileKeepsEveryPortAsItWas) {
  ASSERT_TRUE(QFile::setPermissions(SettingsFile(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  auto run = Start();
  TfrmLoader& window = run->Window();

  MapPorts(window, Choose(0, 5, QDialogButtonBox::Ok));

  EXPECT_EQ(run->Errors,
            QStringList{"The settings file \"" + SettingsFile() + "\" is read-only, so COM5 keeps its device."});
  EXPECT_EQ(SettingsBytes(), kSettings);
  EXPECT_EQ(window.PortResolver().DevicePath(5), "/dev/ttyS4");
  EXPECT_TRUE(Tip(Control<QComboBox>(window, "cboCOM"), 5).startsWith("COM5 -> /dev/ttyS4 (default): "));
}

TEST_F(MapPortsWindow, OneDeviceForTheWindowsPortNeedsOnlyOk) {
  auto run = Start(std::make_shared<std::vector<port::TDetectedPort>>(1, kDevices[0]));
  TfrmLoader& window = run->Window();
  ASSERT_EQ(Control<QComboBox>(window, "cboCOM")->currentText(), "COM3") << "as the settings file has it";

  MapPorts(window, [](QDialog&) { return QDialogButtonBox::Ok; });

  EXPECT_EQ(window.PortResolver().DevicePath(3), kStableName);
  EXPECT_EQ(Stored().ReadString("Ports", "COM3"), kStableName);
}

TEST_F(MapPortsWindow, NoDeviceDetectedNothingToChoose) {
  auto run = Start(std::make_shared<std::vector<port::TDetectedPort>>());
  TfrmLoader& window = run->Window();
  Control<QComboBox>(window, "cboCOM")->setCurrentIndex(6);

  MapPorts(window, [](QDialog& dialog) {
    EXPECT_EQ(Control<QLabel>(dialog, "lblDevices")->text(), "No serial device was detected.");
    EXPECT_EQ(Control<QListWidget>(dialog, "lstDevices")->count(), 0);
    EXPECT_FALSE(Control<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(Control<QComboBox>(dialog, "cboMapCOM")->currentText(), "COM7") << "the window's Port comes first";
    return QDialogButtonBox::Cancel;
  });

  EXPECT_EQ(SettingsBytes(), kSettings);
}

}  // namespace
}  // namespace chipfeed::app::test
