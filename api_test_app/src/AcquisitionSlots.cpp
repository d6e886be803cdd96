// The acquisition slots and the image display.
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHeaderView>

#include "api_test_app/KelvraTestApp.h"

namespace {
// Borrows the string's buffer. A temporary such as currentText() lives until the end of the full
// expression, which covers the module call but nothing after it.
const char16_t* u16(const QString& s) {
  return reinterpret_cast<const char16_t*>(s.utf16());
}
// The code is the entry's stored data, not its list index; no selection gives 0.
int32_t codeOf(const QComboBox* box) {
  return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}
}  // namespace

void KelvraTestApp::OnBtnKelvBeginAcquisitionClicked() {
  if (!checkModuleLoaded()) return;
  int32_t position = codeOf(ui.positionType_combo);
  int32_t impression = codeOf(ui.impressionType_combo);
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_BeginAcquisitionProcess, u16(ui.comboDevices->currentText()),
                    position, impression);
  showResult("OnBtnKelvBeginAcquisitionClicked", rc);
}

void KelvraTestApp::OnBtnKelvCancelAcquisitionClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_CancelAcquisition, u16(ui.comboDevices->currentText()));
  showResult("OnBtnKelvCancelAcquisitionClicked", rc);
}

void KelvraTestApp::OnBtnKelvIsDeviceAcquiringClicked() {
  if (!checkModuleLoaded()) return;
  int32_t flag = 0;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_IsDeviceAcquiring, u16(ui.comboDevices->currentText()), &flag);
  // A failed query leaves the box at its last known state.
  if (rc == 0) ui.IsDeviceAcquiring_checkBox->setChecked(flag != 0);
  showResult("OnBtnKelvIsDeviceAcquiringClicked", rc);
}

void KelvraTestApp::OnBtnKelvAdjustAcquisitionProcessClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_AdjustAcquisitionProcess, u16(ui.comboDevices->currentText()),
                    u"PROCESS_ADJUST_TYPE_OPTIMIZE_CONTRAST", u"");
  showResult("OnBtnKelvAdjustAcquisitionProcessClicked", rc);
}

void KelvraTestApp::OnBtnKelvRequestAcquisitionOverrideClicked() {
  if (!checkModuleLoaded()) return;
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_RequestAcquisitionOverride, u16(ui.comboDevices->currentText()));
  showResult("OnBtnKelvRequestAcquisitionOverrideClicked", rc);
}

// Blanks the shown picture, then builds or tears down the scene for the checked button;
// ExternPreviewFinal is the fallback when neither other button is checked.
void KelvraTestApp::OnRadioBtnVisualization() {
  if (pixmapItem_) {
    {
      std::lock_guard<std::mutex> lock(pictureMutex_);
      picturePending_ = false;  // a mode change blanks the picture, also one on its way
      pendingPicture_ = QImage();
    }
    pixmap_ = QPixmap();
    // Takes pictureMutex_ itself, so the block above must have released it. The pending picture
    // must also be gone by now, or this call would load it back into pixmap_.
    OnPixmapChanged();
    if (scene_) scene_->invalidate(scene_->sceneRect(), QGraphicsScene::AllLayers);
  }
  Visualization chosen = ui.radioButtonVisIntern->isChecked()          ? Visualization::Intern
                         : ui.radioButtonVisExternDisplay->isChecked() ? Visualization::ExternDisplay
                                                                       : Visualization::ExternPreviewFinal;
  if (chosen != Visualization::Intern) {
    QString id = ui.comboDevices->currentText();
    // Guards the module call alone; the scene is set up without a module too.
    if (checkModuleLoaded())
      call(&DynLoadDLL_Kelvra::Kelv_SetVisualizationWindow, u16(id), static_cast<void*>(nullptr), u"Wnd",
           int32_t(0));
    if (!scene_) scene_ = new QGraphicsScene(ui.graphicsView);
    scene_->setBackgroundBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
    if (!pixmapItem_) {
      pixmapItem_ = new QGraphicsPixmapItem(pixmap_);
      scene_->addItem(pixmapItem_);
    }
    ui.graphicsView->setScene(scene_);
    ui.graphicsView->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    fitPicture();
  } else {
    // Detach the view, then delete the item before its scene: a scene deletes the items it still
    // holds, so the other order would free the item twice. The null pointers tell OnPixmapChanged
    // and fitPicture that nothing is shown.
    ui.graphicsView->setScene(nullptr);
    delete pixmapItem_;
    delete scene_;
    pixmapItem_ = nullptr;
    scene_ = nullptr;
  }
  visualization_ = chosen;
}

void KelvraTestApp::OnBtnKelvSetVisualizationWindowClicked() {
  if (!checkModuleLoaded()) return;
  void* window = reinterpret_cast<void*>(ui.graphicsView->winId());
  int32_t rc = call(&DynLoadDLL_Kelvra::Kelv_SetVisualizationWindow, u16(ui.comboDevices->currentText()),
                    window, u"Wnd", int32_t(0));
  showResult("OnBtnKelvSetVisualizationWindowClicked", rc);
}

// Keeps just the latest picture. If A and B arrive before the GUI thread runs, B overwrites A; the
// first notification shows B and the second finds nothing pending. The lock ends before the emit
// because OnPixmapChanged takes it as well.
void KelvraTestApp::notifyPicture(const QImage* picture) {
  if (picture) {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    pendingPicture_ = *picture;
    picturePending_ = true;
  }
  emit pixMapChanged();
}

void KelvraTestApp::OnPixmapChanged() {
  {
    // The latest picture a callback handed over becomes the current one, here on the GUI thread.
    std::lock_guard<std::mutex> lock(pictureMutex_);
    if (picturePending_) {
      pixmap_ = QPixmap::fromImage(pendingPicture_);
      pendingPicture_ = QImage();
      picturePending_ = false;
    }
  }
  // Without an item the picture still stays in pixmap_, from which the next item is built.
  if (!pixmapItem_) return;
  // Read before setPixmap replaces it. Going from 0x0 to 800x750 resets the scene rectangle and
  // refits; a further 800x750 picture just swaps the pixels.
  QSize before = pixmapItem_->pixmap().size();
  pixmapItem_->setPixmap(pixmap_);
  if (pixmap_.size() == before) return;
  if (scene_) scene_->setSceneRect(0, 0, pixmap_.width(), pixmap_.height());
  fitPicture();
}

void KelvraTestApp::fitPicture() {
  if (pixmapItem_) ui.graphicsView->fitInView(pixmapItem_, Qt::KeepAspectRatio);
}

// Refits after the base class has handled the event; fitPicture does nothing while there is no
// item.
void KelvraTestApp::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fitPicture();
}

void KelvraTestApp::OnCmbDeviceSelChange(const QString& identifier) {
  // The tables share one header, so the previous link goes first. Otherwise a click would also
  // reach the table no longer shown, or reach the same table twice after it is selected again.
  if (shownDeviceModel_)
    disconnect(ui.deviceCallback_tableView->horizontalHeader(), SIGNAL(sectionClicked(int)),
               shownDeviceModel_, SLOT(OnHorizontalHeaderClicked(int)));
  if (identifier.isEmpty()) return;
  CallBackModel* model = deviceCallBackModel(identifier);
  if (!model) return;
  connect(ui.deviceCallback_tableView->horizontalHeader(), SIGNAL(sectionClicked(int)), model,
          SLOT(OnHorizontalHeaderClicked(int)));
  ui.deviceCallback_tableView->setModel(model);
  shownDeviceModel_ = model;
}
