// Registrations, the thirteen callbacks on the stand-in's threads, throttling, pictures, and the
// lifetime cases (module change, second device list, window destroyed after a burst).
#include <QtGui/QColor>

#include "window_fixture.h"

namespace {

// The status shown under (event, device) in the tree; "<none>" without such an entry.
QString treeStatus(KelvraTestApp& w, const QString& event, const QString& device) {
  RegisteredCallBackModel* m = w.registeredModel();
  // Each top-level row stands for one registration: its own text is the event, child 0 the device
  // and child 1 the status. An event registered for two devices therefore has two rows, so both
  // texts must match.
  for (int r = 0; r < m->rowCount(); ++r) {
    QModelIndex item = m->index(r, 0);
    if (m->data(item).toString() == event && m->data(m->index(0, 0, item)).toString() == device)
      return m->data(m->index(1, 0, item)).toString();
  }
  // Kept distinct from "", which an entry shows before its first event, so a test can tell a
  // missing entry from one that has had no update.
  return "<none>";
}

}  // namespace

class CallbackTest : public WindowTest {
 protected:
  void RegisterAll() {
    OpenWindow();
    ListDevices({"DEV1 M1 S1 USB", "DEV2 M2 S2 USB"});
    window->ui.BtnKelvClose->click();  // Close lets the generic registration button work again
    window->ui.BtnKelvOpen->setEnabled(true);
    window->ui.BtnRegisterGenericCallbacks->click();
    // DEV2 goes first so that DEV1 is the device left selected. The scripted acquisition below
    // begins on the selected device and expects its statuses under DEV1.
    for (int device : {1, 0}) {
      window->ui.comboDevices->setCurrentIndex(device);
      // setCurrentIndex emits no change signal when the index is already current, and never the
      // one for a user's choice, so the slot is called directly to make each pass act on its own
      // device.
      window->OnCmbDeviceSelChange(window->ui.comboDevices->currentText());
      window->ui.BtnRegisterDeviceCallbacks->click();
    }
  }
  // Returns at once if the status is already there, so it proves an update only when the awaited
  // text differs from the one shown before. It gives up and returns false after RunUntil's default
  // bound of 10 seconds.
  bool WaitStatus(const QString& event, const QString& device, const QString& status) {
    return RunUntil([&] { return treeStatus(*window, event, device) == status; });
  }
};

