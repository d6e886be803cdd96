// Padwell's pad dialog: the library call and the status text, for the choice, OK or Cancel and
// the library's result.
#include <QAbstractButton>
#include <QPlainTextEdit>

#include "padwell_fixture.h"

namespace padwell_test {
namespace {

bool isPadDialog(QWidget* w) {
  return w->windowTitle() == "Silicone Pad Replacement";
}

struct Seen {
  std::string device, serial;
  bool firstChecked = false;
};

// Presses the pad button for a row and works the pad dialog; the main dialog's status text.
std::string padFromRow(QWidget* w, int row, bool removed, bool accept, Seen* seen = nullptr,
                       std::function<void()> before = {}) {
  Padwell::ClickRow(w, row);
  pad_test::WhenModal(isPadDialog, [=](QWidget* d) {
    if (seen) {
      *seen = {Padwell::Text(d, 1008), Padwell::Text(d, 1003),
               qobject_cast<QAbstractButton*>(AfxControlWidget(d, 1006))->isChecked()};
    }
    if (removed) Padwell::Press(d, 1007);
    if (before) before();
    Padwell::Press(d, accept ? IDOK : IDCANCEL);
  });
  Padwell::Press(w, 1005);
  return Padwell::Text(w, 1003);
}

TEST_F(Padwell, ChoiceAndResultGiveCallAndStatus) {
  for (const auto& c : pad_test::PadCases()) {
    SCOPED_TRACE(c.name);
    orvanta_fake::Reset();
    pad_test::ThreeDevicesSecondUnreadable();
    orvanta_fake::SetPadResult(c.libraryResult);
    RunMain([&](QWidget* w) {
      EXPECT_EQ("", Padwell::Text(w, 1003));
      Seen seen;
      // The second row is device index 2.
      EXPECT_EQ(c.status, padFromRow(w, 1, c.removed, c.accept, &seen));
      EXPECT_EQ("HALVIK 3", seen.device);
      EXPECT_EQ("SN2", seen.serial);
      EXPECT_TRUE(seen.firstChecked);
      // The controls are back and the row is still the chosen one.
      EXPECT_TRUE(AfxControlWidget(w, 1001)->isEnabled());
      EXPECT_TRUE(AfxControlWidget(w, 1005)->isEnabled());
    });
    EXPECT_EQ(c.calls, orvanta_fake::PadCalls());
  }
}

TEST_F(Padwell, ListChangedUnderOpenDialogStoresNothing) {
  for (const auto& c : pad_test::ChangedListCases()) {
    SCOPED_TRACE(c.name);
    orvanta_fake::Reset();
    pad_test::ThreeDevicesSecondUnreadable();
    RunMain([&](QWidget* w) {
      EXPECT_EQ("ERROR: Cannot store silicone pad information!", padFromRow(w, 1, false, true, nullptr, [&] {
                  if (!c.now.empty()) orvanta_fake::SetDevices(c.now);
                  orvanta_fake::SetFailingIndices(c.failing);
                }));
    });
    EXPECT_TRUE(orvanta_fake::PadCalls().empty());
  }
}

TEST_F(Padwell, UnreadableRecordOpensNoPadDialog) {
  pad_test::ThreeDevicesSecondUnreadable();
  RunMain([](QWidget* w) {
    ClickRow(w, 1);
    orvanta_fake::SetFailingIndices({1, 2});
    bool opened = false;
    pad_test::WhenModal(isPadDialog, [&](QWidget* d) {
      opened = true;
      Press(d, IDCANCEL);
    });
    Press(w, 1005);
    EXPECT_FALSE(opened);
    EXPECT_EQ("ERROR: Cannot access device information!", Text(w, 1003));
    // The wait for a pad dialog must not outlive this case.
    if (!opened) pad_test::CancelWaits();
  });
  EXPECT_TRUE(orvanta_fake::PadCalls().empty());
}

}  // namespace
}  // namespace padwell_test
