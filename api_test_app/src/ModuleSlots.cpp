// The module, device and registration slots.
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtXml/QDomDocument>

#include "api_test_app/KelvraTestApp.h"
#include "api_test_app/ThreadPool.h"

namespace {
// The pointer aims into the string's own buffer, so it holds only while s lives unchanged. A
// temporary such as currentText() may be passed inside a call, because it lasts until the whole
// call expression ends.
const char16_t* u16(const QString& s) {
  return reinterpret_cast<const char16_t*>(s.utf16());
}
// Copies up to the terminating zero, so the module's text can go to freeText afterwards. A null
// pointer gives an empty string.
QString fromModule(const char16_t* t) {
  return t ? QString::fromUtf16(t) : QString();
}
// Takes size() units instead of stopping at a zero, so ids that differ only after an embedded zero
// stay separate keys in deviceModels_.
std::u16string key(const QString& s) {
  return std::u16string(u16(s), static_cast<size_t>(s.size()));
}
}  // namespace

// Opening also disables generic registration, which OnBtnKelvCloseClicked enables again, so new
// generic callbacks go in before the open or after a close.
void KelvraTestApp::OnBtnKelvOpenClicked() {
  if (!checkModuleLoaded()) return;
  setCursor(Qt::WaitCursor);
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_Open);
  ui.BtnKelvOpen->setEnabled(false);
  ui.BtnRegisterGenericCallbacks->setEnabled(false);
  ui.BtnKelvClose->setEnabled(true);
  ui.BtnKelvGetAPIProperties->setEnabled(true);
  ui.BtnKelvGetDeviceCount->setEnabled(true);
  ui.BtnKelvGetDevicesInfo->setEnabled(true);
  setCursor(Qt::ArrowCursor);
  showResult("OnBtnKelvOpenClicked", rc);
}

// Reverses the button state set by OnBtnKelvOpenClicked. The resume branch of nativeEvent calls
// this too, so it must not depend on a click or on a selected device.
void KelvraTestApp::OnBtnKelvCloseClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_Close);
  ui.BtnKelvOpen->setEnabled(true);
  ui.BtnRegisterGenericCallbacks->setEnabled(true);
  ui.BtnKelvClose->setEnabled(false);
  ui.BtnKelvGetAPIProperties->setEnabled(false);
  ui.BtnKelvGetDeviceCount->setEnabled(false);
  ui.BtnKelvGetDevicesInfo->setEnabled(false);
  showResult("OnBtnKelvCloseClicked", rc);
}

void KelvraTestApp::showApiProperties(const QString& xml) {
  QDomDocument doc;
  doc.setContent(xml);
  QString shown;
  const char* const tags[][2] = {
      {"Api", "<b>Api: </b>"}, {"File", "<b> File: </b>"}, {"Product", "<b> Product: </b>"}};
  for (const auto& t : tags) {
    // Searches the whole document and uses the first match in document order. A tag that is absent
    // drops out together with its caption; if none is found, the label ends up empty.
    QDomNodeList found = doc.elementsByTagName(QLatin1String(t[0]));
    if (found.isEmpty()) continue;
    shown += QLatin1String(t[1]) + found.item(0).toElement().text().trimmed();
  }
  ui.API_Props_Label->setText(shown);
}

void KelvraTestApp::OnBtnKelvGetAPIPropertiesClicked() {
  if (!checkModuleLoaded()) return;
  char16_t* text = nullptr;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_GetAPIProperties, &text);
  if (rc == 0) {
    // xml is a separate copy, so it outlives the freeText below. The module's buffer is released
    // only on the success path, where the module has filled it.
    QString xml = fromModule(text);
    emit ui.textBrowserXML->newLogText(xml);
    showApiProperties(xml);
    freeText(text);
  }
  showResult("OnBtnKelvGetAPIPropertiesClicked", rc);
}

void KelvraTestApp::OnBtnKelvGetDeviceCountClicked() {
  if (!checkModuleLoaded()) return;
  int32_t count = 0;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_GetDeviceCount, &count);
  if (rc == 0) ui.deviceCount->setText(QString::number(count));
  showResult("OnBtnKelvGetDeviceCountClicked", rc);
}