// Takes one device table through a partial failure, a retry, a repeated registration and the
// removal. The steps build on each other: row 0 stays unticked from its first change to the end,
// and the later counts rely on that.
TEST_F(CallbackTest, RegistrationFillsTheTreeAndTheStatuses) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB"});
  window->ui.BtnKelvClose->click();  // the generic registration is offered while the API is closed
  // Drops the calls made by opening, listing and closing, so that the exact comparison below sees
  // the registration alone.
  stub->ClearLog();
  window->ui.BtnRegisterGenericCallbacks->click();
  // Generic registrations pass null as the device. The last argument tells the two directions
  // apart: it is set here and null when a row is unregistered.
  EXPECT_EQ(stub->Calls(), (std::vector<std::string>{"Kelv_RegisterDeviceCallback(null, set, 13, set) = 0",
                                                     "Kelv_RegisterDeviceCallback(null, set, 10, set) = 0"}));
  EXPECT_EQ(Status(), "OnBtnRegisterGenericCallbacksClicked : 0x00000000 : Success");
  EXPECT_EQ(treeStatus(*window, "KELV_DEVICE_COUNT", "Generic"), "");
  EXPECT_EQ(treeStatus(*window, "KELV_SCANNER_CONNECT", "Generic"), "");
  for (const auto& row : window->genericCallBackModel()->rows()) {
    EXPECT_EQ(row->status, "Registration was successful");
    EXPECT_NE(row->pool, nullptr);
  }

  // Unticked rows get an empty status and no call; a failing row fails alone.
  CallBackModel* table = window->deviceCallBackModel("DEV1");
  table->setData(table->index(0, 1), Qt::Unchecked, Qt::CheckStateRole);
  // The scripted result holds for every following call of this function until it is set back to 0,
  // so all ticked rows fail in this round.
  stub->Run("result Kelv_RegisterDeviceCallback -29");
  stub->ClearLog();
  window->ui.BtnRegisterDeviceCallbacks->click();
  // One call for each ticked row, although the first of them already fails: an error must not end
  // the loop over the table.
  EXPECT_EQ(stub->Calls().size(), 10u);
  // The code is printed as an unsigned 32-bit number: -29 is 0x100000000 - 0x1d = 0xffffffe3.
  EXPECT_EQ(Status(), "OnBtnKelvRegisterDeviceCallbacksClicked : 0xffffffe3 : Not supported");
  EXPECT_EQ(table->rows()[0]->status, "");
  EXPECT_EQ(table->rows()[1]->status, "Registration failed");
  // A row holds a pool only while it is registered: failure leaves it null, success sets it, and
  // unregistering clears it again.
  EXPECT_EQ(table->rows()[1]->pool, nullptr);
  stub->Run("result Kelv_RegisterDeviceCallback 0");
  window->ui.BtnRegisterDeviceCallbacks->click();
  window->ui.BtnRegisterDeviceCallbacks->click();  // again: one entry per event and device
  // 2 generic entries plus 10 ticked device rows. If the second click added entries instead of
  // reusing them, the count would be 22.
  EXPECT_EQ(window->registeredModel()->rowCount(), 12);
  EXPECT_EQ(table->rows()[1]->status, "Registration was successful");
  EXPECT_EQ(treeStatus(*window, "KELV_PREVIEW", "DEV1"), "");

  stub->ClearLog();
  window->ui.BtnUnRegisterDeviceCallbacks->click();
  // Row 0 is still unticked and is passed over here too, so the first call in the log is for event
  // 1.
  EXPECT_EQ(stub->Calls().front(), "Kelv_RegisterDeviceCallback(DEV1, set, 1, null) = 0");
  EXPECT_EQ(Status(), "OnBtnUnRegisterDeviceCallbacksClicked : 0x00000000 : Success");
  // Only the device's entries go; the two generic ones belong to another table and stay.
  EXPECT_EQ(window->registeredModel()->rowCount(), 2);
  EXPECT_EQ(table->rows()[1]->status, "Unregistration was successful");
  EXPECT_EQ(table->rows()[1]->pool, nullptr);
  // Unregistering rows that are not registered still asks the module.
  window->ui.BtnUnRegisterDeviceCallbacks->click();
  EXPECT_EQ(table->rows()[1]->status, "Unregistration was successful");
}

// The API is open but no list was fetched, so no device can be selected. Both slots must refuse
// before they reach the module, which the empty log proves.
TEST_F(CallbackTest, DeviceRegistrationWithoutADeviceIsRefused) {
  OpenWindow();
  stub->ClearLog();
  window->ui.BtnRegisterDeviceCallbacks->click();
  EXPECT_EQ(Status(), "OnBtnKelvRegisterDeviceCallbacksClicked not allowed on not selected or none device");
  window->ui.BtnUnRegisterDeviceCallbacks->click();
  EXPECT_EQ(Status(), "OnBtnUnRegisterDeviceCallbacksClicked not allowed on not selected or none device");
  EXPECT_TRUE(stub->Calls().empty());
}

