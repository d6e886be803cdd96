// The window against the module stand-in: start-up, binding, module change, the slots of the
// module, device, acquisition and property operations, and the power broadcasts.
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <filesystem>

#include "api_test_app/NativeMessage.h"
#include "window_fixture.h"

namespace {
// Reads the module path back through a QSettings of its own, not from the window, so a test sees
// what was stored. A missing key gives an empty string.
QString stored() {
  return QSettings(KelvraTestApp::settingsFilePath(), QSettings::IniFormat)
      .value("MODULE/KelvraModuleName")
      .toString();
}
}  // namespace

TEST_F(WindowTest, FirstStartWithoutSettings) {
  window.reset(new KelvraTestApp);
  EXPECT_EQ(window->ui.filePath->text(), "");
  // Without a module path the title ends in a blank. With one it becomes "KelvraTestApp - " plus
  // the file name, as the later tests expect.
  EXPECT_EQ(window->windowTitle(), "KelvraTestApp ");
  EXPECT_EQ(Status(), "");
  EXPECT_TRUE(window->ui.BtnKelvOpen->isEnabled());
  EXPECT_TRUE(window->ui.BtnRegisterGenericCallbacks->isEnabled());
  // These four depend on an open module, so they start disabled while Open is enabled.
  for (QPushButton* b : {window->ui.BtnKelvClose, window->ui.BtnKelvGetAPIProperties,
                         window->ui.BtnKelvGetDeviceCount, window->ui.BtnKelvGetDevicesInfo})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(window->ui.radioButtonVisExternPreviewFinal->isChecked());
  EXPECT_EQ(KelvraTestApp::settingsFilePath(), QDir::homePath() + "/.velmora/KelvraTestApp.ini");
}

TEST_F(WindowTest, AModuleThatLoadsIsRememberedAndLoadedAtTheNextStart) {
  stub.reset(new StubControl(ModulePath()));
  window.reset(new KelvraTestApp);
  QString path = QString::fromStdString(ModulePath());
  Choose(path);
  // Exactly one dialog may open per choice. Its start directory is empty because no path has been
  // stored yet.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Select Kelvra Dll");
  EXPECT_EQ(asked[0].dir, "");
  EXPECT_EQ(asked[0].filter, "Kelvra Dll (*.dll)");
  EXPECT_EQ(Status(), "Successfully loaded " + path);
  EXPECT_EQ(window->windowTitle(), "KelvraTestApp - KelvraModule.dll");
  EXPECT_EQ(stored(), path);

  // The new window is constructed before reset() destroys the old one, so the path must reach the
  // settings when the module loads. Writing it in the destructor would be too late for this start.
  window.reset(new KelvraTestApp);
  EXPECT_EQ(window->ui.filePath->text(), path);
  EXPECT_TRUE(window->module()->IsLoaded());
  EXPECT_EQ(Status(), "Successfully loaded " + path);
}

TEST_F(WindowTest, TheBindingRefusesWhatIsNotACompleteModule) {
  QString good = QString::fromStdString(ModulePath());
  const std::string cases[] = {orva_test::LibPath("KelvraModuleIncomplete.dll"),
                               orva_test::LibPath("KelvraNotALibrary.dll"),
                               orva_test::TestDir() + "/gone.dll"};
  for (const std::string& bad : cases) {
    // Each round begins with a module that does load, so the checks below show that a failed
    // choice drops the old module, not merely that nothing was loaded. From the second round on,
    // the good path is already in the settings.
    window.reset(new KelvraTestApp);
    Choose(good);
    ASSERT_TRUE(window->module()->IsLoaded());
    QString path = QString::fromStdString(bad);
    Choose(path);
    EXPECT_EQ(Status(), "No Kelvra module loaded") << bad;
    // The module object survives a failed load with its function pointers null, so callers can ask
    // IsLoaded() without testing the object first.
    ASSERT_NE(window->module(), nullptr);
    EXPECT_FALSE(window->module()->IsLoaded()) << bad;
    EXPECT_EQ(window->module()->Kelv_Open, nullptr);
    // The window shows the path that was chosen even though it failed, while the settings keep the
    // good one. The two differ on purpose until a module loads again.
    EXPECT_EQ(window->ui.filePath->text(), path);
    EXPECT_EQ(window->windowTitle(), "KelvraTestApp - " + QFileInfo(path).fileName());
    EXPECT_EQ(stored(), good) << "the settings keep the last module that loaded";
    // Every operation then says so and calls nothing.
    window->ui.BtnKelvOpen->click();
    EXPECT_EQ(Status(), "No Kelvra module loaded");
    // Without a module the click leaves the buttons alone. With a loaded module, Open is disabled
    // even when the call fails.
    EXPECT_TRUE(window->ui.BtnKelvOpen->isEnabled());
  }
}

