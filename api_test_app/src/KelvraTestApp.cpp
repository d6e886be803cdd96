// Construction, destruction, settings and the binding of the module.
#include "api_test_app/KelvraTestApp.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtWidgets/QHeaderView>

#include "api_test_app/CodeLists.h"
#include "api_test_app/Dialogs.h"
#include "api_test_app/FingerImage.h"
#include "api_test_app/ResultText.h"
#include "api_test_app/ThreadPool.h"
#include "platform/device_notify.h"

namespace {
const QString kModuleSection = QStringLiteral("MODULE");
const QString kModuleKey = QStringLiteral("KelvraModuleName");
const QString kNoModule = QStringLiteral("No Kelvra module loaded");
}  // namespace

KelvraTestApp::KelvraTestApp(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), colorTable_(MakeGreyColorTable()) {
  ui.setupUi(this);
  // Gives the view a native window handle of its own instead of sharing that of the top-level
  // window.
  ui.graphicsView->setAttribute(Qt::WA_NativeWindow);

  genericModel_.reset(new CallBackModel);
  devicesModel_.reset(new DevicesInfoDomModel);
  propertiesModel_.reset(new DevicePropertiesDomModel);
  registeredModelOwner_.reset(new RegisteredCallBackModel);
  // A second, non-owning pointer to the same object; the two must be changed together, as
  // clearModuleViews does.
  registeredModel_ = registeredModelOwner_.get();

  // Has to follow the creation of genericModel_, which receives the header clicks connected in
  // there.
  connectSignals();
  connect(registeredModel(), &RegisteredCallBackModel::updateList, this, &KelvraTestApp::OnUpdateList);

  // The remembered path goes into the field even if loading fails, so the title still names the
  // module. In that case checkModuleLoaded() has already put its own message in the status bar.
  QString stored = readSetting(kModuleSection, kModuleKey);
  if (!stored.isEmpty()) {
    ui.filePath->setText(stored);
    loadModule(ui.filePath->text());
    if (checkModuleLoaded()) statusBar()->showMessage(QStringLiteral("Successfully loaded ") + stored, 0);
  }

  FillBeeperPatterns();
  fillImpressionTypes();
  fillPositionTypes();
  fillGenericCallBackTable();

  for (QTableView* v : {ui.devicesInfo_tableView, ui.genericCallback_tableView, ui.deviceCallback_tableView,
                        ui.deviceProperties_tableView})
    v->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  ui.registeredCallbacks_treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  ui.devicesInfo_tableView->setModel(devicesModel_.get());
  ui.genericCallback_tableView->setModel(genericModel_.get());
  ui.deviceProperties_tableView->setModel(propertiesModel_.get());
  ui.registeredCallbacks_treeView->setModel(registeredModel());

  updateWindowTitle();

  ui.BtnKelvOpen->setEnabled(true);
  ui.BtnKelvClose->setEnabled(false);
  ui.BtnKelvGetAPIProperties->setEnabled(false);
  ui.BtnKelvGetDeviceCount->setEnabled(false);
  ui.BtnKelvGetDevicesInfo->setEnabled(false);
  ui.BtnRegisterGenericCallbacks->setEnabled(true);

  ui.radioButtonVisExternPreviewFinal->setChecked(true);
  // setChecked() does not emit clicked(), the signal this slot is connected to, so the initial
  // mode has to be applied by a direct call.
  OnRadioBtnVisualization();
  // Without any module chosen yet the first start shows no message; a remembered module that
  // failed to load keeps the one the visualization step gave.
  if (!module_) statusBar()->clearMessage();
  subscribePowerBroadcasts();
}

// The power notification goes first, then the module, so no callback runs any more; then every
// pool, since a waiting status request refers to the registered-callbacks model; then the models.
KelvraTestApp::~KelvraTestApp() {
  power_.reset();
  ui.devicesInfo_tableView->setModel(nullptr);
  devicesModel_.reset();
  closeAndUnloadModule();
  releasePools(genericModel_.get());
  for (auto& d : deviceModels_) releasePools(d.second.get());
  // The views let go of their models before the models are destroyed below.
  ui.deviceCallback_tableView->setModel(nullptr);
  ui.genericCallback_tableView->setModel(nullptr);
  ui.deviceProperties_tableView->setModel(nullptr);
  ui.registeredCallbacks_treeView->setModel(nullptr);
  deviceModels_.clear();
  genericModel_.reset();
  propertiesModel_.reset();
  // Cleared before the owner is reset, so the plain pointer does not dangle while the model is
  // being destroyed.
  registeredModel_ = nullptr;
  registeredModelOwner_.reset();
}

QString KelvraTestApp::settingsFilePath() {
  return QDir::homePath() + QStringLiteral("/.velmora/KelvraTestApp.ini");
}

