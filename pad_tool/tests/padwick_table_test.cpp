// Padwick's device table: rows from the device records, the pad button's state, and the table
// following the library's count callback.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "cases.h"
#include "gui.h"
#include "padwick/PadwickDlg.h"

namespace {

std::vector<pad_test::Row> tableRows(PadwickDlg& dialog) {
  auto* table = dialog.findChild<QTableWidget*>("pDeviceTable");
  std::vector<pad_test::Row> rows;
  for (int r = 0; r < table->rowCount(); ++r) {
    auto text = [&](int column) {
      QTableWidgetItem* item = table->item(r, column);
      EXPECT_TRUE(item && !(item->flags() & Qt::ItemIsEditable)) << "row " << r << " column " << column;
      return item ? item->text().toStdString() : std::string("<no cell>");
    };
    QTableWidgetItem* first = table->item(r, 0);
    rows.push_back({text(0), text(1), text(2), first ? first->data(Qt::UserRole).toInt() : -99});
  }
  return rows;
}

class PadwickTable : public ::testing::Test {
 protected:
  void SetUp() override {
    pad_test::App();
    orvanta_fake::Reset();
  }
};

TEST_F(PadwickTable, RowsFromDeviceRecords) {
  for (const auto& c : pad_test::RecordCases()) {
    SCOPED_TRACE(c.name);
    orvanta_fake::Reset();
    // The table first holds more rows than the records give: the surplus goes.
    orvanta_fake::SetDevices(std::vector<ORVA_DeviceRecord>(4, orvanta_fake::MakeRecord("X", "Y", "Z")));
    PadwickDlg dialog;
    ASSERT_EQ(4u, tableRows(dialog).size());
    orvanta_fake::SetDevices(c.devices);
    orvanta_fake::SetFailingIndices(c.failing);
    dialog.findChild<QPushButton*>("pUpdateDeviceListButton")->click();
    pad_test::ExpectRows(c.rows, tableRows(dialog));
  }
}

TEST_F(PadwickTable, FailingCountLeavesTableAlone) {
  pad_test::ThreeDevicesSecondUnreadable();
  PadwickDlg dialog;
  ASSERT_EQ(2u, tableRows(dialog).size());
  orvanta_fake::SetDevices({});
  orvanta_fake::SetCountResult(-603);
  dialog.findChild<QPushButton*>("pUpdateDeviceListButton")->click();
  EXPECT_EQ(2u, tableRows(dialog).size());

  orvanta_fake::Reset();
  orvanta_fake::SetCountResult(-1);
  PadwickDlg failing;
  EXPECT_EQ(0, orvanta_fake::InfoCalls());
  EXPECT_TRUE(tableRows(failing).empty());
}

TEST_F(PadwickTable, PadButtonFollowsSelection) {
  pad_test::ThreeDevicesSecondUnreadable();
  PadwickDlg dialog;
  auto* table = dialog.findChild<QTableWidget*>("pDeviceTable");
  auto* pad = dialog.findChild<QPushButton*>("pPadReplacementButton");
  EXPECT_FALSE(pad->isEnabled());
  table->selectRow(1);
  EXPECT_TRUE(pad->isEnabled());
  table->clearSelection();
  EXPECT_FALSE(pad->isEnabled());
  // A rebuilt table has no selection.
  table->selectRow(0);
  dialog.findChild<QPushButton*>("pUpdateDeviceListButton")->click();
  EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_FALSE(pad->isEnabled());
}

TEST_F(PadwickTable, FollowsCountCallbackFromLibraryThread) {
  orvanta_fake::SetDevices({orvanta_fake::MakeRecord("SN0", "HALVIK 2", "USB")});
  PadwickDlg dialog;
  dialog.show();
  ASSERT_EQ(1u, tableRows(dialog).size());

  // A scanner plugged in: the library calls back from its own thread.
  orvanta_fake::SetDevices(
      {orvanta_fake::MakeRecord("SN0", "HALVIK 2", "USB"), orvanta_fake::MakeRecord("SN1", "QUORL", "USB")});
  ASSERT_TRUE(orvanta_fake::FireDeviceCount());
  // The thread has ended; the table changes only once the GUI thread takes the queued update.
  EXPECT_EQ(1u, tableRows(dialog).size());
  EXPECT_TRUE(pad_test::ProcessUntil([&] { return tableRows(dialog).size() == 2; }));
  pad_test::ExpectRows({{"HALVIK 2", "SN0", "USB", 0}, {"QUORL", "SN1", "USB", 1}}, tableRows(dialog));

  // And unplugged again.
  orvanta_fake::SetDevices({orvanta_fake::MakeRecord("SN1", "QUORL", "USB")});
  ASSERT_TRUE(orvanta_fake::FireDeviceCount());
  EXPECT_TRUE(pad_test::ProcessUntil([&] { return tableRows(dialog).size() == 1; }));
  pad_test::ExpectRows({{"QUORL", "SN1", "USB", 0}}, tableRows(dialog));
}

}  // namespace