TEST_F(WindowTest, AStoredModuleThatIsGoneIsShownButNotLoaded) {
  QString gone = QString::fromStdString(orva_test::TestDir() + "/old/module.dll");
  // The setting has to be written before the window exists, because the constructor reads it.
  KelvraTestApp::writeSetting("MODULE", "KelvraModuleName", gone);
  window.reset(new KelvraTestApp);
  EXPECT_EQ(window->ui.filePath->text(), gone);
  EXPECT_EQ(window->windowTitle(), "KelvraTestApp - module.dll");
  EXPECT_EQ(Status(), "No Kelvra module loaded");
}

TEST_F(WindowTest, CancellingTheFileDialogChangesNothing) {
  OpenWindow();
  window->ui.BtnFileSelect->click();  // no answer: cancelled
  EXPECT_TRUE(window->module()->IsLoaded());
  EXPECT_EQ(window->windowTitle(), "KelvraTestApp - KelvraModule.dll");
  // The last call is still the Open made by OpenWindow(), so cancelling has not closed the module.
  EXPECT_EQ(stub->LastCall(), "Kelv_Open() = 0");
}

TEST_F(WindowTest, AModuleChangeClosesTheOldModuleFirstAndResetsTheViews) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB"});
  stub->Run("property DEV1 NAME value");
  window->ui.tabWidget->setCurrentIndex(1);
  window->ui.BtnKelvGetProperties->click();
  // Opening the module disabled this button, and click() does nothing on a disabled button, so it
  // is enabled by hand before the callbacks are registered.
  window->ui.BtnRegisterGenericCallbacks->setEnabled(true);
  window->ui.BtnRegisterGenericCallbacks->click();
  window->ui.BtnRegisterDeviceCallbacks->click();
  window->ui.BtnKelvGetAPIProperties->click();
  window->ui.BtnKelvGetDeviceCount->click();
  // The 13 rows come from both register buttons together. These three asserts make sure that the
  // views hold something, as the zero counts after the change would otherwise prove nothing.
  ASSERT_EQ(window->registeredModel()->rowCount(), 13);
  ASSERT_EQ(window->devicesInfoModel()->rowCount(), 1);
  ASSERT_EQ(window->devicePropertiesModel()->rowCount(), 1);
  // Kept only to compare addresses. It must not be dereferenced after the module change, when the
  // window has replaced this model.
  RegisteredCallBackModel* before = window->registeredModel();

  // A copy under another name is a second module of its own.
  std::string second = orva_test::TestDir() + "/Second.dll";
  // copy_file() throws if the target exists, so the test directory must not already hold a
  // Second.dll.
  std::filesystem::copy_file(ModulePath(), second);
  stub->ClearLog();
  Choose(QString::fromStdString(second));
  EXPECT_EQ(stub->Calls(), std::vector<std::string>{"Kelv_Close() = 0"});
  EXPECT_EQ(Status(), "Successfully loaded " + QString::fromStdString(second));
  EXPECT_EQ(window->windowTitle(), "KelvraTestApp - Second.dll");
  EXPECT_NE(window->registeredModel(), before);
  EXPECT_EQ(window->registeredModel()->rowCount(), 0);
  // The model is replaced, not emptied, so the view has to be pointed at the new one as well.
  EXPECT_EQ(window->ui.registeredCallbacks_treeView->model(), window->registeredModel());
  EXPECT_EQ(window->devicesInfoModel()->rowCount(), 0);
  EXPECT_EQ(window->devicePropertiesModel()->rowCount(), 0);
  EXPECT_EQ(window->ui.comboDevices->count(), 0);
  EXPECT_EQ(window->ui.deviceCount->text(), "");
  EXPECT_EQ(window->ui.API_Props_Label->text(), "");
  // The generic table is reset in place: whatever rows it has must have lost both their status
  // text and their pool, so that nothing counts as registered with the new module.
  for (const auto& row : window->genericCallBackModel()->rows()) {
    EXPECT_EQ(row->status, "");
    EXPECT_EQ(row->pool, nullptr);
  }
  // The buttons stay as they were: Open was pressed on the old module.
  EXPECT_FALSE(window->ui.BtnKelvOpen->isEnabled());
  EXPECT_TRUE(window->ui.BtnKelvClose->isEnabled());
}