TEST_F(CallbackTest, EveryEventShowsItsInfoText) {
  RegisterAll();
  // Each (event, device) pair occurs once in this table. That lets all commands run before the
  // first check, since no later case overwrites the status of an earlier one; a new case needs an
  // unused pair.
  const struct {
    const char* command;
    const char* event;
    // The device text in the tree, which need not be in the command: events that belong to no
    // device appear under "Generic".
    const char* device;
    const char* status;
  } cases[] = {
      {"event DEV1 KELV_INIT_PROGRESS 0.5", "KELV_INIT_PROGRESS", "DEV1", "Progress value: 0.5"},
      {"event DEV2 KELV_INIT_PROGRESS 33.3333333", "KELV_INIT_PROGRESS", "DEV2", "Progress value: 33.3333"},
      {"event DEV1 KELV_PREVIEW final format 3", "KELV_PREVIEW", "DEV1", "final"},
      {"event DEV2 KELV_PREVIEW preview none", "KELV_PREVIEW", "DEV2", "preview"},
      {"event DEV1 KELV_OBJECT_QUALITY 80 55 0", "KELV_OBJECT_QUALITY", "DEV1", "80; 55; 0; "},
      {"event DEV2 KELV_OBJECT_QUALITY", "KELV_OBJECT_QUALITY", "DEV2", ""},
      {"event DEV1 KELV_OBJECT_COUNT 1", "KELV_OBJECT_COUNT", "DEV1", "too many objects"},
      {"event DEV2 KELV_OBJECT_COUNT 2", "KELV_OBJECT_COUNT", "DEV2", "too few objects"},
      {"event DEV1 KELV_SCANNER_USERINPUT press \\u", "KELV_SCANNER_USERINPUT", "DEV1", "press u"},
      {"event DEV1 KELV_OBJECT_DETECTED 0", "KELV_OBJECT_DETECTED", "DEV1", "Detection area is not clear"},
      {"event DEV1 KELV_ACQUISITION_STARTED", "KELV_ACQUISITION_STARTED", "DEV1", ""},
      {"event - KELV_DEVICE_COUNT 3", "KELV_DEVICE_COUNT", "Generic", "Device count: 3"},
      {"plug DEV9 M9 S9 USB", "KELV_SCANNER_CONNECT", "Generic", "DEV9"},
  };
  // Statuses start empty; an empty expected status needs an update that sets something first.
  stub->Run("event DEV2 KELV_OBJECT_QUALITY 1");
  stub->Run("event DEV1 KELV_ACQUISITION_STARTED");
  // Must be seen before the cases run, because the table's own quality event for DEV2 replaces
  // this text with an empty one.
  ASSERT_TRUE(WaitStatus("KELV_OBJECT_QUALITY", "DEV2", "1; "));
  for (const auto& c : cases) stub->Run(c.command);
  for (const auto& c : cases) EXPECT_TRUE(WaitStatus(c.event, c.device, c.status)) << c.command;
  // A state other than 1 and 2, and detection flag 1.
  stub->Run("event DEV1 KELV_OBJECT_COUNT 3");
  EXPECT_TRUE(WaitStatus("KELV_OBJECT_COUNT", "DEV1", "count of objects ok"));
  stub->Run("event DEV1 KELV_OBJECT_DETECTED 1");
  EXPECT_TRUE(WaitStatus("KELV_OBJECT_DETECTED", "DEV1", ""));
  // The order matters: first the callbacks finish on their threads, then the event loop delivers
  // the text they posted. Checked earlier, the log could still end with a start line.
  stub->WaitIdle();
  Drain();
  EXPECT_TRUE(window->ui.textBrowserCallback->toPlainText().endsWith(" end"));
}

TEST_F(CallbackTest, EventsWithoutARegistrationChangeNothing) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB"});
  stub->Run("event DEV1 KELV_OBJECT_COUNT 1");
  stub->Run("event - KELV_DEVICE_COUNT 2");
  stub->WaitIdle();
  Drain();
  EXPECT_EQ(window->registeredModel()->rowCount(), 0);
  // Counts callbacks that really ran, so 0 shows that the events found no function to call, not
  // merely that the window ignored them.
  EXPECT_EQ(stub->CallbacksRun(), 0);
}