QString KelvraTestApp::readSetting(const QString& section, const QString& key) {
  QSettings s(settingsFilePath(), QSettings::IniFormat);
  // The slash separates the ini section from the key. A missing file or key gives an empty string,
  // which the constructor takes as no remembered module.
  return s.value(section + QLatin1Char('/') + key).toString();
}

void KelvraTestApp::writeSetting(const QString& section, const QString& key, const QString& value) {
  // QSettings writes pending changes in its destructor, so the value goes to the file as this
  // function returns.
  QSettings s(settingsFilePath(), QSettings::IniFormat);
  s.setValue(section + QLatin1Char('/') + key, value);
}

QString KelvraTestApp::reportResult(const QString& name, int32_t code) {
  return FormatResultLine(name, code);
}

void KelvraTestApp::showResult(const char* name, int32_t code) {
  statusBar()->showMessage(reportResult(QString::fromLatin1(name), code), 0);
}

bool KelvraTestApp::checkModuleLoaded() {
  // Both tests are needed, since loadModule() leaves module_ set even when loading fails. On false
  // the message has already been shown, so callers only have to stop.
  if (module_ && module_->IsLoaded()) return true;
  statusBar()->showMessage(kNoModule, 0);
  return false;
}

void KelvraTestApp::freeText(char16_t* text) {
  // Text obtained from the module goes back through the module's own function, because its
  // allocator may differ from the application's.
  if (text) call(&DynLoadDLL_Kelvra::Kelv_Free, text);
}

void KelvraTestApp::updateWindowTitle() {
  QString title = QStringLiteral("KelvraTestApp ");
  // Only the file name is shown: with "C:/bin/kelv.dll" in the field the title is "KelvraTestApp -
  // kelv.dll".
  if (!ui.filePath->text().isEmpty())
    title += QStringLiteral("- ") + QFileInfo(ui.filePath->text()).fileName();
  setWindowTitle(title);
}

void KelvraTestApp::loadModule(const QString& path) {
  // Both string types hold UTF-16 units, so the length carries over unchanged, surrogate pairs
  // included.
  std::u16string p(reinterpret_cast<const char16_t*>(path.utf16()), static_cast<size_t>(path.size()));
  // Replacing the loader does not call Kelv_Close. When a module is in use, closeAndUnloadModule()
  // has to run first, as it does in the file selection slot.
  module_.reset(new DynLoadDLL_Kelvra(p));
  module_->Load();
}

void KelvraTestApp::closeAndUnloadModule() {
  if (!module_) return;
  // Kelv_Close lives in the library, so it must be called before Unload(). With no module the
  // function has already returned, which makes a repeated call harmless.
  if (module_->IsLoaded()) call(&DynLoadDLL_Kelvra::Kelv_Close);
  module_->Unload();
  module_.reset();
}

void KelvraTestApp::OnBtnFileSelectClicked() {
  QString path = Dialogs().openFile(this, QStringLiteral("Select Kelvra Dll"), QString(),
                                    QStringLiteral("Kelvra Dll (*.dll)"));
  // Cancelling the dialog gives an empty path and leaves the module, the field and the views as
  // they were.
  if (path.isEmpty()) return;
  ui.filePath->setText(path);
  // The old module is closed and unloaded before clearModuleViews() deletes the pools, the same
  // order as in the destructor.
  closeAndUnloadModule();
  if (!ui.filePath->text().isEmpty()) {
    loadModule(ui.filePath->text());
    if (checkModuleLoaded()) {
      statusBar()->showMessage(QStringLiteral("Successfully loaded ") + path, 0);
      // Only a path that loaded is stored, so a failed choice does not replace the remembered one.
      writeSetting(kModuleSection, kModuleKey, path);
    }
  }
  // Runs whether or not the new module loaded, since what the views show came from the previous
  // one.
  clearModuleViews();
  updateWindowTitle();
}

void KelvraTestApp::releasePools(CallBackModel* table) {
  if (!table) return;
  for (const auto& row : table->rows()) {
    ThreadPoolLibrary::ThreadPool* pool;
    {
      std::lock_guard<std::recursive_mutex> lock(registeredModel()->treeLock());
      pool = row->pool;
      // Emptying the field under the lock means a later pass, such as the destructor's after
      // clearModuleViews(), finds null, and deleting null does nothing.
      row->pool = nullptr;
    }
    delete pool;  // waits for its worker, outside the lock the worker may need
  }
}

