// The module calls these on threads of its own. They reach the window only through queued
// signals (logs, pixMapChanged) and the pool of their registration, looked up under the tree lock.
#include "api_test_app/Callbacks.h"

#include <QtGui/QImage>
#include <cstring>
#include <mutex>
#include <sstream>

#include "api_test_app/FingerImage.h"
#include "api_test_app/KelvraTestApp.h"
#include "api_test_app/ScopeLog.h"

// Uses the model pointer that queueStatus passed in, so pools must be deleted before that model
// is; clearModuleViews and the window's destructor both keep to this order.
void ThreadRequestSignal::execute(uint32_t&) {
  model_->updateStatus(event_, device_, info_);
}

// The stream's default format keeps six significant digits and drops trailing zeros: 0.5 gives
// "0.5", 3.0 gives "3" and 1234567 gives "1.23457e+06".
QString StreamNumber(double value) {
  std::wostringstream s;
  s << value;
  return QString::fromStdWString(s.str());
}

namespace {

QString text(const char16_t* t) {
  // fromUtf16 copies up to the terminating zero, so the result does not depend on the module's
  // buffer afterwards. A null pointer becomes a null string.
  return t ? QString::fromUtf16(t) : QString();
}

// Queues the status update when the registration has a pool with room; drops it otherwise.
void queueStatus(KelvraTestApp* w, const QString& event, const QString& device, const QString& info) {
  RegisteredCallBackModel* model = w->registeredModel();
  if (!model) return;
  // Held from the lookup until the request is queued, because releasePools takes the same lock to
  // detach a pool from its row before deleting it.
  std::lock_guard<std::recursive_mutex> lock(model->treeLock());
  ThreadPoolLibrary::ThreadPool* pool = model->findThreadPool(event, device);
  if (!pool || pool->isQueueFull()) return;
  auto* request = new ThreadRequestSignal(model, event, device, info);
  try {
    pool->queueRequest(request);
  } catch (const ThreadPoolLibrary::ThreadPoolShutdownException&) {
    // A pool that is shutting down throws instead of taking the request, which therefore still
    // belongs to this function and would leak.
    delete request;
  }
}

int32_t finalFlag(const KelvOutputData* r) {
  int32_t f = 0;
  // Copying the bytes avoids reading reserved through a pointer of another type or alignment. A
  // null record leaves the flag at 0, which CallBackPreview shows as "preview".
  if (r) std::memcpy(&f, r->reserved, sizeof f);
  return f;
}

// Acts only in the preview/final mode. A null record sends no notification at all, whereas a
// record of another format, or one that fails to decode, is reported as a null picture.
void fingerImageStep(KelvraTestApp* w, const KelvOutputData* r) {
  if (w->visualization() != Visualization::ExternPreviewFinal || !r) return;
  QImage picture;
  bool made = r->format == 1 && DecodeFingerImage(r->data, r->size, w->greyColorTable(), picture);
  // The pointer refers to a local image and is good only for the length of this call.
  w->notifyPicture(made ? &picture : nullptr);
}

// One event: the scope lines, the info text, the status update, then the image step.
template <class ImageStep>
void handle(void* context, const char* name, const QString& device, const QString& info,
            ImageStep imageStep) {
  auto* w = static_cast<KelvraTestApp*>(context);
  // Logs the start line here and the end line when handle returns, so the pair encloses both the
  // status update and the image step.
  ScopeLog scope(QString::fromLatin1(name), w->callbackLog());
  queueStatus(w, QString::fromLatin1(name), device, info);
  imageStep(w);
}

void handle(void* context, const char* name, const QString& device, const QString& info) {
  handle(context, name, device, info, [](KelvraTestApp*) {});
}

}  // namespace

void CallBackInitProgress(const char16_t* deviceId, void* context, void*, float progress) {
  handle(context, "KELV_INIT_PROGRESS", text(deviceId),
         QStringLiteral("Progress value: ") + StreamNumber(progress));
}

void CallBackPreview(const char16_t* deviceId, void* context, const KelvOutputData* record) {
  QString info = finalFlag(record) != 0 ? QStringLiteral("final") : QStringLiteral("preview");
  // The lambda keeps the bare record pointer, which is enough because handle runs it before the
  // callback returns to the module.
  handle(context, "KELV_PREVIEW", text(deviceId), info,
         [record](KelvraTestApp* w) { fingerImageStep(w, record); });
}

void CallBackObjectQuality(const char16_t* deviceId, void* context, const int32_t* values, int32_t count) {
  QString info;
  // The null test sits in the loop condition, so missing values or a count of zero give an empty
  // text. Values 1, 2, 1 give "1; 2; 1; ", with the separator also after the last one.
  for (int32_t i = 0; values && i < count; ++i) info += StreamNumber(values[i]) + QStringLiteral("; ");
  handle(context, "KELV_OBJECT_QUALITY", text(deviceId), info);
}

void CallBackObjectCount(const char16_t* deviceId, void* context, int32_t state) {
  // States other than 1 and 2 are all shown as ok, not just 0.
  QString info = state == 1   ? QStringLiteral("too many objects")
                 : state == 2 ? QStringLiteral("too few objects")
                              : QStringLiteral("count of objects ok");
  handle(context, "KELV_OBJECT_COUNT", text(deviceId), info);
}

