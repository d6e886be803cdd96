#pragma once
// Padwell's main dialog run modally against the fake library, with the test working it from
// inside its loop.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "cases.h"
#include "gui.h"
#include "mfc/afxwin.h"

namespace padwell_test {

class Padwell : public ::testing::Test {
 protected:
  void SetUp() override;

 public:
  // Runs the main dialog; act gets its window, and the dialog is ended with "E&xit" afterwards.
  void RunMain(const std::function<void(QWidget*)>& act);

  static QTableWidget* List(QWidget* dialog);
  static std::vector<pad_test::Row> Rows(QWidget* dialog);
  // A mouse click on the row, as the user gives it.
  static void ClickRow(QWidget* dialog, int row);
  // Presses the button and lets the pad dialog (or none) come and go.
  static void Press(QWidget* dialog, int id);
  static std::string Text(QWidget* dialog, int id);
};

}  // namespace padwell_test
