// A pad replacement recorded with Padwick over the adapter reaches the scanner's FRAM record and
// is still there after the scanner was unplugged and plugged in again.
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "chain.h"
#include "device/Manager.h"
#include "gui.h"
#include "orvanta/Orvanta.h"
#include "orvanta/PadRecord.h"
#include "padwick/PadReplacementDlg.h"
#include "padwick/PadwickDlg.h"

namespace {

struct Record {
  ORVA::StatusCode status = -1;
  uint8_t kind = 0;
  uint32_t count = 0, limit = 0;
  boost::posix_time::ptime fitted;
};

int rowOf(QTableWidget* table, const QString& serial) {
  for (int r = 0; r < table->rowCount(); ++r)
    if (table->item(r, 1) && table->item(r, 1)->text() == serial) return r;
  return -1;
}

class PadE2E : public device_e2e::Chain {
 protected:
  void TearDown() override {
    if (apiUp_) ORVA_ExitAPI();
    device_e2e::Chain::TearDown();
  }

  void startApi() {
    ASSERT_GE(ORVA_InitAPI(), 0);
    apiUp_ = true;
  }

  // The pad dialog for the table row of serial, accepted with the given choice.
  QString recordPad(PadwickDlg& dialog, const QString& serial, bool removed) {
    auto* table = dialog.findChild<QTableWidget*>("pDeviceTable");
    int row = rowOf(table, serial);
    EXPECT_GE(row, 0) << serial.toStdString();
    table->selectRow(row);
    pad_test::WhenModal(
        [](QWidget* w) { return qobject_cast<PadReplacementDlg*>(w) != nullptr; },
        [removed](QWidget* pad) {
          if (removed) pad->findChild<QRadioButton*>("pRadioPadRemoved")->click();
          pad->findChild<QDialogButtonBox*>("pDialogButtonBox")->button(QDialogButtonBox::Ok)->click();
        });
    dialog.findChild<QPushButton*>("pPadReplacementButton")->click();
    return dialog.findChild<QPlainTextEdit*>("pStatusEdit")->toPlainText();
  }

  // The record read straight through the core, by serial.
  Record readRecord(const std::string& serial) {
    Record r;
    ORVA::IManager* manager = ORVA::GetManager();
    for (int32_t i = 0; i < manager->GetDeviceCount(); ++i) {
      ORVA::DeviceInfo info;
      if (manager->GetDeviceInfo(i, &info) < 0 || info.serialNumber != serial) continue;
      r.status = orvanta::WithPadRecord(manager, static_cast<uint32_t>(i), [&](ORVA::IFram& fram) {
        boost::posix_time::ptime due;
        return fram.Read(&r.kind, &r.count, &r.fitted, &r.limit, &due);
      });
    }
    return r;
  }

  bool apiUp_ = false;
};

TEST_F(PadE2E, ReplacementSurvivesUnplugAndReplug) {
  Plug("MOSKEL", "PADMK01");
  Plug("HALVIK_2", "PADHV02");
  pad_test::App();
  startApi();
  PadwickDlg dialog;
  dialog.show();
  auto* table = dialog.findChild<QTableWidget*>("pDeviceTable");
  // The table fills from the manager's count callback, without a click.
  ASSERT_TRUE(pad_test::ProcessUntil([&] { return table->rowCount() == 2; }));

  EXPECT_EQ("OK: Successfully stored silicone pad information!",
            recordPad(dialog, "PADHV02", false).toStdString());
  // A model without the record stores nothing.
  EXPECT_EQ("ERROR: Cannot store silicone pad information!",
            recordPad(dialog, "PADMK01", false).toStdString());

  Unplug("PADHV02");
  ASSERT_TRUE(pad_test::ProcessUntil([&] { return table->rowCount() == 1; }));
  Plug("HALVIK_2", "PADHV02");
  ASSERT_TRUE(pad_test::ProcessUntil([&] { return rowOf(table, "PADHV02") >= 0; }));

  Record r = readRecord("PADHV02");
  ASSERT_EQ(ORVA::STATUS_OK, r.status);
  EXPECT_EQ(1, r.kind);
  EXPECT_EQ(8000u, r.limit);
  EXPECT_EQ(0u, r.count);
  ASSERT_FALSE(r.fitted.is_special());
  EXPECT_EQ(boost::gregorian::day_clock::local_day(), r.fitted.date());

  // The pad removed: the record is erased, and stays so across a plug cycle.
  EXPECT_EQ("OK: Successfully stored silicone pad information!",
            recordPad(dialog, "PADHV02", true).toStdString());
  Unplug("PADHV02");
  ASSERT_TRUE(pad_test::ProcessUntil([&] { return table->rowCount() == 1; }));
  Plug("HALVIK_2", "PADHV02");
  ASSERT_TRUE(pad_test::ProcessUntil([&] { return rowOf(table, "PADHV02") >= 0; }));
  r = readRecord("PADHV02");
  ASSERT_EQ(ORVA::STATUS_OK, r.status);
  EXPECT_TRUE(r.fitted.is_not_a_date_time());
  EXPECT_EQ(0u, r.limit);
}

}  // namespace
