// The form: object names, classes, captions, grid positions, view settings and the tab order.
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHeaderView>
#include <map>

#include "window_fixture.h"

namespace {

// Where a widget sits in its grid: (row, column, row span, column span).
struct GridPlace {
  // The object name used for the lookup, not the visible caption.
  const char* name;
  // The object name of the layout that must hold the widget directly; being somewhere inside a
  // nested layout does not count.
  const char* grid;
  // Row and column count from 0 and the spans from 1, in the order in which getItemPosition
  // returns them.
  int row, column, rowSpan, columnSpan;
};

// For example, listWidgetLED at 2, 0, 5, 2 covers rows 2 to 6 and columns 0 and 1 of gridLayout_7,
// which leaves column 2 of those rows to the Load, Save, Remove and Set buttons. Moving one widget
// in the form can therefore require changes to its neighbours' entries as well.
const GridPlace kPlaces[] = {
    {"groupBox_2", "gridLayout_2", 0, 0, 1, 3},
    {"BtnKelvOpen", "gridLayout_2", 1, 0, 1, 1},
    {"BtnKelvClose", "gridLayout_2", 1, 1, 1, 1},
    {"BtnKelvGetAPIProperties", "gridLayout_2", 2, 0, 1, 1},
    {"API_Props_Label", "gridLayout_2", 2, 1, 1, 2},
    {"BtnKelvGetDeviceCount", "gridLayout_2", 3, 0, 1, 1},
    {"deviceCount", "gridLayout_2", 3, 1, 1, 1},
    {"BtnKelvGetDevicesInfo", "gridLayout_2", 4, 0, 1, 1},
    {"devicesInfo_tableView", "gridLayout_2", 5, 0, 1, 3},
    {"genericCallback_tableView", "gridLayout_2", 6, 0, 1, 3},
    {"BtnRegisterGenericCallbacks", "gridLayout_2", 7, 0, 1, 1},
    {"BtnUnRegisterGenericCallbacks", "gridLayout_2", 7, 1, 1, 1},
    {"BtnKelvOpenDevice", "gridLayout", 0, 0, 1, 1},
    {"BtnKelvIsDeviceOpened", "gridLayout", 0, 2, 1, 1},
    {"IsDeviceOpened_checkBox", "gridLayout", 0, 3, 1, 1},
    {"BtnKelvCloseDevice", "gridLayout", 1, 0, 1, 1},
    {"BtnKelvIsDeviceReady", "gridLayout", 1, 2, 1, 1},
    {"IsDeviceReady_checkBox", "gridLayout", 1, 3, 1, 1},
    {"deviceCallback_tableView", "gridLayout", 3, 0, 1, 5},
    {"BtnRegisterDeviceCallbacks", "gridLayout", 4, 0, 1, 1},
    {"BtnUnRegisterDeviceCallbacks", "gridLayout", 4, 1, 1, 1},
    {"label_5", "gridLayout_3", 0, 0, 1, 1},
    {"radioButtonVisExternPreviewFinal", "gridLayout_3", 0, 1, 1, 1},
    {"radioButtonVisExternDisplay", "gridLayout_3", 0, 3, 1, 1},
    {"radioButtonVisIntern", "gridLayout_3", 1, 1, 1, 1},
    {"BtnKelvSetVisualizationWindow", "gridLayout_3", 1, 3, 1, 1},
    {"label_2", "gridLayout_3", 2, 0, 1, 1},
    {"impressionType_combo", "gridLayout_3", 2, 1, 1, 4},
    {"label_3", "gridLayout_3", 3, 0, 1, 1},
    {"positionType_combo", "gridLayout_3", 3, 1, 1, 4},
    {"BtnKelvBeginAcquisition", "gridLayout_3", 4, 0, 1, 2},
    {"BtnKelvCancelAcquisition", "gridLayout_3", 5, 0, 1, 2},
    {"BtnKelvIsDeviceAcquiring", "gridLayout_3", 5, 3, 1, 1},
    {"IsDeviceAcquiring_checkBox", "gridLayout_3", 5, 4, 1, 1},
    {"BtnKelvRequestAcquisitionOverride", "gridLayout_3", 6, 0, 1, 2},
    {"BtnKelvAdjustAcquisitionProcess", "gridLayout_3", 6, 3, 1, 1},
    {"groupBox_6", "gridLayout_5", 0, 0, 1, 1},
    {"groupBox_3", "gridLayout_5", 2, 0, 1, 1},
    {"groupBox_5", "gridLayout_5", 3, 0, 1, 1},
    {"groupBox_4", "gridLayout_5", 4, 0, 1, 1},
    {"BtnLEDGetAvailable", "gridLayout_7", 0, 0, 1, 1},
    {"comboBoxLEDAvailable", "gridLayout_7", 1, 0, 1, 2},
    {"BtnLEDAdd", "gridLayout_7", 1, 2, 1, 1},
    {"listWidgetLED", "gridLayout_7", 2, 0, 5, 2},
    {"BtnLEDLoad", "gridLayout_7", 2, 2, 1, 1},
    {"BtnLEDSave", "gridLayout_7", 3, 2, 1, 1},
    {"BtnLEDRemove", "gridLayout_7", 4, 2, 1, 1},
    {"BtnLEDSet", "gridLayout_7", 6, 2, 1, 1},
    {"label_6", "gridLayout_9", 0, 0, 1, 1},
    {"lineEditTouchDisplayUri", "gridLayout_9", 0, 1, 1, 1},
    {"tableWidgetTouchDisplayExternalParameters", "gridLayout_9", 1, 1, 5, 1},
    {"label_8", "gridLayout_9", 2, 0, 1, 1},
    {"BtnTouchDisplayLoad", "gridLayout_9", 2, 2, 1, 1},
    {"BtnTouchDisplaySave", "gridLayout_9", 3, 2, 1, 1},
    {"BtnTouchDisplaySet", "gridLayout_9", 5, 2, 1, 1},
};

// Pairs an object name with the exact text shown, including its upper and lower case.
struct Caption {
  const char* name;
  const char* text;
};

// Separate from the grid table because the two sets differ: BtnFileSelect has a caption entry but
// no grid entry, while the table views have a grid place and no caption.
const Caption kCaptions[] = {
    {"BtnFileSelect", "..."},
    {"BtnKelvOpen", "Kelv_Open"},
    {"BtnKelvClose", "Kelv_Close"},
    {"BtnKelvGetAPIProperties", "Kelv_GetAPIProperties"},
    {"BtnKelvGetDeviceCount", "Kelv_GetDeviceCount"},
    {"BtnKelvGetDevicesInfo", "Kelv_GetDevicesInfo"},
    {"BtnRegisterGenericCallbacks", "RegisterGenericCallbacks"},
    {"BtnUnRegisterGenericCallbacks", "UnRegisterGenericCallbacks"},
    {"BtnKelvOpenDevice", "Kelv_OpenDevice"},
    {"BtnKelvIsDeviceOpened", "Kelv_IsDeviceOpened"},
    {"IsDeviceOpened_checkBox", "State"},
    {"BtnKelvCloseDevice", "Kelv_CloseDevice"},
    {"BtnKelvIsDeviceReady", "Kelv_IsDeviceReady"},
    {"IsDeviceReady_checkBox", "State"},
    {"BtnRegisterDeviceCallbacks", "RegisterDeviceCallbacks"},
    {"BtnUnRegisterDeviceCallbacks", "UnRegisterDeviceCallbacks"},
    {"BtnKelvGetProperties", "Kelv_GetProperties"},
    {"BtnKelvSetProperties", "Kelv_SetProperties"},
    {"BtnKelvGetProperty", "Kelv_GetProperty"},
    {"BtnKelvSetProperty", "Kelv_SetProperty"},
    {"radioButtonVisExternPreviewFinal", "extern Preview/Final"},
    {"radioButtonVisExternDisplay", "extern Display"},
    {"radioButtonVisIntern", "intern"},
    {"BtnKelvSetVisualizationWindow", "Kelv_SetVisualizationWindow"},
    {"BtnKelvBeginAcquisition", "Kelv_BeginAcquisition"},
    {"BtnKelvCancelAcquisition", "Kelv_CancelAcquisition"},
    {"BtnKelvIsDeviceAcquiring", "Kelv_IsDeviceAcquiring"},
    {"IsDeviceAcquiring_checkBox", "State"},
    {"BtnKelvRequestAcquisitionOverride", "Kelv_RequestAcquisitionOverride"},
    {"BtnKelvAdjustAcquisitionProcess", "Kelv_AdjustAcquisitionProcess"},
    {"BtnLoadAndSetOutputData", "loadAndSetOutputData"},
    {"BtnBeep", "Beep"},
    {"BtnLEDGetAvailable", "GetAvailable"},
    {"BtnLEDAdd", "Add"},
    {"BtnLEDLoad", "Load"},
    {"BtnLEDSave", "Save"},
    {"BtnLEDRemove", "Remove"},
    {"BtnLEDSet", "Set"},
    {"BtnTouchDisplayLoad", "Load"},
    {"BtnTouchDisplaySave", "Save"},
    {"BtnTouchDisplaySet", "Set"},
    {"label", "Pattern"},
    {"label_2", "Impressiontype"},
    {"label_3", "Positiontype"},
    {"label_4", "Volume"},
    {"label_5", "Visualization"},
    {"label_6", "URI"},
    {"label_8", "external Parameter"},
    {"groupBox", "Registered Callback Status"},
    {"groupBox_2", "Kelvra Module"},
    {"groupBox_3", "Beeper"},
    {"groupBox_4", "TouchDisplay"},
    {"groupBox_5", "LED"},
    {"groupBox_6", "Generic OutputData"},
};

// Covers the three kinds of widget in the caption table; push buttons, radio buttons and check
// boxes all share the QAbstractButton branch. Any other class yields a marker that matches no
// entry, so a wrong class shows up as a readable mismatch.
QString captionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return "<no caption>";
}

}  // namespace