void KelvraTestApp::clearModuleViews() {
  genericModel_->resetStatus();
  // Must come before the combo box is cleared further down, because its current text is the key to
  // the device's table. No selection finds no table and is skipped.
  if (CallBackModel* shown = deviceCallBackModel(ui.comboDevices->currentText())) shown->resetStatus();
  devicesModel_->clear();
  propertiesModel_->clear();

  // Pools go before the registered-callbacks model is replaced, because requests still waiting in
  // them point to the old model.
  releasePools(genericModel_.get());
  for (auto& d : deviceModels_) releasePools(d.second.get());
  auto* fresh = new RegisteredCallBackModel;
  connect(fresh, &RegisteredCallBackModel::updateList, this, &KelvraTestApp::OnUpdateList);
  // The view and the plain pointer move to the new model first; resetting the owner then deletes
  // the old one, and its signal connection goes with it.
  ui.registeredCallbacks_treeView->setModel(fresh);
  registeredModel_ = fresh;
  registeredModelOwner_.reset(fresh);

  ui.comboDevices->clear();
  ui.deviceCount->clear();
  ui.API_Props_Label->clear();
  ui.registeredCallbacks_treeView->reset();
  ui.comboBoxLEDAvailable->clear();
  ui.listWidgetLED->clear();
}

CallBackModel* KelvraTestApp::deviceCallBackModel(const QString& id) const {
  std::u16string key(reinterpret_cast<const char16_t*>(id.utf16()), static_cast<size_t>(id.size()));
  // find() is used so that an unknown id gives null and does not add an empty entry to the map.
  auto it = deviceModels_.find(key);
  return it == deviceModels_.end() ? nullptr : it->second.get();
}

void KelvraTestApp::OnUpdateList() {
  // Expanding comes first because the column is measured from expanded items, and children of
  // collapsed ones would not count.
  ui.registeredCallbacks_treeView->expandAll();
  ui.registeredCallbacks_treeView->resizeColumnToContents(0);
}