TEST_F(CallbackTest, ABurstIsThrottledByThePoolAndTheSurplusDropped) {
  RegisterAll();
  int updates = 0;
  QObject::connect(window->registeredModel(), &RegisteredCallBackModel::updateList, [&] { ++updates; });
  stub->Run("burst 200 DEV1 KELV_OBJECT_COUNT 2");
  stub->WaitIdle();
  // The module's side is not slowed down or cut short: all 200 callbacks run, and the surplus is
  // dropped only among the status updates they ask for.
  EXPECT_EQ(stub->CallbacksRun(), 200);
  ASSERT_TRUE(WaitStatus("KELV_OBJECT_COUNT", "DEV1", "too few objects"));
  // The condition never holds, so this simply keeps the event loop running for 600 ms; the false
  // result is expected and ignored.
  RunUntil([] { return false; }, 600);  // let a waiting request finish as well
  // One ran, at most one more waited meanwhile; a burst far shorter than one pause drops the rest.
  EXPECT_GE(updates, 1);
  // Ideally there are one or two updates. The limit of 10 leaves room for a burst stretched over
  // several pauses on a slow machine, yet stays far below 200.
  EXPECT_LE(updates, 10);
  EXPECT_EQ(treeStatus(*window, "KELV_OBJECT_COUNT", "DEV2"), "");  // another registration's entry
}

TEST_F(CallbackTest, PicturesFollowTheVisualizationChoice) {
  RegisterAll();
  // A reference to the window's own picture, so each later check sees the current one without
  // fetching it again.
  const QPixmap& shown = window->currentPicture();
  stub->Run("event DEV1 KELV_PREVIEW preview finger 64 48");
  ASSERT_TRUE(RunUntil([&] { return !shown.isNull(); }));
  EXPECT_EQ(shown.size(), QSize(64, 48));
  EXPECT_EQ(window->pictureItem()->pixmap().size(), QSize(64, 48));
  EXPECT_EQ(window->scene()->sceneRect(), QRectF(0, 0, 64, 48));
  QImage grey = shown.toImage();
  // A pixel near the middle, 32 of 64 across and 20 of 48 down; equal red and green are taken as
  // the sign of a grey picture.
  QColor c = grey.pixelColor(32, 20);
  EXPECT_EQ(c.red(), c.green());

  // Other formats, corrupt payloads and payloads without a raster keep the picture.
  for (const char* keep :
       {"event DEV1 KELV_PREVIEW preview format 3", "event DEV1 KELV_DATA_AVAILABLE final corrupt",
        "event DEV1 KELV_DATA_AVAILABLE final broken 30 30",
        "event DEV1 KELV_SCANNER_USEROUTPUT 3 bmp 40 30"}) {
    stub->Run(keep);
    // No change is expected, so there is nothing to wait for. The callback must have finished and
    // its posted work been delivered before an unchanged size means anything.
    stub->WaitIdle();
    Drain();
    EXPECT_EQ(shown.size(), QSize(64, 48)) << keep;
  }
  stub->Run("event DEV1 KELV_DATA_AVAILABLE final finger 50 70");
  // The size differs from the 64 by 48 picture before it, so the old picture cannot satisfy the
  // wait.
  ASSERT_TRUE(RunUntil([&] { return shown.size() == QSize(50, 70); }));
  EXPECT_EQ(window->scene()->sceneRect(), QRectF(0, 0, 50, 70));

  // "extern Display": the mode change blanks the picture; only display images of type 3 and
  // format 3 are shown, previews are not.
  window->ui.radioButtonVisExternDisplay->click();
  EXPECT_TRUE(shown.isNull());
  stub->Run("event DEV1 KELV_PREVIEW preview finger 64 48");
  stub->Run("event DEV1 KELV_SCANNER_USEROUTPUT 3 format 7");
  stub->Run("event DEV1 KELV_SCANNER_USEROUTPUT 2 bmp 40 30");
  stub->WaitIdle();
  Drain();
  EXPECT_TRUE(shown.isNull());
  stub->Run("event DEV1 KELV_SCANNER_USEROUTPUT 3 bmp 40 30");
  ASSERT_TRUE(RunUntil([&] { return shown.size() == QSize(40, 30); }));
  // Unlike the corrupt payloads in the preview/final mode, which keep the picture, bytes that
  // cannot be decoded blank it in this mode.
  stub->Run("event DEV1 KELV_SCANNER_USEROUTPUT 3 bytes not an image");
  ASSERT_TRUE(RunUntil([&] { return shown.isNull(); }));
}