// Needs no module: the window is only constructed, so what is checked is the form as it stands
// before any action.
TEST_F(WindowTest, EveryWidgetHasItsNameCaptionAndGridPlace) {
  window.reset(new KelvraTestApp);
  EXPECT_EQ(window->objectName(), "KelvraTestAppClass");
  for (const Caption& c : kCaptions) {
    // The search goes through all levels below the window and returns a match by object name, so
    // the names have to be unique for the right widget to be found.
    auto* w = window->findChild<QWidget*>(c.name);
    // A missing widget ends the whole test here, whereas a wrong caption is only noted and the
    // remaining rows are still compared.
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(captionOf(w).toStdString(), c.text) << c.name;
  }
  for (const GridPlace& p : kPlaces) {
    // Layouts are QObjects with names of their own, so they can be looked up in the same way as
    // widgets.
    auto* grid = window->findChild<QGridLayout*>(p.grid);
    auto* w = window->findChild<QWidget*>(p.name);
    ASSERT_TRUE(grid && w) << p.name;
    // Gives -1 when the widget is not an item of this very grid, even if it exists elsewhere in
    // the window.
    int at = grid->indexOf(w);
    ASSERT_GE(at, 0) << p.name << " is not in " << p.grid;
    // Left without values on purpose of the check above: getItemPosition fills them only for a
    // valid index, so the test must not get this far with -1.
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    // Compared as one vector, so a failure prints all four numbers of both sides together.
    EXPECT_EQ(std::vector<int>({row, column, rowSpan, columnSpan}),
              std::vector<int>({p.row, p.column, p.rowSpan, p.columnSpan}))
        << p.name;
  }
  const Ui_KelvraTestAppClass& u = window->ui;
  const char* outer[] = {"Generic", "Device", "XML Log", "Callback Log"};
  const char* inner[] = {"Generic", "Properties", "Acquisition", "User control"};
  // The outer and the inner tab widget each have four expected captions, so one index serves both.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u.tabWidget->tabText(i), outer[i]);
    EXPECT_EQ(u.tabWidget_2->tabText(i), inner[i]);
  }
  EXPECT_EQ(u.tabWidget->currentIndex(), 0);
  EXPECT_EQ(u.tabWidget_2->currentIndex(), 0);
  // A page's object name and its tab caption are independent: the fourth inner page is named "tab"
  // but reads "User control".
  EXPECT_EQ(u.tabWidget->widget(0)->objectName(), "Generic");
  EXPECT_EQ(u.tabWidget_2->widget(3)->objectName(), "tab");
  EXPECT_EQ(u.actionExit->text(), "Exit");
}

