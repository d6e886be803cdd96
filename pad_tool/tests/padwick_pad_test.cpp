// Padwick's pad dialog: the library call it makes, and the status text the main dialog shows.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "cases.h"
#include "gui.h"
#include "padwick/PadReplacementDlg.h"
#include "padwick/PadwickDlg.h"

namespace {

// A modal window of another class does not match, so the wait goes on until the pad dialog is up.
bool isPadDialog(QWidget* w) {
  return qobject_cast<PadReplacementDlg*>(w) != nullptr;
}

// Copies of the dialog's texts, taken while it is open and compared after it has closed.
struct Seen {
  QString title, device, serial;
};

// Opens the pad dialog for a row, lets before run while it is open, then ends it.
QString padFromRow(PadwickDlg& dialog, int row, bool removed, bool accept, Seen* seen = nullptr,
                   std::function<void()> before = {}) {
  // The pad button is disabled without a selection, and click() does nothing on a disabled button.
  dialog.findChild<QTableWidget*>("pDeviceTable")->selectRow(row);
  // The wait must be set before the button is clicked, because its timer fires inside the pad
  // dialog's own event loop. The lambda holds copies of the arguments, but seen is a bare pointer
  // and must outlive the wait.
  pad_test::WhenModal(isPadDialog, [=](QWidget* pad) {
    if (seen)
      *seen = {pad->windowTitle(), pad->findChild<QLineEdit*>("pEditDevice")->text(),
               pad->findChild<QLineEdit*>("pEditSerialNumber")->text()};
    if (removed) pad->findChild<QRadioButton*>("pRadioPadRemoved")->click();
    // Runs after the dialog has taken its device and before OK, which is how a test changes the
    // library's list in between.
    if (before) before();
    auto* box = pad->findChild<QDialogButtonBox*>("pDialogButtonBox");
    box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  });
  dialog.findChild<QPushButton*>("pPadReplacementButton")->click();
  return dialog.findChild<QPlainTextEdit*>("pStatusEdit")->toPlainText();
}

class PadwickPad : public ::testing::Test {
 protected:
  void SetUp() override {
    pad_test::App();
    orvanta_fake::Reset();
    pad_test::ThreeDevicesSecondUnreadable();
  }
};

TEST_F(PadwickPad, ChoiceAndResultGiveCallAndStatus) {
  for (const auto& c : pad_test::PadCases()) {
    SCOPED_TRACE(c.name);
    // The fake library's state is shared by the whole process, so it is reset for each case;
    // otherwise PadCalls would still hold the calls of earlier cases.
    orvanta_fake::Reset();
    pad_test::ThreeDevicesSecondUnreadable();
    orvanta_fake::SetPadResult(c.libraryResult);
    PadwickDlg dialog;
    EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>("pStatusEdit")->toPlainText().isEmpty());
    Seen seen;
    // The second row is device index 2.
    QString status = padFromRow(dialog, 1, c.removed, c.accept, &seen);
    EXPECT_EQ(c.status, status.toStdString());
    EXPECT_EQ(c.calls, orvanta_fake::PadCalls());
    EXPECT_EQ("Silicon pad replacement", seen.title.toStdString());
    EXPECT_EQ("HALVIK 3", seen.device.toStdString());
    EXPECT_EQ("SN2", seen.serial.toStdString());
  }
}

TEST_F(PadwickPad, ListChangedUnderOpenDialogStoresNothing) {
  for (const auto& c : pad_test::ChangedListCases()) {
    SCOPED_TRACE(c.name);
    orvanta_fake::Reset();
    pad_test::ThreeDevicesSecondUnreadable();
    PadwickDlg dialog;
    QString status = padFromRow(dialog, 1, false, true, nullptr, [&] {
      if (!c.now.empty()) orvanta_fake::SetDevices(c.now);
      orvanta_fake::SetFailingIndices(c.failing);
    });
    // In the first case index 2 still exists but now holds SN9 instead of SN2, so a store by index
    // alone would be booked to the wrong scanner.
    EXPECT_EQ("ERROR: Cannot store silicone pad information!", status.toStdString());
    EXPECT_TRUE(orvanta_fake::PadCalls().empty());
  }
}

TEST_F(PadwickPad, SeveralRowsSelectedUsesFirstSelected) {
  PadwickDlg dialog;
  auto* table = dialog.findChild<QTableWidget*>("pDeviceTable");
  // In this mode selectRow adds to the selection instead of replacing it. Row 1 is selected before
  // row 0, and the call expected is for device index 2, so the first row selected counts, not the
  // topmost.
  table->setSelectionMode(QAbstractItemView::MultiSelection);
  table->selectRow(1);
  table->selectRow(0);
  pad_test::WhenModal(isPadDialog, [](QWidget* pad) {
    pad->findChild<QDialogButtonBox*>("pDialogButtonBox")->button(QDialogButtonBox::Ok)->click();
  });
  dialog.findChild<QPushButton*>("pPadReplacementButton")->click();
  std::vector<orvanta_fake::PadCall> want{{2, 1, 1}};
  EXPECT_EQ(want, orvanta_fake::PadCalls());
}

TEST_F(PadwickPad, TypedTextInFieldsIsNotUsed) {
  PadwickDlg dialog;
  dialog.findChild<QTableWidget*>("pDeviceTable")->selectRow(0);
  pad_test::WhenModal(isPadDialog, [](QWidget* pad) {
    // SN2 belongs to device index 2, yet the call must still go to index 0, the device of the
    // selected row.
    pad->findChild<QLineEdit*>("pEditSerialNumber")->setText("SN2");
    pad->findChild<QDialogButtonBox*>("pDialogButtonBox")->button(QDialogButtonBox::Ok)->click();
  });
  dialog.findChild<QPushButton*>("pPadReplacementButton")->click();
  std::vector<orvanta_fake::PadCall> want{{0, 1, 1}};
  EXPECT_EQ(want, orvanta_fake::PadCalls());
}

}  // namespace