void CallBackScannerUserInput(const char16_t* deviceId, void* context, const char16_t* input) {
  handle(context, "KELV_SCANNER_USERINPUT", text(deviceId), text(input));
}

void CallBackScannerUserOutput(const char16_t* deviceId, void* context, const KelvOutputData* record) {
  handle(context, "KELV_SCANNER_USEROUTPUT", text(deviceId), QString(), [record](KelvraTestApp* w) {
    // Records of another type or format, and other visualization modes, leave before notifyPicture
    // is reached, so they send no notification.
    if (!record || w->visualization() != Visualization::ExternDisplay || record->outputType != 3 ||
        record->format != 3)
      return;
    QImage picture;
    // loadFromData recognises the image format from the bytes themselves. With null data the image
    // simply stays null.
    if (record->data)
      picture.loadFromData(static_cast<const uchar*>(record->data), static_cast<int>(record->size));
    w->notifyPicture(&picture);  // null when it cannot be decoded
  });
}

void CallBackAcquisitionStarted(const char16_t* deviceId, void* context) {
  handle(context, "KELV_ACQUISITION_STARTED", text(deviceId), QString());
}

void CallBackAcquisitionCompleted(const char16_t* deviceId, void* context) {
  handle(context, "KELV_ACQUISITION_COMPLETED", text(deviceId), QString());
}

void CallBackDataAvailable(const char16_t* deviceId, void* context, void*, const KelvOutputData* record) {
  handle(context, "KELV_DATA_AVAILABLE", text(deviceId), QString(),
         [record](KelvraTestApp* w) { fingerImageStep(w, record); });
}

void CallBackScannerDisconnected(const char16_t* deviceId, void* context) {
  handle(context, "KELV_SCANNER_DISCONNECTED", text(deviceId), QString());
}

void CallBackScannerConnect(const char16_t* deviceId, void* context) {
  // The id is passed as the info text and the device is left empty, since this event sits in the
  // generic table and not in that of one device. CallBackDeviceCount does the same, so both pools
  // are looked up with an empty device.
  handle(context, "KELV_SCANNER_CONNECT", QString(), text(deviceId));
}

void CallBackObjectDetected(const char16_t* deviceId, void* context, int32_t flag) {
  handle(context, "KELV_OBJECT_DETECTED", text(deviceId),
         flag == 1 ? QString() : QStringLiteral("Detection area is not clear"));
}

void CallBackDeviceCount(int32_t count, void* context) {
  handle(context, "KELV_DEVICE_COUNT", QString(), QStringLiteral("Device count: ") + StreamNumber(count));
}

namespace {
// The name must be the same text that the callback passes to handle, because queueStatus hands
// that text to the pool lookup.
std::unique_ptr<CallBackEntry> row(const char* name, int32_t code, KelvCallback callback) {
  auto e = std::make_unique<CallBackEntry>();
  e->name = QString::fromLatin1(name);
  e->code = code;
  e->callback = callback;
  return e;
}
template <class F>
KelvCallback address(F f) {
  // The callbacks have different parameter lists and are stored under one common pointer type. A
  // call is valid only after casting back to the real signature.
  return reinterpret_cast<KelvCallback>(f);
}
}  // namespace

void KelvraTestApp::fillGenericCallBackTable() {
  genericModel_->append(row("KELV_DEVICE_COUNT", kelv_event::kDeviceCount, address(&CallBackDeviceCount)));
  genericModel_->append(
      row("KELV_SCANNER_CONNECT", kelv_event::kScannerConnect, address(&CallBackScannerConnect)));
}

// The cast in address() removes the compiler's type check, so a code paired with the wrong
// callback would still compile. Check each pair by hand when adding a row.
void KelvraTestApp::fillDeviceCallBackTable(CallBackModel* model) {
  using namespace kelv_event;
  model->append(row("KELV_INIT_PROGRESS", kInitProgress, address(&CallBackInitProgress)));
  model->append(row("KELV_PREVIEW", kPreview, address(&CallBackPreview)));
  model->append(row("KELV_OBJECT_QUALITY", kObjectQuality, address(&CallBackObjectQuality)));
  model->append(row("KELV_OBJECT_COUNT", kObjectCount, address(&CallBackObjectCount)));
  model->append(row("KELV_SCANNER_USERINPUT", kScannerUserInput, address(&CallBackScannerUserInput)));
  model->append(row("KELV_SCANNER_USEROUTPUT", kScannerUserOutput, address(&CallBackScannerUserOutput)));
  model->append(row("KELV_ACQUISITION_STARTED", kAcquisitionStarted, address(&CallBackAcquisitionStarted)));
  model->append(
      row("KELV_ACQUISITION_COMPLETED", kAcquisitionCompleted, address(&CallBackAcquisitionCompleted)));
  model->append(row("KELV_DATA_AVAILABLE", kDataAvailable, address(&CallBackDataAvailable)));
  model->append(
      row("KELV_SCANNER_DISCONNECTED", kScannerDisconnected, address(&CallBackScannerDisconnected)));
  model->append(row("KELV_OBJECT_DETECTED", kObjectDetected, address(&CallBackObjectDetected)));
}
