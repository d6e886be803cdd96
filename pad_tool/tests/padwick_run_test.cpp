// Padwick's start and end: the library's failure box and exit code, and the library ended after
// the dialog's loop.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui.h"
#include "orvanta/OrvantaFake.h"
#include "padwick/PadwickDlg.h"
#include "padwick/PadwickRun.h"

namespace {

// The fake counts starts and ends for the whole process, so the reset lets each test expect exact
// counts.
class PadwickRun : public ::testing::Test {
 protected:
  void SetUp() override {
    pad_test::App();
    orvanta_fake::Reset();
  }
};

TEST_F(PadwickRun, LibraryStartFailure) {
  orvanta_fake::SetInitResult(-606);
  QString title, text;
  // Set before Run, which does not return until the box is closed.
  pad_test::WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                      [&](QWidget* w) {
                        auto* box = static_cast<QMessageBox*>(w);
                        title = box->windowTitle();
                        text = box->text();
                        EXPECT_EQ(QMessageBox::Critical, box->icon());
                        box->button(QMessageBox::Ok)->click();
                      });
  EXPECT_EQ(1, padwick::Run());
  EXPECT_EQ("Padwick", title.toStdString());
  EXPECT_EQ("OVT API initialization failed with code -606", text.toStdString());
  EXPECT_EQ(1, orvanta_fake::InitCalls());
  // A start that failed is not paired with an end of the library.
  EXPECT_EQ(0, orvanta_fake::ExitCalls());
}

TEST_F(PadwickRun, ExitEndsLoopThenLibrary) {
  orvanta_fake::SetDevices({orvanta_fake::MakeRecord("SN0", "HALVIK 2", "USB")});
  // Stays -1 if the dialog is never met, which the expected 0 tells apart from a count really
  // taken.
  int exitsWhileOpen = -1;
  // The main dialog is not modal: find it among the top-level windows.
  auto* timer = new QTimer(&pad_test::App());
  // The locals captured by reference stay valid because the timer is stopped before Run returns.
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<PadwickDlg*>(w);
      // Ticks before the dialog is visible do nothing, and the next one looks again 5 ms later.
      if (!dialog || !dialog->isVisible()) continue;
      timer->stop();
      EXPECT_EQ("Orvanta - Padwick", dialog->windowTitle().toStdString());
      // Read before the exit click, while the loop still runs; the count may become 1 only after
      // it.
      exitsWhileOpen = orvanta_fake::ExitCalls();
      dialog->findChild<QPushButton*>("pExitButton")->click();
    }
  });
  timer->start(5);
  EXPECT_EQ(0, padwick::Run());
  EXPECT_EQ(0, exitsWhileOpen);
  EXPECT_EQ(1, orvanta_fake::ExitCalls());
}

}  // namespace
