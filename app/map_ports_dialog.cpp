/*
 * Fills the Map Ports dialog from the caller's device list and reads nothing back into settings.
 * The list rows follow the order of `devices`, so DeviceIndex indexes straight back into that
 * vector, and the caller reads DeviceIndex and ComNumber once the dialog is accepted. OK stays
 * disabled until a row is selected: UpdateOk runs on every selection change and once at the end of
 * construction.
 */
#include "app/map_ports_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/port_overview.h"

namespace chipfeed::app {

namespace {

constexpr int kListMinimumWidth = 460;

}  // namespace

TMapPortsDialog::TMapPortsDialog(const std::vector<port::TDetectedPort>& devices, int comNumber, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmMapPorts"));
  setWindowTitle(QStringLiteral("Map Ports"));

  m_lblDevices = new QLabel(
      devices.empty() ? QStringLiteral("No serial device was detected.") : QStringLiteral("Detected serial devices:"),
      this);
  m_lblDevices->setObjectName(QStringLiteral("lblDevices"));

  m_lstDevices = new QListWidget(this);
  m_lstDevices->setObjectName(QStringLiteral("lstDevices"));
  m_lstDevices->setMinimumWidth(kListMinimumWidth);
  m_lstDevices->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const port::TDetectedPort& device : devices) {
    m_lstDevices->addItem(QString::fromLocal8Bit(FormatDetectedPort(device)));
  }

  m_cboMapCOM = new QComboBox(this);
  m_cboMapCOM->setObjectName(QStringLiteral("cboMapCOM"));
  for (int number = 1; number <= kPortCount; ++number) m_cboMapCOM->addItem(QStringLiteral("COM%1").arg(number));
  // A number outside 1..kPortCount falls back to COM1; otherwise, say comNumber 3, the row is 2
  // and ComNumber gives 3 again.
  m_cboMapCOM->setCurrentIndex(comNumber >= 1 && comNumber <= kPortCount ? comNumber - 1 : 0);

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttons->setObjectName(QStringLiteral("buttons"));
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_lstDevices, &QListWidget::itemSelectionChanged, this, &TMapPortsDialog::UpdateOk);
  connect(m_lstDevices, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  // The form layout has no parent yet; addLayout below hands it to the dialog's layout, which owns
  // it from then on.
  auto* port = new QFormLayout;
  port->addRow(QStringLiteral("Port for the chosen device:"), m_cboMapCOM);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_lblDevices);
  layout->addWidget(m_lstDevices);
  layout->addLayout(port);
  layout->addWidget(m_buttons);

  // One device is the usual case on a desk: it is chosen already.
  if (devices.size() == 1) m_lstDevices->setCurrentRow(0);
  // Run by hand because the selection signal fires only on a change, so OK must get its starting
  // state here whether there are zero, one or several devices.
  UpdateOk();
}

int TMapPortsDialog::DeviceIndex() const {
  // The selection, not the current row: a list that takes the focus makes its first row
  // current without anything looking chosen.
  const QList<QListWidgetItem*> chosen = m_lstDevices->selectedItems();
  return chosen.isEmpty() ? -1 : m_lstDevices->row(chosen.front());
}

// The combo's rows run from COM1 upward, so the row index plus one is the port number.
int TMapPortsDialog::ComNumber() const { return m_cboMapCOM->currentIndex() + 1; }

void TMapPortsDialog::UpdateOk() { m_buttons->button(QDialogButtonBox::Ok)->setEnabled(DeviceIndex() >= 0); }

}  // namespace chipfeed::app