namespace {
// One row of the table below. The button is a pointer to member, so a row can name it without a
// window; the loop applies it to the ui of the window under test.
struct SlotCase {
  QPushButton* Ui_KelvraTestAppClass::*button;
  const char* call;    // the stand-in's log line
  const char* result;  // the status line
};
}  // namespace

TEST_F(WindowTest, EverySlotCallsItsFunctionWithTheWindowsArgumentsAndShowsTheResult) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB", "DEV2 M2 S2 USB"});
  stub->Run("property DEV1 FIRST one");
  stub->Run("acquisition off");
  using U = Ui_KelvraTestAppClass;
  // The rows run in order on one window and build on each other. Close comes first and Open
  // restores the state the rest need, the device is opened before it is queried, and it is closed
  // last. DEV1 is sent because it is the current entry of the device combo. Kelv_GetProperty gets
  // an empty name, as no property list has been fetched, so it returns -24, shown as the unsigned
  // 32-bit value 0xffffffe8.
  const SlotCase cases[] = {
      {&U::BtnKelvClose, "Kelv_Close() = 0", "OnBtnKelvCloseClicked : 0x00000000 : Success"},
      {&U::BtnKelvOpen, "Kelv_Open() = 0", "OnBtnKelvOpenClicked : 0x00000000 : Success"},
      {&U::BtnKelvGetAPIProperties, "Kelv_GetAPIProperties() = 0",
       "OnBtnKelvGetAPIPropertiesClicked : 0x00000000 : Success"},
      {&U::BtnKelvGetDeviceCount, "Kelv_GetDeviceCount() = 0",
       "OnBtnKelvGetDeviceCountClicked : 0x00000000 : Success"},
      {&U::BtnKelvGetDevicesInfo, "Kelv_GetDevicesInfo() = 0",
       "OnBtnKelvGetDevicesInfoClicked : 0x00000000 : Success"},
      {&U::BtnKelvOpenDevice, "Kelv_OpenDevice(DEV1, 0) = 0",
       "OnBtnKelvOpenDeviceClicked : 0x00000000 : Success"},
      {&U::BtnKelvIsDeviceOpened, "Kelv_IsDeviceOpened(DEV1) = 0",
       "OnBtnKelvIsDeviceOpenedClicked : 0x00000000 : Success"},
      {&U::BtnKelvIsDeviceReady, "Kelv_IsDeviceReady(DEV1) = 0",
       "OnBtnKelvIsDeviceReadyClicked : 0x00000000 : Success"},
      {&U::BtnKelvBeginAcquisition, "Kelv_BeginAcquisitionProcess(DEV1, 0, 0) = 0",
       "OnBtnKelvBeginAcquisitionClicked : 0x00000000 : Success"},
      {&U::BtnKelvIsDeviceAcquiring, "Kelv_IsDeviceAcquiring(DEV1) = 0",
       "OnBtnKelvIsDeviceAcquiringClicked : 0x00000000 : Success"},
      {&U::BtnKelvAdjustAcquisitionProcess,
       "Kelv_AdjustAcquisitionProcess(DEV1, PROCESS_ADJUST_TYPE_OPTIMIZE_CONTRAST, ) = 0",
       "OnBtnKelvAdjustAcquisitionProcessClicked : 0x00000000 : Success"},
      {&U::BtnKelvRequestAcquisitionOverride, "Kelv_RequestAcquisitionOverride(DEV1) = 0",
       "OnBtnKelvRequestAcquisitionOverrideClicked : 0x00000000 : Success"},
      {&U::BtnKelvCancelAcquisition, "Kelv_CancelAcquisition(DEV1) = 0",
       "OnBtnKelvCancelAcquisitionClicked : 0x00000000 : Success"},
      {&U::BtnKelvSetVisualizationWindow, "Kelv_SetVisualizationWindow(DEV1, set, Wnd, 0) = 0",
       "OnBtnKelvSetVisualizationWindowClicked : 0x00000000 : Success"},
      {&U::BtnKelvGetProperty, "Kelv_GetProperty(DEV1, ) = -24",
       "OnBtnKelvGetPropertyClicked : 0xffffffe8 : Invalid property name"},
      {&U::BtnKelvCloseDevice, "Kelv_CloseDevice(DEV1, 0) = 0",
       "OnBtnKelvCloseDeviceClicked : 0x00000000 : Success"},
  };
  for (const SlotCase& c : cases) {
    // Clearing the log before each click lets the comparison below demand exactly one call, so a
    // slot that makes an extra call fails too.
    stub->ClearLog();
    (window->ui.*c.button)->click();
    EXPECT_EQ(stub->Calls(), std::vector<std::string>{c.call});
    EXPECT_EQ(Status().toStdString(), c.result);
  }
  // Checked once after the loop, so the counts cover all slots: each text the module handed out
  // must have been given back, and no free may have been a bad one.
  EXPECT_EQ(stub->OutstandingTexts(), 0);
  EXPECT_EQ(stub->BadFrees(), 0);
}

