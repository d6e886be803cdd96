#pragma once
// The main window: binds a Kelvra module, offers one button per API function and shows each
// call's result in the status bar; the module's callbacks reach it through queued signals and
// the thread pool of their registration.
#include <QtCore/QVector>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsPixmapItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QMainWindow>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api_test_app/CallBackModel.h"
#include "api_test_app/DomModels.h"
#include "api_test_app/DynLoadDLL_Kelvra.h"
#include "api_test_app/RegisteredCallBackModel.h"
#include "api_test_app/Ui_KelvraTestAppClass.h"

namespace platform {
class DeviceNotification;
}

enum class Visualization { ExternPreviewFinal, ExternDisplay, Intern };

class KelvraTestApp : public QMainWindow {
  Q_OBJECT
 public:
  explicit KelvraTestApp(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~KelvraTestApp() override;

  // The form; widgets are reached through it only.
  Ui_KelvraTestAppClass ui;

  // The status line of a result.
  static QString reportResult(const QString& name, int32_t code);
  static QString settingsFilePath();
  static QString readSetting(const QString& section, const QString& key);
  static void writeSetting(const QString& section, const QString& key, const QString& value);

  bool checkModuleLoaded();
  void updateWindowTitle();
  void clearModuleViews();

  // What the module's callbacks use, from their own threads.
  RegisteredCallBackModel* registeredModel() const { return registeredModel_.load(); }
  LogBrowser* callbackLog() const { return ui.textBrowserCallback; }
  Visualization visualization() const { return visualization_.load(); }
  const QVector<QRgb>& greyColorTable() const { return colorTable_; }
  // Hands a picture to the GUI thread with the pixMapChanged notification; without one the
  // picture stays as it is.
  void notifyPicture(const QImage* picture);

  // Read by tests.
  CallBackModel* genericCallBackModel() const { return genericModel_.get(); }
  CallBackModel* deviceCallBackModel(const QString& id) const;
  DevicesInfoDomModel* devicesInfoModel() const { return devicesModel_.get(); }
  DevicePropertiesDomModel* devicePropertiesModel() const { return propertiesModel_.get(); }
  DynLoadDLL_Kelvra* module() const { return module_.get(); }
  const QPixmap& currentPicture() const { return pixmap_; }
  QGraphicsScene* scene() const { return scene_; }
  QGraphicsPixmapItem* pictureItem() const { return pixmapItem_; }

  void fillImpressionTypes();
  void fillPositionTypes();
  void fillGenericCallBackTable();
  static void fillDeviceCallBackTable(CallBackModel* model);
  void FillBeeperPatterns();
  void showApiProperties(const QString& xml);

 signals:
  void pixMapChanged();

 public slots:
  void OnBtnFileSelectClicked();
  void OnUpdateList();
  void OnBtnKelvOpenClicked();
  void OnBtnKelvCloseClicked();
  void OnBtnKelvGetAPIPropertiesClicked();
  void OnBtnKelvGetDeviceCountClicked();
  void OnBtnKelvGetDevicesInfoClicked();
  void OnBtnRegisterGenericCallbacksClicked();
  void OnBtnUnRegisterGenericCallbacksClicked();
  void OnBtnKelvOpenDeviceClicked();
  void OnBtnKelvCloseDeviceClicked();
  void OnBtnRegisterDeviceCallbacksClicked();
  void OnBtnUnRegisterDeviceCallbacksClicked();
  void OnBtnKelvIsDeviceOpenedClicked();
  void OnBtnKelvIsDeviceReadyClicked();
  void OnBtnKelvGetPropertiesClicked();
  void OnBtnKelvSetPropertiesClicked();
  void OnBtnKelvGetPropertyClicked();
  void OnBtnKelvSetPropertyClicked();
  void OnBtnKelvBeginAcquisitionClicked();
  void OnBtnKelvCancelAcquisitionClicked();
  void OnBtnKelvSetVisualizationWindowClicked();
  void OnBtnKelvIsDeviceAcquiringClicked();
  void OnBtnKelvAdjustAcquisitionProcessClicked();
  void OnBtnKelvRequestAcquisitionOverrideClicked();
  void OnBtnLoadAndSetOutputData();
  void OnBtnBeep();
  void OnBtnLEDGetAvailable();
  void OnBtnLEDAdd();
  void OnBtnLEDLoad();
  void OnBtnLEDSave();
  void OnBtnLEDRemove();
  void OnBtnLEDSet();
  void OnBtnTouchDisplayLoad();
  void OnBtnTouchDisplaySave();
  void OnBtnTouchDisplaySet();
  void OnCmbDeviceSelChange(const QString& identifier);
  void OnTableDevicePropsActivated(const QModelIndex& index);
  void OnComboDevicePropsChanged(const QString& text);
  void OnRadioBtnVisualization();
  void OnPixmapChanged();

 protected:
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void connectSignals();
  // Suspend and resume of the system reach nativeEvent as the power broadcasts it handles.
  void subscribePowerBroadcasts();
  void loadModule(const QString& path);
  void closeAndUnloadModule();
  // Calls a bound function while the library is loaded; -19 otherwise.
  template <class Fn, class... Args>
  int32_t call(Fn DynLoadDLL_Kelvra::*fn, Args... args) {
    if (!module_ || !module_->IsLoaded() || !(module_.get()->*fn)) return -19;
    return (module_.get()->*fn)(args...);
  }
  void freeText(char16_t* text);
  void showResult(const char* name, int32_t code);
  // The four registration slots: check, table lookup, rows, result line.
  void registrationSlot(bool generic, bool registering);
  int32_t registerRows(CallBackModel* table, const QString& deviceText, bool generic, bool registering);
  // Shuts down and deletes the pool of every row of the table, clearing the pointers.
  void releasePools(CallBackModel* table);
  // Unregisters the registered rows of a table a new device list replaces.
  void retireDeviceTable(const QString& id, std::unique_ptr<CallBackModel> table);
  int32_t sendOutputData(const QString& document, uint32_t outputType);
  void fitPicture();

  std::unique_ptr<DynLoadDLL_Kelvra> module_;
  std::map<std::u16string, std::unique_ptr<CallBackModel>> deviceModels_;
  std::unique_ptr<CallBackModel> genericModel_;
  std::unique_ptr<RegisteredCallBackModel> registeredModelOwner_;
  std::atomic<RegisteredCallBackModel*> registeredModel_{nullptr};
  std::unique_ptr<DevicesInfoDomModel> devicesModel_;
  std::unique_ptr<DevicePropertiesDomModel> propertiesModel_;
  QGraphicsScene* scene_ = nullptr;
  QGraphicsPixmapItem* pixmapItem_ = nullptr;
  QPixmap pixmap_;
  QVector<QRgb> colorTable_;
  std::atomic<Visualization> visualization_{Visualization::ExternPreviewFinal};
  std::mutex pictureMutex_;
  bool picturePending_ = false;
  QImage pendingPicture_;
  CallBackModel* shownDeviceModel_ = nullptr;
  std::unique_ptr<platform::DeviceNotification> power_;
};
