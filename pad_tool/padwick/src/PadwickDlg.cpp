/*
 * Shows the connected scanners in a table that follows the library's device count, and opens the
 * pad dialog for the selected row. A new count, whether from the constructor, the update button or
 * the library's callback, is emitted as deviceListChanged, and updateDeviceList rebuilds the rows
 * from it. The signal is what brings the callback's count over to the thread that owns the
 * widgets. Each row keeps its device index in the first cell, where onPadReplacementClicked finds
 * it.
 */
#include "padwick/PadwickDlg.h"

#include <QTableWidgetItem>

#include "PadwickIcon.h"
#include "WaitCursor.h"
#include "orvanta/Orvanta.h"
#include "pad_tool/DeviceRows.h"
#include "padwick/PadReplacementDlg.h"
#include "ui_PadwickDlg.h"

namespace {

enum Column { kDeviceType = 0, kSerialNumber = 1, kInterfaceType = 2 };

void setCell(QTableWidget* table, int row, int column, const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
  // The other flags are kept, so the cell can still be selected but not typed into.
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  // The table takes ownership of the item and deletes the one it replaces.
  table->setItem(row, column, item);
}

}  // namespace

PadwickDlg::PadwickDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint), ui_(new Ui::PadwickDlg) {
  setWindowIcon(padwick::WindowIcon());
  ui_->setupUi(this);
  // Nothing is selected yet; from here on onDeviceSelectionChanged sets the state.
  ui_->pPadReplacementButton->setEnabled(false);

  connect(ui_->pUpdateDeviceListButton, &QPushButton::clicked, this, &PadwickDlg::onUpdateDeviceListClicked);
  connect(ui_->pPadReplacementButton, &QPushButton::clicked, this, &PadwickDlg::onPadReplacementClicked);
  connect(ui_->pExitButton, &QPushButton::clicked, this, &PadwickDlg::onExitClicked);
  // Automatic: an emission from the library's thread is queued to this one.
  connect(this, &PadwickDlg::deviceListChanged, this, &PadwickDlg::updateDeviceList);
  connect(ui_->pDeviceTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &PadwickDlg::onDeviceSelectionChanged);

  ui_->pDeviceTable->setHorizontalHeaderLabels(
      {tr("Device Type"), tr("Serial Number"), tr("Interface Type")});

  // Comes after the connections, since a count may arrive from now on and would be lost without a
  // receiver.
  ORVA_Main_RegisterCallbackDeviceCount(deviceCountCallback, this);
  int count = 0;
  // Emitted on the dialog's own thread, so the table is filled before the constructor returns. A
  // failing count leaves it as it is.
  if (ORVA_Main_GetDeviceCount(&count) >= 0) emit deviceListChanged(count);
}

PadwickDlg::~PadwickDlg() = default;

void deviceCountCallback(int deviceCount, void* context) {
  // The context is the dialog given at registration, so it must outlive the library's use of it;
  // Run therefore calls ORVA_ExitAPI before it destroys the dialog. No widget may be touched here,
  // only the signal emitted.
  emit static_cast<PadwickDlg*>(context)->deviceListChanged(deviceCount);
}

void PadwickDlg::updateDeviceList(int deviceCount) {
  WaitCursor wait(this);
  QTableWidget* table = ui_->pDeviceTable;
  // A row that now shows another scanner must not stay chosen.
  table->clearSelection();
  table->clearContents();
  int row = 0;
  for (const pad_tool::DeviceRow& device : pad_tool::ReadDeviceRows(deviceCount)) {
    // Existing rows are reused, and new ones are added only when the devices outnumber them.
    if (row >= table->rowCount()) table->insertRow(row);
    setCell(table, row, kDeviceType, device.deviceType);
    setCell(table, row, kSerialNumber, device.serialNumber);
    setCell(table, row, kInterfaceType, device.interfaceType);
    // The row number cannot stand in for the index: if device 1 of three is unreadable, row 1
    // shows device 2.
    table->item(row, kDeviceType)->setData(Qt::UserRole, device.index);
    ++row;
  }
  // Drops the rows left from a longer list, from the bottom up so that the remaining numbers do
  // not shift. With 3 rows before and 2 devices now, only row 2 goes.
  for (int r = table->rowCount() - 1; r >= row; --r) table->removeRow(r);
  table->resizeColumnsToContents();
}

void PadwickDlg::onUpdateDeviceListClicked() {
  int count = 0;
  if (ORVA_Main_GetDeviceCount(&count) >= 0) emit deviceListChanged(count);
}

void PadwickDlg::onDeviceSelectionChanged() {
  // Also runs when updateDeviceList clears a selection, which disables the button again.
  ui_->pPadReplacementButton->setEnabled(!ui_->pDeviceTable->selectionModel()->selectedIndexes().isEmpty());
}

void PadwickDlg::onPadReplacementClicked() {
  QTableWidget* table = ui_->pDeviceTable;
  const QModelIndexList selected = table->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  int row = selected.first().row();
  QTableWidgetItem* typeItem = table->item(row, kDeviceType);
  QTableWidgetItem* serialItem = table->item(row, kSerialNumber);
  if (!typeItem || !serialItem) return;

  // The index and texts are copied into the dialog, because the table may be rebuilt while it is
  // open and the items deleted.
  PadReplacementDlg dialog(typeItem->data(Qt::UserRole).toInt(), typeItem->text(), serialItem->text(),
                           nullptr);
  if (dialog.exec() == QDialog::Accepted) {
    // An accepted dialog may still have failed to store; a negative code tells.
    ui_->pStatusEdit->setPlainText(dialog.resultCode() < 0
                                       ? tr("ERROR: Cannot store silicone pad information!")
                                       : tr("OK: Successfully stored silicone pad information!"));
  } else {
    ui_->pStatusEdit->setPlainText(tr("Silicone pad dialog cancelled."));
  }
}

void PadwickDlg::onExitClicked() {
  close();
}