// Start values that other code depends on, read straight after construction and before any module
// is chosen.
TEST_F(WindowTest, ViewSettingsAndStartValues) {
  window.reset(new KelvraTestApp);
  const Ui_KelvraTestAppClass& u = window->ui;
  // The state boxes only display an answer from the module, so the user must not be able to tick
  // them.
  for (QCheckBox* c : {u.IsDeviceOpened_checkBox, u.IsDeviceReady_checkBox, u.IsDeviceAcquiring_checkBox})
    EXPECT_FALSE(c->isEnabled());
  EXPECT_FALSE(u.IsDeviceAcquiring_checkBox->isTristate());
  // -1 means that no pattern is chosen yet, although 8 are offered at indexes 0 to 7. The beeper
  // test relies on this case being sent as pattern 0.
  EXPECT_EQ(u.comboBoxBeeperPattern->currentIndex(), -1);
  EXPECT_EQ(u.comboBoxBeeperPattern->count(), 8);
  EXPECT_EQ(u.spinBoxBeeperVolume->value(), 100);
  EXPECT_EQ(u.spinBoxBeeperVolume->minimum(), 0);
  // With the minimum of 0 this makes the spin box clamp its value, so no volume outside 0 to 100
  // can be read from it.
  EXPECT_EQ(u.spinBoxBeeperVolume->maximum(), 100);
  EXPECT_EQ(u.spinBoxBeeperVolume->suffix(), "%");
  QTableWidget* t = u.tableWidgetTouchDisplayExternalParameters;
  // Four empty rows of key and value. Loading a design replaces the row count, so 4 holds only at
  // the start.
  EXPECT_EQ(t->rowCount(), 4);
  EXPECT_EQ(t->columnCount(), 2);
  EXPECT_FALSE(t->horizontalHeader()->isVisible());
  EXPECT_FALSE(t->verticalHeader()->isVisible());
  // A QTableWidget cell has no item until one is set, so code that reads the table has to expect
  // null for untouched cells.
  EXPECT_EQ(t->item(0, 0), nullptr);
  EXPECT_EQ(u.groupBox->maximumWidth(), 250);
  EXPECT_EQ(u.BtnFileSelect->maximumWidth(), 30);
  EXPECT_TRUE(u.devicesInfo_tableView->alternatingRowColors());
  // Editing starts with a click on a cell that is already selected; the first click only selects
  // it.
  EXPECT_EQ(u.genericCallback_tableView->editTriggers(), QAbstractItemView::SelectedClicked);
  EXPECT_EQ(u.deviceCallback_tableView->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(u.devicesInfo_tableView->verticalHeader()->isVisible());
  EXPECT_TRUE(u.deviceProperties_tableView->horizontalHeader()->stretchLastSection());
  EXPECT_EQ(u.registeredCallbacks_treeView->header()->isHidden(), true);
  // The scene is already attached at construction, as the window starts in a mode that draws the
  // pictures itself.
  EXPECT_EQ(u.graphicsView->scene(), window->scene());
  // Gives the view a native window of its own. Without it Qt may paint the view within its
  // parent's window, and there would be no separate handle to pass on.
  EXPECT_TRUE(u.graphicsView->testAttribute(Qt::WA_NativeWindow));
  EXPECT_EQ(u.statusBar, window->statusBar());
  EXPECT_EQ(u.impressionType_combo->currentText(), "KELV_IMPRESSION_UNKNOWN");
  // The index counts from 0, so this is the 32nd entry; inserting one before it would shift the
  // value.
  EXPECT_EQ(u.positionType_combo->itemText(31), "Kelv_FACE_UNKNOWN");
}

TEST_F(WindowTest, TheTabOrderChain) {
  window.reset(new KelvraTestApp);
  const Ui_KelvraTestAppClass& u = window->ui;
  // Lists the widgets in the expected order only. Others may stand between them, since the check
  // below compares relative positions.
  QWidget* chain[] = {u.tabWidget,
                      u.BtnFileSelect,
                      u.BtnKelvOpen,
                      u.BtnKelvClose,
                      u.BtnKelvGetAPIProperties,
                      u.BtnKelvGetDeviceCount,
                      u.BtnKelvGetDevicesInfo,
                      u.comboDevices,
                      u.BtnKelvCloseDevice,
                      u.BtnKelvIsDeviceReady,
                      u.deviceCallback_tableView,
                      u.BtnRegisterDeviceCallbacks,
                      u.textBrowserXML,
                      u.registeredCallbacks_treeView,
                      u.lineEditDeviceProperty,
                      u.BtnKelvGetProperty,
                      u.BtnKelvSetProperty,
                      u.BtnKelvSetProperties,
                      u.deviceProperties_tableView,
                      u.comboDeviceProperties,
                      u.BtnKelvGetProperties};
  // Where each widget (or the part that takes its focus) stands in the window's focus chain.
  std::map<QWidget*, int> position;
  int n = 0;
  // The focus chain is a ring, so the walk starts after the window and ends on coming back to it.
  // The window itself gets no position.
  for (QWidget* w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain())
    position[w] = n++;
  // One below the first possible position, 0, so that the first widget of the chain can pass the
  // comparison.
  int last = -1;
  for (QWidget* w : chain) {
    // A widget with a focus proxy hands its focus on, so the position that counts is the proxy's.
    QWidget* focus = w->focusProxy() ? w->focusProxy() : w;
    // Checked before the lookup, because operator[] on a map would insert a missing widget with
    // position 0 and hide the real cause.
    ASSERT_TRUE(position.count(focus)) << w->objectName().toStdString();
    // Must grow strictly: positions 3, 7, 8 pass, while 3, 8, 7 fail at the third widget.
    EXPECT_GT(position[focus], last) << w->objectName().toStdString();
    last = position[focus];
  }
}

TEST_F(WindowTest, TheExitActionClosesTheWindow) {
  window.reset(new KelvraTestApp);
  // The window has to be visible first, otherwise the final check would hold even if the action
  // did nothing.
  window->show();
  ASSERT_TRUE(window->isVisible());
  window->ui.actionExit->trigger();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, TheLogBrowserKeepsTheLastTextAndOffersClearAll) {
  window.reset(new KelvraTestApp);
  LogBrowser* log = window->ui.textBrowserXML;
  // The signal is emitted directly, in the way a logging thread would hand its text over to the
  // browser.
  emit log->newLogText("first");
  emit log->newLogText("second");
  EXPECT_EQ(log->toPlainText(), "");  // queued: shown when the event loop runs
  Drain();
  // Both texts have been delivered by now; the second replaced the first instead of being appended
  // to it.
  EXPECT_EQ(log->toPlainText(), "second");
  EXPECT_EQ(log->clearAllAction()->text(), "Clear all");
  log->clearAllAction()->trigger();
  EXPECT_EQ(log->toPlainText(), "");
  // Hours, minutes and seconds are padded to two digits and milliseconds to three, so 7 becomes
  // 007. The blank before "start" comes from the argument, not from the function.
  EXPECT_EQ(ScopeLog::Line(QTime(9, 5, 3, 7), "KELV_PREVIEW", " start"), "09:05:03.007 : KELV_PREVIEW start");
}