// Rebuilds the device list and gives each listed device a fresh callback table. Old tables are set
// aside first, the view moves to a new one, and only then are the old ones retired, so the view
// and its header never point at a destroyed model.
void KelvraTestApp::OnBtnKelvGetDevicesInfoClicked() {
  if (!checkModuleLoaded()) return;
  char16_t* text = nullptr;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_GetDevicesInfo, &text);
  if (rc == 0) {
    QString xml = fromModule(text);
    emit ui.textBrowserXML->newLogText(xml);
    QDomDocument doc;
    doc.setContent(xml);
    devicesModel_->setDocument(doc);
    ui.comboDevices->clear();
    // Holds the old tables alive until the end of the slot, because shownDeviceModel_ may still
    // point at one of them during the disconnect below.
    std::vector<std::pair<QString, std::unique_ptr<CallBackModel>>> replaced;
    for (int row = 0; row < devicesModel_->rowCount(); ++row) {
      QString id = devicesModel_->data(devicesModel_->index(row, 0)).toString();
      auto table = std::make_unique<CallBackModel>();
      fillDeviceCallBackTable(table.get());
      // The reference creates an empty slot for a new id. If an id is listed twice, the second row
      // moves the first row's table into replaced, so it is retired like an older one.
      std::unique_ptr<CallBackModel>& slot = deviceModels_[key(id)];
      if (slot) replaced.emplace_back(id, std::move(slot));
      slot = std::move(table);
      ui.comboDevices->addItem(id);
    }
    freeText(text);
    if (!ui.comboDevices->currentText().isEmpty()) {
      CallBackModel* shown = deviceCallBackModel(ui.comboDevices->currentText());
      // Without the disconnect, a header click would still reach the previous table, and choosing
      // the same table again would connect it twice.
      if (shownDeviceModel_)
        disconnect(ui.deviceCallback_tableView->horizontalHeader(), SIGNAL(sectionClicked(int)),
                   shownDeviceModel_, SLOT(OnHorizontalHeaderClicked(int)));
      connect(ui.deviceCallback_tableView->horizontalHeader(), SIGNAL(sectionClicked(int)), shown,
              SLOT(OnHorizontalHeaderClicked(int)));
      ui.deviceCallback_tableView->setModel(shown);
      shownDeviceModel_ = shown;
    }
    for (auto& r : replaced) retireDeviceTable(r.first, std::move(r.second));
  }
  showResult("OnBtnKelvGetDevicesInfoClicked", rc);
}

// A replaced table's registered rows are unregistered and leave the tree before the table goes,
// so the module never calls a callback whose row is gone.
void KelvraTestApp::retireDeviceTable(const QString& id, std::unique_ptr<CallBackModel> table) {
  // The caller normally has moved the view to a new table already; this covers the case where the
  // current device text was empty and no switch took place.
  if (shownDeviceModel_ == table.get()) {
    ui.deviceCallback_tableView->setModel(nullptr);
    shownDeviceModel_ = nullptr;
  }
  for (const auto& row : table->rows()) {
    // A non-null pool marks a row as registered: registerRows sets it after a successful
    // registration and clears it after a successful unregistration.
    if (!row->pool) continue;
    // A null callback asks the module to unregister this code. The result is not used, since the
    // table goes away in either case.
    call(&DynLoadDLL_Kelvra::Kelv_RegisterDeviceCallback, u16(id), static_cast<void*>(this), row->code,
         static_cast<KelvCallback>(nullptr));
    ThreadPoolLibrary::ThreadPool* pool;
    {
      // The pool pointer and the tree item change under one lock, so findThreadPool cannot see an
      // item whose pool has already been taken away.
      std::lock_guard<std::recursive_mutex> lock(registeredModel()->treeLock());
      pool = row->pool;
      row->pool = nullptr;
      registeredModel()->removeItem(row->name, id);
    }
    // Deleted after the lock's scope, for the reason given in registerRows.
    delete pool;
  }
}

void KelvraTestApp::OnBtnKelvOpenDeviceClicked() {
  if (!checkModuleLoaded()) return;
  setCursor(Qt::WaitCursor);
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_OpenDevice, u16(ui.comboDevices->currentText()), int32_t(0));
  setCursor(Qt::ArrowCursor);
  showResult("OnBtnKelvOpenDeviceClicked", rc);
}

void KelvraTestApp::OnBtnKelvCloseDeviceClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_CloseDevice, u16(ui.comboDevices->currentText()), int32_t(0));
  showResult("OnBtnKelvCloseDeviceClicked", rc);
}

namespace {
// The shared part of the two state slots; the lambda picks the module function. The box follows
// the flag, any non-zero value counting as checked, and keeps its old state when the query fails.
template <class Fn>
int32_t stateQuery(KelvraTestApp* w, QCheckBox* box, const QString& id, Fn query) {
  int32_t flag = 0;
  int32_t rc = query(u16(id), &flag);
  if (rc == 0) box->setChecked(flag != 0);
  return rc;
}
}  // namespace