TEST_F(WindowTest, ResultsChangeTheWidgetsOnlyOnSuccess) {
  OpenWindow();
  ListDevices({"DEV1 M1 S1 USB"});
  Ui_KelvraTestAppClass& u = window->ui;
  u.BtnKelvOpenDevice->click();
  u.BtnKelvIsDeviceOpened->click();
  u.BtnKelvIsDeviceReady->click();
  EXPECT_TRUE(u.IsDeviceOpened_checkBox->isChecked());
  EXPECT_TRUE(u.IsDeviceReady_checkBox->isChecked());
  u.BtnKelvGetDeviceCount->click();
  EXPECT_EQ(u.deviceCount->text(), "1");
  u.BtnKelvGetAPIProperties->click();
  EXPECT_EQ(u.API_Props_Label->text(),
            "<b>Api: </b>3.2<b> File: </b>KelvraModule.dll<b> Product: </b>Kelvra module stand-in");
  // The label is already filled when click() returns, but the XML view is read only after Drain().
  Drain();
  EXPECT_TRUE(u.textBrowserXML->toPlainText().contains("<Product>Kelvra module stand-in</Product>"));

  // From here these five functions fail with -118, shown as 0xffffff8a. The successful calls above
  // have left values in the widgets, which the failures must not overwrite.
  for (const char* fn : {"Kelv_IsDeviceOpened", "Kelv_IsDeviceReady", "Kelv_GetDeviceCount",
                         "Kelv_GetAPIProperties", "Kelv_IsDeviceAcquiring"})
    stub->Run(std::string("result ") + fn + " -118");
  // Kelv_CloseDevice is not among the failing functions, so the device really closes. The boxes
  // then disagree with the device's state, and a slot that used its answer despite the failure
  // would be noticed.
  u.BtnKelvCloseDevice->click();
  // Nothing has been acquired in this test, so the box is checked by hand to give the failing
  // query something it could wrongly clear.
  u.IsDeviceAcquiring_checkBox->setChecked(true);
  u.BtnKelvIsDeviceOpened->click();
  EXPECT_EQ(Status(), "OnBtnKelvIsDeviceOpenedClicked : 0xffffff8a : Device busy");
  u.BtnKelvIsDeviceReady->click();
  u.BtnKelvIsDeviceAcquiring->click();
  u.BtnKelvGetDeviceCount->click();
  u.BtnKelvGetAPIProperties->click();
  EXPECT_TRUE(u.IsDeviceOpened_checkBox->isChecked());
  EXPECT_TRUE(u.IsDeviceReady_checkBox->isChecked());
  EXPECT_TRUE(u.IsDeviceAcquiring_checkBox->isChecked());
  EXPECT_EQ(u.deviceCount->text(), "1");
  EXPECT_FALSE(u.API_Props_Label->text().isEmpty());
  EXPECT_EQ(stub->OutstandingTexts(), 0);  // nothing handed out on a failure, all the rest freed
  EXPECT_EQ(stub->BadFrees(), 0);
}

