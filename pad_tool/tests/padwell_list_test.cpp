// Padwell's device list: rows from the device records with their device indices, the columns,
// the pad button's state, and a list that changes only when the user asks.
#include <QHeaderView>
#include <QTest>

#include "padwell_fixture.h"

namespace padwell_test {
namespace {

TEST_F(Padwell, RowsFromDeviceRecords) {
  for (const auto& c : pad_test::RecordCases()) {
    SCOPED_TRACE(c.name);
    orvanta_fake::Reset();
    orvanta_fake::SetDevices(c.devices);
    orvanta_fake::SetFailingIndices(c.failing);
    RunMain([&](QWidget* w) { pad_test::ExpectRows(c.rows, Rows(w)); });
  }
}

TEST_F(Padwell, ColumnsAndTitle) {
  RunMain([](QWidget* w) {
    QTableWidget* list = List(w);
    ASSERT_EQ(3, list->columnCount());
    const char* headings[] = {"Device Type", "Serial Number", "Interface Type"};
    int widths[] = {180, 120, 90};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(headings[c], list->horizontalHeaderItem(c)->text().toStdString());
      EXPECT_EQ(widths[c], list->columnWidth(c));
    }
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(QAbstractItemView::SelectRows, list->selectionBehavior());
    EXPECT_EQ(QAbstractItemView::SingleSelection, list->selectionMode());
  });
}

TEST_F(Padwell, PadButtonFollowsClicksAndKeys) {
  pad_test::ThreeDevicesSecondUnreadable();
  RunMain([](QWidget* w) {
    QWidget* pad = AfxControlWidget(w, 1005);
    EXPECT_FALSE(pad->isEnabled());
    ClickRow(w, 1);
    EXPECT_TRUE(pad->isEnabled());
    // The key moves the selection first; the button then belongs to the row it moved to.
    ClickRow(w, 0);
    QTest::keyClick(List(w), Qt::Key_Down);
    QCoreApplication::processEvents();
    std::string shown;
    pad_test::WhenModal([](QWidget* d) { return d->windowTitle() == "Silicone Pad Replacement"; },
                        [&](QWidget* d) {
                          shown = Text(d, 1003);
                          Press(d, IDCANCEL);
                        });
    Press(w, 1005);
    EXPECT_EQ("SN2", shown);
    // A refresh leaves nothing selected.
    Press(w, 1001);
    EXPECT_FALSE(pad->isEnabled());
  });
}

TEST_F(Padwell, ListChangesOnlyOnRequest) {
  orvanta_fake::SetDevices({orvanta_fake::MakeRecord("SN0", "HALVIK 2", "USB")});
  RunMain([](QWidget* w) {
    ASSERT_EQ(1u, Rows(w).size());
    orvanta_fake::SetDevices({orvanta_fake::MakeRecord("SN0", "HALVIK 2", "USB"),
                              orvanta_fake::MakeRecord("SN1", "QUORL", "USB")});
    // No count callback is registered, and nothing follows by itself.
    EXPECT_FALSE(orvanta_fake::FireDeviceCount());
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(1u, Rows(w).size());
    Press(w, 1001);
    EXPECT_EQ(2u, Rows(w).size());
    // A failing count empties the list.
    orvanta_fake::SetCountResult(-1);
    Press(w, 1001);
    EXPECT_EQ(0u, Rows(w).size());
  });
}

}  // namespace
}  // namespace padwell_test