void KelvraTestApp::OnBtnKelvIsDeviceOpenedClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = stateQuery(this, ui.IsDeviceOpened_checkBox, ui.comboDevices->currentText(),
                          [this](const char16_t* id, int32_t* f) {
                            return call(&DynLoadDLL_Kelvra::Kelv_IsDeviceOpened, id, f);
                          });
  showResult("OnBtnKelvIsDeviceOpenedClicked", rc);
}

void KelvraTestApp::OnBtnKelvIsDeviceReadyClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = stateQuery(
      this, ui.IsDeviceReady_checkBox, ui.comboDevices->currentText(),
      [this](const char16_t* id, int32_t* f) { return call(&DynLoadDLL_Kelvra::Kelv_IsDeviceReady, id, f); });
  showResult("OnBtnKelvIsDeviceReadyClicked", rc);
}

// Applies one action to each ticked row and continues past failures. The return value is the last
// failing code, or 0 if none failed: results 0, 5, 0 return 5. A failed row keeps its pool and
// tree item as they were.
int32_t KelvraTestApp::registerRows(CallBackModel* table, const QString& deviceText, bool generic,
                                    bool registering) {
  int32_t overall = 0;
  RegisteredCallBackModel* tree = registeredModel();
  // Points into deviceText, which the caller keeps alive for the whole loop. Generic registrations
  // pass a null id.
  const char16_t* id = generic ? nullptr : u16(deviceText);
  for (const auto& row : table->rows()) {
    // An unticked row is not sent to the module and loses its old status text, so the column shows
    // only this run's results.
    if (!row->ticked) {
      row->status.clear();
      continue;
    }
    KelvCallback cb = registering ? row->callback : nullptr;
    int32_t rc =
        call(&DynLoadDLL_Kelvra::Kelv_RegisterDeviceCallback, id, static_cast<void*>(this), row->code, cb);
    if (rc != 0) {
      row->status =
          registering ? QStringLiteral("Registration failed") : QStringLiteral("Unregistration failed");
      overall = rc;
      continue;
    }
    ThreadPoolLibrary::ThreadPool* old;
    if (registering) {
      // The tree keeps this raw row pointer to find the pool later, so the item must be removed
      // before the row's table is destroyed, as retireDeviceTable does.
      tree->addItem(row->name, generic ? QString() : deviceText, QString(), row.get());
      auto* pool = new ThreadPoolLibrary::ThreadPool(1, 1);
      // Started before it is published in row->pool, so a thread that looks it up gets a running
      // pool.
      pool->start();
      std::lock_guard<std::recursive_mutex> lock(tree->treeLock());
      old = row->pool;  // registered again: the new pool takes the old one's place
      row->pool = pool;
    } else {
      std::lock_guard<std::recursive_mutex> lock(tree->treeLock());
      old = row->pool;
      row->pool = nullptr;
      tree->removeItem(row->name, generic ? QString() : deviceText);
    }
    delete old;  // outside the lock: its worker may need it
    row->status = registering ? QStringLiteral("Registration was successful")
                              : QStringLiteral("Unregistration was successful");
  }
  table->refresh();
  OnUpdateList();
  return overall;
}

// The common path of the four registration slots. Without a table it reports in the status bar and
// calls neither the module nor showResult.
void KelvraTestApp::registrationSlot(bool generic, bool registering) {
  if (!checkModuleLoaded()) return;
  static const char* const names[2][2] = {
      {"OnBtnUnRegisterDeviceCallbacksClicked", "OnBtnKelvRegisterDeviceCallbacksClicked"},
      {"OnBtnUnRegisterGenericCallbacksClicked", "OnBtnRegisterGenericCallbacksClicked"}};
  // The bools index as 0 and 1: a device registration is names[0][1], a generic unregistration
  // names[1][0].
  const char* name = names[generic][registering];
  // A named copy, because registerRows keeps a pointer into this string while it calls the module.
  QString device = generic ? QString() : ui.comboDevices->currentText();
  CallBackModel* table = generic ? genericModel_.get() : deviceCallBackModel(device);
  if (!table) {
    statusBar()->showMessage(
        QString::fromLatin1(name) + QStringLiteral(" not allowed on not selected or none device"), 0);
    return;
  }
  int32_t rc = registerRows(table, device, generic, registering);
  (generic ? ui.genericCallback_tableView : ui.deviceCallback_tableView)->reset();
  showResult(name, rc);
}

void KelvraTestApp::OnBtnRegisterGenericCallbacksClicked() {
  registrationSlot(true, true);
}
void KelvraTestApp::OnBtnUnRegisterGenericCallbacksClicked() {
  registrationSlot(true, false);
}
void KelvraTestApp::OnBtnRegisterDeviceCallbacksClicked() {
  registrationSlot(false, true);
}
void KelvraTestApp::OnBtnUnRegisterDeviceCallbacksClicked() {
  registrationSlot(false, false);
}