TEST_F(WindowTest, OpenAndCloseSetTheButtonsWhateverTheResult) {
  OpenWindow(false);
  // The failure is set up before the click. -121 appears in the status as 0xffffff87.
  stub->Run("result Kelv_Open -121");
  window->ui.BtnKelvOpen->click();
  EXPECT_EQ(Status(), "OnBtnKelvOpenClicked : 0xffffff87 : Not initialized");
  // The buttons follow the click and not the result: a failed Open still disables Open and enables
  // Close, and the failed Close below switches them back. The user can therefore always get from
  // one state to the other.
  EXPECT_FALSE(window->ui.BtnKelvOpen->isEnabled());
  EXPECT_FALSE(window->ui.BtnRegisterGenericCallbacks->isEnabled());
  EXPECT_TRUE(window->ui.BtnKelvClose->isEnabled());
  EXPECT_TRUE(window->ui.BtnKelvGetDevicesInfo->isEnabled());
  stub->Run("result Kelv_Close -1");
  window->ui.BtnKelvClose->click();
  EXPECT_EQ(Status(), "OnBtnKelvCloseClicked : 0xffffffff : Failure");
  EXPECT_TRUE(window->ui.BtnKelvOpen->isEnabled());
  EXPECT_FALSE(window->ui.BtnKelvGetDeviceCount->isEnabled());
}