TEST_F(CallbackTest, TheModesSetUpAndTearDownTheScene) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB"});
  QGraphicsScene* first = window->scene();
  ASSERT_NE(first, nullptr);
  stub->ClearLog();
  window->ui.radioButtonVisExternDisplay->click();
  EXPECT_EQ(window->scene(), first);  // kept between the external modes
  EXPECT_EQ(stub->LastCall(), "Kelv_SetVisualizationWindow(DEV1, null, Wnd, 0) = 0");
  window->ui.radioButtonVisIntern->click();
  EXPECT_EQ(window->scene(), nullptr);
  EXPECT_EQ(window->pictureItem(), nullptr);
  EXPECT_EQ(window->ui.graphicsView->scene(), nullptr);
  EXPECT_EQ(stub->LastCall(),
            "Kelv_SetVisualizationWindow(DEV1, null, Wnd, 0) = 0");  // nothing sent for intern
  window->ui.radioButtonVisExternDisplay->click();
  // Only its existence is checked. Comparing it with the first scene would prove little, as a new
  // object may be given the address of a destroyed one.
  ASSERT_NE(window->scene(), nullptr);
  EXPECT_EQ(window->scene()->backgroundBrush().color(), QColor(Qt::lightGray));
  EXPECT_TRUE(window->pictureItem()->pixmap().isNull());
  EXPECT_EQ(window->ui.graphicsView->scene(), window->scene());
}

TEST_F(CallbackTest, AScriptedAcquisitionEndsWithTheFinalImageShown) {
  RegisterAll();
  // The script has to be in place before the click, because beginning the acquisition is what
  // plays it.
  stub->Run("acquisition 4 120 90 0");
  window->ui.BtnKelvBeginAcquisition->click();
  stub->WaitIdle();
  ASSERT_TRUE(RunUntil([&] { return window->currentPicture().size() == QSize(120, 90); }));
  EXPECT_TRUE(WaitStatus("KELV_ACQUISITION_COMPLETED", "DEV1", ""));
  EXPECT_EQ(stub->CallbacksRun(), 7);  // started, 4 previews, the final image, completed
}

TEST_F(CallbackTest, ChoosingADeviceShowsItsTableAndItsHeaderReachesOnlyIt) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB", "DEV2 M2 S2 USB"});
  CallBackModel* one = window->deviceCallBackModel("DEV1");
  CallBackModel* two = window->deviceCallBackModel("DEV2");
  window->ui.comboDevices->setCurrentIndex(1);
  window->OnCmbDeviceSelChange("DEV2");
  EXPECT_EQ(window->ui.deviceCallback_tableView->model(), two);
  // Emitted directly in place of a mouse click on the header of column 1, the one with the tick
  // boxes. All rows start ticked, so the click unticks them.
  emit window->ui.deviceCallback_tableView->horizontalHeader()->sectionClicked(1);
  EXPECT_FALSE(two->rows()[0]->ticked);
  EXPECT_TRUE(one->rows()[0]->ticked);
}

