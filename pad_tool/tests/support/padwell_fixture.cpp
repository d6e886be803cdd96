/*
 * Runs the main dialog modally and gives tests access to its controls by resource id. SetUp must
 * come first, as it creates the application, clears the fake library and sets the resource table.
 * RunMain then opens the dialog, hands its window to the test's function from a timer in the modal
 * loop, and presses OK afterwards. The other helpers take that window and are meant to be used
 * while it is open.
 */
#include "padwell_fixture.h"

#include <QAbstractButton>
#include <QTest>

#include "padwell/PadwellDlg.h"
#include "padwell/resources.h"

namespace padwell_test {

void Padwell::SetUp() {
  pad_test::App();
  orvanta_fake::Reset();
  AfxSetResourceTable(&PadwellResources());
}

void Padwell::RunMain(const std::function<void(QWidget*)>& act) {
  CPadwellDlg dialog;
  bool ran = false;
  // Set before DoModal, which blocks until the OK click at the end of this function; act therefore
  // must not close the dialog itself.
  pad_test::WhenModal([](QWidget* w) { return w->windowTitle() == "Orvanta - Padwell"; },
                      [&](QWidget* w) {
                        act(w);
                        ran = true;
                        qobject_cast<QAbstractButton*>(AfxControlWidget(w, IDOK))->click();
                      });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(ran);
}

QTableWidget* Padwell::List(QWidget* dialog) {
  return qobject_cast<QTableWidget*>(AfxControlWidget(dialog, 1000));
}

std::vector<pad_test::Row> Padwell::Rows(QWidget* dialog) {
  QTableWidget* list = List(dialog);
  auto* control = static_cast<CListCtrl*>(CWnd::FromHandle(list));
  std::vector<pad_test::Row> rows;
  for (int r = 0; r < control->GetItemCount(); ++r) {
    auto text = [&](int column) { return control->GetItemText(r, column).ToQString().toStdString(); };
    // The item data is the device's library index, which differs from the row once a record was
    // unreadable.
    rows.push_back({text(0), text(1), text(2), static_cast<int>(control->GetItemData(r))});
  }
  return rows;
}

void Padwell::ClickRow(QWidget* dialog, int row) {
  QTableWidget* list = List(dialog);
  // The click goes to the viewport because visualRect gives viewport coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(row, 1)).center());
  // The list's notification follows the click.
  QCoreApplication::processEvents();
}

void Padwell::Press(QWidget* dialog, int id) {
  qobject_cast<QAbstractButton*>(AfxControlWidget(dialog, id))->click();
}

std::string Padwell::Text(QWidget* dialog, int id) {
  CString text;
  CWnd::FromHandle(AfxControlWidget(dialog, id))->GetWindowText(text);
  return text.ToQString().toStdString();
}

}  // namespace padwell_test