TEST_F(WindowTest, TheDeviceListFillsTheTableTheComboAndOneCallbackTablePerDevice) {
  OpenWindow();
  stub->Run(
      "devicesxml <Kelvra><DeviceIdentifierList><D><DeviceId>DEV\\n1</DeviceId><SerNum>A\\r\\nB</SerNum></D>"
      "<D><DeviceId>DEV2</DeviceId></D></DeviceIdentifierList></Kelvra>");
  window->ui.BtnKelvGetDevicesInfo->click();
  ASSERT_EQ(window->ui.comboDevices->count(), 2);
  EXPECT_EQ(window->ui.comboDevices->itemText(0), "DEV1");  // the break is gone
  // Column 2 holds the serial number. Both characters of its \r\n are removed, so "A\r\nB" becomes
  // "AB".
  EXPECT_EQ(window->devicesInfoModel()->data(window->devicesInfoModel()->index(0, 2)).toString(), "AB");
  CallBackModel* first = window->deviceCallBackModel("DEV1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->rowCount(), 11);
  // The callback view shows the table of the device that is current in the combo, here the first.
  EXPECT_EQ(window->ui.deviceCallback_tableView->model(), first);
  stub->ClearLog();
  window->ui.BtnKelvOpenDevice->click();
  EXPECT_EQ(stub->LastCall(), "Kelv_OpenDevice(DEV1, 0) = -123");

  // A second list gives every device a fresh table.
  window->ui.BtnKelvGetDevicesInfo->click();
  // The second list replaces the first: two entries, not four.
  EXPECT_EQ(window->ui.comboDevices->count(), 2);
  EXPECT_NE(window->deviceCallBackModel("DEV1"), nullptr);
  // The view must move to the table now held for DEV1, as the earlier one no longer belongs to a
  // listed device.
  EXPECT_EQ(window->ui.deviceCallback_tableView->model(), window->deviceCallBackModel("DEV1"));
  EXPECT_EQ(stub->OutstandingTexts(), 0);
}

TEST_F(WindowTest, AnEmptyDeviceListPassesAnEmptyIdentifier) {
  OpenWindow();
  window->ui.BtnKelvGetDevicesInfo->click();
  EXPECT_EQ(window->ui.comboDevices->count(), 0);
  stub->ClearLog();
  window->ui.BtnKelvBeginAcquisition->click();
  // An empty combo does not stop the call. The identifier goes out as an empty string, hence the
  // bare comma, and the module is left to refuse it; -123 is shown as 0xffffff85.
  EXPECT_EQ(stub->LastCall(), "Kelv_BeginAcquisitionProcess(, 0, 0) = -123");
  EXPECT_EQ(Status(), "OnBtnKelvBeginAcquisitionClicked : 0xffffff85 : No matching device");
  window->ui.BtnKelvGetProperties->click();
  EXPECT_EQ(stub->LastCall(), "Kelv_GetProperties() = -123");
}

TEST_F(WindowTest, TheAcquisitionSendsTheChosenCodesPositionFirst) {
  OpenWindow();
  ListDevices({"DEV1 M S USB"});
  stub->Run("acquisition off");
  // A combo index is not the code itself: position 12 sends 13 and position 27 sends 501. Indexes
  // 47 and 26 are the last entries of the two lists. The final row is the one whose codes differ,
  // so it alone proves the order: swapped arguments would be logged as 1, 13.
  const struct {
    int position, impression;
    const char* call;
  } cases[] = {
      {1, 0, "Kelv_BeginAcquisitionProcess(DEV1, 0, 0) = 0"},  // the first two entries share code 0
      {47, 26, "Kelv_BeginAcquisitionProcess(DEV1, 10000, 10000) = 0"},
      {27, 7, "Kelv_BeginAcquisitionProcess(DEV1, 501, 501) = 0"},
      {12, 2, "Kelv_BeginAcquisitionProcess(DEV1, 13, 1) = 0"},
  };
  for (const auto& c : cases) {
    window->ui.positionType_combo->setCurrentIndex(c.position);
    window->ui.impressionType_combo->setCurrentIndex(c.impression);
    stub->ClearLog();
    window->ui.BtnKelvBeginAcquisition->click();
    EXPECT_EQ(stub->LastCall(), c.call);
  }
  EXPECT_EQ(window->ui.positionType_combo->count(), 48);
  EXPECT_EQ(window->ui.impressionType_combo->count(), 27);
}

TEST_F(WindowTest, PropertiesAreListedReadAndWritten) {
  OpenWindow();
  ListDevices({"DEV1 M S USB"});
  stub->Run("property DEV1 FIRST line1\\nline2");
  stub->Run("property DEV1 FLAG false");
  stub->Run(
      "propertiesxml DEV1 <Kelvra><DeviceProperties><FIRST>line1\\nline2</FIRST><FLAG>false</FLAG><EMPTY/>"
      "</DeviceProperties></Kelvra>");
  Ui_KelvraTestAppClass& u = window->ui;
  stub->ClearLog();
  u.BtnKelvGetProperties->click();
  EXPECT_EQ(Status(), "OnBtnKelvGetPropertiesClicked : 0x00000000 : Success");
  ASSERT_EQ(u.comboDeviceProperties->count(), 3);
  EXPECT_EQ(u.comboDeviceProperties->currentText(), "FIRST");
  // The edit field and the table have different sources. The field shows the value from
  // Kelv_GetProperty with its line break, while the table cell comes from the XML list and has the
  // break removed.
  EXPECT_EQ(u.lineEditDeviceProperty->text(), "line1\nline2");  // what the module returns
  DevicePropertiesDomModel* m = window->devicePropertiesModel();
  EXPECT_EQ(m->data(m->index(0, 1)).toString(), "line1line2");
  // The refill fetched the first property's value once.
  EXPECT_EQ(stub->Calls(),
            (std::vector<std::string>{"Kelv_GetProperties(DEV1) = 0", "Kelv_GetProperty(DEV1, FIRST) = 0"}));

  // Activating the row of another property fetches it twice, the current one once.
  stub->ClearLog();
  // Activating row 1 while row 0 is current also changes the combo, so the value is fetched once
  // for that change and once for the activation. When the row is already current the combo does
  // not change and one fetch remains. Either column works.
  u.deviceProperties_tableView->activated(m->index(1, 0));
  EXPECT_EQ(stub->Calls().size(), 2u);
  stub->ClearLog();
  u.deviceProperties_tableView->activated(m->index(1, 1));
  EXPECT_EQ(stub->Calls().size(), 1u);

  // Only the whole word true or false, in whatever case, is sent in capitals. A leading blank is
  // enough to prevent the match, so " true" goes out as typed, like any other text.
  const struct {
    const char* typed;
    const char* sent;
  } values[] = {{"true", "TRUE"}, {"fAlSe", "FALSE"}, {" true", " true"}, {"yes", "yes"}};
  for (const auto& v : values) {
    u.lineEditDeviceProperty->setText(v.typed);
    stub->ClearLog();
    u.BtnKelvSetProperty->click();
    // FLAG is still the current property from the activation above. After a success the table cell
    // takes the text that was sent, not the text that was typed.
    EXPECT_EQ(stub->LastCall(), std::string("Kelv_SetProperty(DEV1, FLAG, ") + v.sent + ") = 0");
    EXPECT_EQ(m->data(m->index(1, 1)).toString(), v.sent);
  }
  u.comboDeviceProperties->setCurrentIndex(2);
  u.lineEditDeviceProperty->setText("x");
  u.BtnKelvSetProperty->click();  // the stand-in knows no EMPTY: the table keeps its cell
  EXPECT_EQ(Status(), "OnBtnKelvSetPropertyClicked : 0xffffffe8 : Invalid property name");
  EXPECT_EQ(m->data(m->index(2, 1)).toString(), "");
  // The cells are read-only, so a value can change only through the edit field and the set button.
  EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(stub->OutstandingTexts(), 0);
}

TEST_F(WindowTest, APropertyListThatDoesNotParseGivesAnEmptyTable) {
  OpenWindow();
  ListDevices({"DEV1 M S USB"});
  // Kelvra is never closed, so the text is not well-formed XML.
  stub->Run("propertiesxml DEV1 <Kelvra><Other/>");
  window->ui.BtnKelvGetProperties->click();
  EXPECT_EQ(window->devicePropertiesModel()->rowCount(), 0);
  EXPECT_EQ(window->ui.comboDeviceProperties->count(), 0);
  // The status reports what the module function returned. The parse error shows only in the empty
  // table and combo.
  EXPECT_EQ(Status(), "OnBtnKelvGetPropertiesClicked : 0x00000000 : Success");
}

TEST_F(WindowTest, SetPropertiesSendsTheFileAsItsText) {
  OpenWindow();
  ListDevices({"DEV1 M S USB"});
  // With no answer prepared the dialog counts as cancelled, and the status says so instead of
  // showing a result code.
  window->ui.BtnKelvSetProperties->click();
  EXPECT_EQ(Status(), "OnBtnKelvSetPropertiesClicked - Cancelled");
  EXPECT_EQ(asked.back().caption, "Open file");
  EXPECT_EQ(asked.back().filter, "Properties file (*.xml)");
  answers = {QString::fromStdString(orva_test::TestDir() + "/none.xml")};
  window->ui.BtnKelvSetProperties->click();
  // The text in the parentheses is the reason for the failure and can differ between systems, so
  // only the frame around it is compared.
  EXPECT_TRUE(Status().startsWith("OnBtnKelvSetPropertiesClicked - Open file failed ("));
  EXPECT_TRUE(Status().endsWith(")"));

  // The file is decoded and sent as UTF-8, with \r\n reduced to \n. The second entry needs its
  // explicit length of 10, two bytes of mark and four characters of two bytes each: without it
  // QByteArray would stop at the first zero byte, after three.
  const struct {
    QByteArray bytes;
    const char* sent;
  } files[] = {
      {"<P>\xc3\xa9t\xc3\xa9</P>\r\n", "<P>\xc3\xa9t\xc3\xa9</P>\n"},  // UTF-8 without a mark
      {QByteArray("\xff\xfe<\0P\0/\0>\0", 10), "<P/>"},                // UTF-16LE with its mark
  };
  for (const auto& f : files) {
    QString path = QString::fromStdString(orva_test::TestDir() + "/props.xml");
    QFile out(path);
    // Both rounds use the same path. Truncating removes the first content, which is longer (14
    // bytes against 10) and would otherwise leave a tail.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(f.bytes);
    // Closing flushes the buffered bytes, so the slot reads a complete file.
    out.close();
    answers = {path};
    stub->ClearLog();
    window->ui.BtnKelvSetProperties->click();
    EXPECT_EQ(stub->LastCall(), std::string("Kelv_SetProperties(DEV1, ") + f.sent + ") = 0");
    EXPECT_EQ(Status(), "OnBtnKelvSetPropertiesClicked : 0x00000000 : Success");
  }
}

// Makes nativeEvent() publicly callable, so a test can deliver a power message directly without
// the system sending one.
class PowerWindow : public KelvraTestApp {
 public:
  using KelvraTestApp::nativeEvent;
};

namespace {
// Delivers one message straight to the window and returns whether it claimed to have handled it.
// The result starts at an arbitrary 12345 and must keep that value, as the window may react to a
// message but must not answer it.
bool sendPower(PowerWindow& w, const char* type, uint32_t message, uintptr_t wParam) {
  NativeWindowMessage msg;
  msg.message = message;
  msg.wParam = wParam;
  long result = 12345;
  bool handled = w.nativeEvent(QByteArray(type), &msg, &result);
  EXPECT_EQ(result, 12345);
  return handled;
}
}  // namespace

TEST_F(WindowTest, AnAutomaticResumeClosesTheModuleAndShowsTheFirstTab) {
  stub.reset(new StubControl(ModulePath()));
  // The fixture's pointer has the base type, which does not offer nativeEvent(), so the derived
  // pointer is kept beside it. The fixture owns the window.
  auto* w = new PowerWindow;
  window.reset(w);
  Choose(QString::fromStdString(ModulePath()));
  w->ui.BtnKelvOpen->click();
  w->ui.tabWidget->setCurrentIndex(2);
  stub->ClearLog();
  EXPECT_FALSE(sendPower(*w, "windows_generic_MSG", kWmPowerBroadcast, platform::kPowerSuspend));
  EXPECT_TRUE(stub->Calls().empty());
  // Other broadcasts, the resume after user activity among them, and other event types: nothing.
  EXPECT_FALSE(sendPower(*w, "windows_generic_MSG", kWmPowerBroadcast, platform::kPowerResumeSuspend));
  // One letter short of the real type: the whole event type has to match, not just its beginning.
  EXPECT_FALSE(sendPower(*w, "windows_generic_MS", kWmPowerBroadcast, platform::kPowerResumeAutomatic));
  EXPECT_FALSE(sendPower(*w, "xcb_generic_event_t", kWmPowerBroadcast, platform::kPowerResumeAutomatic));
  // The parameter is the right one but the message is not, so both have to be checked.
  EXPECT_FALSE(sendPower(*w, "windows_generic_MSG", 0x219, platform::kPowerResumeAutomatic));
  EXPECT_TRUE(stub->Calls().empty());
  EXPECT_EQ(w->ui.tabWidget->currentIndex(), 2);

  // The window acts on this message and still returns false, so the event carries on through
  // normal handling.
  EXPECT_FALSE(sendPower(*w, "windows_generic_MSG", kWmPowerBroadcast, platform::kPowerResumeAutomatic));
  EXPECT_EQ(stub->Calls(), std::vector<std::string>{"Kelv_Close() = 0"});
  EXPECT_EQ(w->ui.tabWidget->currentWidget(), w->ui.Generic);
  EXPECT_EQ(Status(), "OnBtnKelvCloseClicked : 0x00000000 : Success");
  EXPECT_TRUE(w->ui.BtnKelvOpen->isEnabled());
  // The resume closes the module but does not unload it, so Open can be pressed again without
  // choosing a file.
  EXPECT_TRUE(w->module()->IsLoaded());
}

TEST_F(WindowTest, AResumeWithoutAModuleStillShowsTheFirstTab) {
  auto* w = new PowerWindow;
  window.reset(w);
  w->ui.tabWidget->setCurrentIndex(3);
  sendPower(*w, "windows_generic_MSG", kWmPowerBroadcast, platform::kPowerResumeAutomatic);
  // The resume goes through the same close operation as the button, which reports the absent
  // module here. The switch to the first tab does not depend on its outcome.
  EXPECT_EQ(Status(), "No Kelvra module loaded");
  EXPECT_EQ(w->ui.tabWidget->currentIndex(), 0);
}