// The lifetime cases: each leaves a pool busy with a status request when the model, the table
// or the window it refers to goes away. They pass when the sanitizer stays quiet.
TEST_F(CallbackTest, AModuleChangeRightAfterABurst) {
  RegisterAll();
  stub->Run("burst 100 DEV1 KELV_OBJECT_COUNT 1");
  stub->Run("burst 100 - KELV_DEVICE_COUNT 4");
  // Waits until at least 20 of the 200 callbacks have run, so that the pools are already at work
  // when the module is replaced.
  RunUntil([&] { return stub->CallbacksRun() >= 20; });
  // A copy under another name gives a different path that still loads as a working module.
  std::string other = orva_test::TestDir() + "/Other.dll";
  std::filesystem::copy_file(ModulePath(), other);
  Choose(QString::fromStdString(other));
  EXPECT_EQ(window->registeredModel()->rowCount(), 0);
  // Delivers whatever was still queued for the objects that have just gone, while the sanitizer
  // can observe it.
  Drain();
}

TEST_F(CallbackTest, ASecondDeviceListRightAfterABurstUnregistersTheReplacedRows) {
  RegisterAll();
  stub->Run("burst 100 DEV1 KELV_OBJECT_COUNT 2");
  RunUntil([&] { return stub->CallbacksRun() >= 20; });
  stub->ClearLog();
  // click() does nothing on a disabled button, so the button is enabled by hand to force the
  // second listing.
  window->ui.BtnKelvGetDevicesInfo->setEnabled(true);
  window->ui.BtnKelvGetDevicesInfo->click();
  auto calls = stub->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Kelv_RegisterDeviceCallback(DEV1, set, 3, null) = 0"),
            calls.end());
  EXPECT_EQ(window->registeredModel()->rowCount(), 2);  // the generic entries stay
  stub->Run("event DEV1 KELV_OBJECT_COUNT 1");
  stub->WaitIdle();
  Drain();
  // The new table's rows have not been registered, so the event finds no callback and brings no
  // entry back.
  EXPECT_EQ(treeStatus(*window, "KELV_OBJECT_COUNT", "DEV1"), "<none>");
}

TEST_F(CallbackTest, AWindowDestroyedRightAfterABurst) {
  RegisterAll();
  stub->Run("burst 200 DEV1 KELV_PREVIEW preview finger 32 32");
  stub->Run("burst 200 DEV2 KELV_OBJECT_QUALITY 1 2 3");
  RunUntil([&] { return stub->CallbacksRun() >= 20; });
  window.reset();
  EXPECT_GE(stub->CallbacksRun(), 20);
  Drain();
}

TEST_F(CallbackTest, ThePictureStaysWhollyVisibleWhenTheWindowIsResized) {
  RegisterAll();
  window->show();
  // The view sits on nested tab pages. Both must be current, as a hidden page is not laid out and
  // its view would not follow the new window size.
  window->ui.tabWidget->setCurrentWidget(window->ui.Device);
  window->ui.tabWidget_2->setCurrentWidget(window->ui.Acquisition_2);
  stub->Run("event DEV1 KELV_PREVIEW preview finger 300 400");
  ASSERT_TRUE(RunUntil([&] { return window->currentPicture().size() == QSize(300, 400); }));
  // Different proportions make either the width or the height the limiting side, which is why the
  // fill check below accepts either one.
  for (QSize size : {QSize(1400, 1000), QSize(700, 800), QSize(1200, 600)}) {
    window->resize(size);
    Drain();
    QGraphicsView* view = window->ui.graphicsView;
    // Maps the picture's scene rectangle to viewport pixels. Rounding can move an edge by a pixel,
    // hence the margin of 1 in the next check.
    QRect shown = view->mapFromScene(window->pictureItem()->sceneBoundingRect()).boundingRect();
    EXPECT_TRUE(view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown)) << size.width();
    // Fitted: the picture fills the view along one side, keeping its aspect ratio.
    double ratio = double(shown.width()) / shown.height();
    // The picture is 300 by 400, so its ratio must stay at 300 / 400 = 0.75 whatever the window
    // size.
    EXPECT_NEAR(ratio, 0.75, 0.02);
    EXPECT_TRUE(shown.width() >= view->viewport()->width() - 3 ||
                shown.height() >= view->viewport()->height() - 3);
  }
}
