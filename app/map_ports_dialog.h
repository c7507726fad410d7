#pragma once
// Options > Map Ports...: the detected serial devices in a list and a COM number to give the
// chosen one. The dialog only asks; the window stores the answer (see MappingPathFor and
// TLoaderSettings::StorePortMapping).

#include <QDialog>
#include <vector>

#include "port/port_list.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace chipfeed::app {

class TMapPortsDialog : public QDialog {
  Q_OBJECT

 public:
  // `comNumber` is offered first (the window passes the Port it has selected).
  TMapPortsDialog(const std::vector<port::TDetectedPort>& devices, int comNumber, QWidget* parent = nullptr);

  // The row of the chosen device in the list given, -1 when none is chosen.
  int DeviceIndex() const;
  int ComNumber() const;

 private:
  void UpdateOk();

  QLabel* m_lblDevices = nullptr;
  QListWidget* m_lstDevices = nullptr;
  QComboBox* m_cboMapCOM = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace chipfeed::app