// Connections made with SIGNAL and SLOT strings are matched at run time. A misspelt or renamed
// slot still compiles and only logs a warning, so renaming one means changing its string here too.
void KelvraTestApp::connectSignals() {
  const Ui_KelvraTestAppClass& u = ui;
  connect(u.BtnFileSelect, SIGNAL(clicked()), this, SLOT(OnBtnFileSelectClicked()));
  connect(u.BtnKelvOpen, SIGNAL(clicked()), this, SLOT(OnBtnKelvOpenClicked()));
  connect(u.BtnKelvClose, SIGNAL(clicked()), this, SLOT(OnBtnKelvCloseClicked()));
  connect(u.BtnKelvGetAPIProperties, SIGNAL(clicked()), this, SLOT(OnBtnKelvGetAPIPropertiesClicked()));
  connect(u.BtnKelvGetDeviceCount, SIGNAL(clicked()), this, SLOT(OnBtnKelvGetDeviceCountClicked()));
  connect(u.BtnKelvGetDevicesInfo, SIGNAL(clicked()), this, SLOT(OnBtnKelvGetDevicesInfoClicked()));
  connect(u.BtnRegisterGenericCallbacks, SIGNAL(clicked()), this,
          SLOT(OnBtnRegisterGenericCallbacksClicked()));
  connect(u.BtnUnRegisterGenericCallbacks, SIGNAL(clicked()), this,
          SLOT(OnBtnUnRegisterGenericCallbacksClicked()));
  connect(u.BtnKelvOpenDevice, SIGNAL(clicked()), this, SLOT(OnBtnKelvOpenDeviceClicked()));
  connect(u.BtnKelvCloseDevice, SIGNAL(clicked()), this, SLOT(OnBtnKelvCloseDeviceClicked()));
  connect(u.BtnRegisterDeviceCallbacks, SIGNAL(clicked()), this, SLOT(OnBtnRegisterDeviceCallbacksClicked()));
  connect(u.BtnUnRegisterDeviceCallbacks, SIGNAL(clicked()), this,
          SLOT(OnBtnUnRegisterDeviceCallbacksClicked()));
  connect(u.BtnKelvIsDeviceOpened, SIGNAL(clicked()), this, SLOT(OnBtnKelvIsDeviceOpenedClicked()));
  connect(u.BtnKelvIsDeviceReady, SIGNAL(clicked()), this, SLOT(OnBtnKelvIsDeviceReadyClicked()));
  connect(u.BtnKelvGetProperties, SIGNAL(clicked()), this, SLOT(OnBtnKelvGetPropertiesClicked()));
  connect(u.BtnKelvSetProperties, SIGNAL(clicked()), this, SLOT(OnBtnKelvSetPropertiesClicked()));
  connect(u.BtnKelvGetProperty, SIGNAL(clicked()), this, SLOT(OnBtnKelvGetPropertyClicked()));
  connect(u.BtnKelvSetProperty, SIGNAL(clicked()), this, SLOT(OnBtnKelvSetPropertyClicked()));
  connect(u.BtnKelvBeginAcquisition, SIGNAL(clicked()), this, SLOT(OnBtnKelvBeginAcquisitionClicked()));
  connect(u.BtnKelvCancelAcquisition, SIGNAL(clicked()), this, SLOT(OnBtnKelvCancelAcquisitionClicked()));
  connect(u.BtnKelvSetVisualizationWindow, SIGNAL(clicked()), this,
          SLOT(OnBtnKelvSetVisualizationWindowClicked()));
  connect(u.BtnKelvIsDeviceAcquiring, SIGNAL(clicked()), this, SLOT(OnBtnKelvIsDeviceAcquiringClicked()));
  connect(u.BtnKelvAdjustAcquisitionProcess, SIGNAL(clicked()), this,
          SLOT(OnBtnKelvAdjustAcquisitionProcessClicked()));
  connect(u.BtnKelvRequestAcquisitionOverride, SIGNAL(clicked()), this,
          SLOT(OnBtnKelvRequestAcquisitionOverrideClicked()));
  connect(u.BtnLoadAndSetOutputData, SIGNAL(clicked()), this, SLOT(OnBtnLoadAndSetOutputData()));
  connect(u.BtnBeep, SIGNAL(clicked()), this, SLOT(OnBtnBeep()));
  connect(u.BtnLEDGetAvailable, SIGNAL(clicked()), this, SLOT(OnBtnLEDGetAvailable()));
  connect(u.BtnLEDAdd, SIGNAL(clicked()), this, SLOT(OnBtnLEDAdd()));
  connect(u.BtnLEDLoad, SIGNAL(clicked()), this, SLOT(OnBtnLEDLoad()));
  connect(u.BtnLEDSave, SIGNAL(clicked()), this, SLOT(OnBtnLEDSave()));
  connect(u.BtnLEDRemove, SIGNAL(clicked()), this, SLOT(OnBtnLEDRemove()));
  connect(u.BtnLEDSet, SIGNAL(clicked()), this, SLOT(OnBtnLEDSet()));
  connect(u.BtnTouchDisplayLoad, SIGNAL(clicked()), this, SLOT(OnBtnTouchDisplayLoad()));
  connect(u.BtnTouchDisplaySave, SIGNAL(clicked()), this, SLOT(OnBtnTouchDisplaySave()));
  connect(u.BtnTouchDisplaySet, SIGNAL(clicked()), this, SLOT(OnBtnTouchDisplaySet()));
  // activated() is sent only when the user picks an entry, so filling or clearing the box in code
  // does not run this slot.
  connect(u.comboDevices, SIGNAL(activated(const QString&)), this,
          SLOT(OnCmbDeviceSelChange(const QString&)));
  connect(u.deviceProperties_tableView, SIGNAL(activated(const QModelIndex&)), this,
          SLOT(OnTableDevicePropsActivated(const QModelIndex&)));
  // Unlike activated(), this signal also fires when code changes the current entry, for example
  // while the box is being filled.
  connect(u.comboDeviceProperties, SIGNAL(currentIndexChanged(const QString&)), this,
          SLOT(OnComboDevicePropsChanged(const QString&)));
  connect(u.radioButtonVisExternPreviewFinal, SIGNAL(clicked()), this, SLOT(OnRadioBtnVisualization()));
  connect(u.radioButtonVisExternDisplay, SIGNAL(clicked()), this, SLOT(OnRadioBtnVisualization()));
  connect(u.radioButtonVisIntern, SIGNAL(clicked()), this, SLOT(OnRadioBtnVisualization()));
  // The default connection type compares threads at each emit: from a module thread the call is
  // queued, and the slot runs on the window's thread.
  connect(this, SIGNAL(pixMapChanged()), this, SLOT(OnPixmapChanged()));
  connect(u.genericCallback_tableView->horizontalHeader(), SIGNAL(sectionClicked(int)), genericModel_.get(),
          SLOT(OnHorizontalHeaderClicked(int)));
}

// The numeric code is stored as item data beside the name, so it can be read back without parsing
// the text.
void KelvraTestApp::fillImpressionTypes() {
  for (const NamedCode& c : kImpressionTypes)
    ui.impressionType_combo->addItem(QString::fromLatin1(c.name), c.code);
}

void KelvraTestApp::fillPositionTypes() {
  for (const NamedCode& c : kPositionTypes)
    ui.positionType_combo->addItem(QString::fromLatin1(c.name), c.code);
}

void KelvraTestApp::FillBeeperPatterns() {
  // Entries "0" to "7" are added in order, so the index of an entry equals the number it shows.
  for (int i = 0; i < 8; ++i) ui.comboBoxBeeperPattern->addItem(QString::number(i));
  ui.comboBoxBeeperPattern->setCurrentIndex(-1);  // the first item added would otherwise be current
}
