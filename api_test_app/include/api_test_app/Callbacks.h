/*
 * Declares the functions a module calls when an event occurs, and the request that carries one
 * such event to a pool worker as an event name, a device and an info text. The request is built on
 * the callback's thread and executed on a worker, so it holds its own strings rather than the
 * module's UTF-16 pointers. The pool deletes it once accepted.
 */
#pragma once
// The thirteen event callbacks the window registers, and the status request they queue.
#include <QtCore/QString>

#include "api_test_app/ThreadPool.h"
#include "kelvra/kelvra_api.h"

class RegisteredCallBackModel;

class ThreadRequestSignal : public ThreadPoolLibrary::ThreadRequest {
 public:
  ThreadRequestSignal(RegisteredCallBackModel* model, const QString& event, const QString& device,
                      const QString& info)
      : model_(model), event_(event), device_(device), info_(info) {}
  void execute(uint32_t& threadId) override;

 private:
  // Borrowed, so the model must outlive the requests that still wait in a pool or run there.
  RegisteredCallBackModel* model_;
  QString event_, device_, info_;
};

void CallBackInitProgress(const char16_t* deviceId, void* context, void* unused, float progress);
void CallBackPreview(const char16_t* deviceId, void* context, const KelvOutputData* record);
void CallBackObjectQuality(const char16_t* deviceId, void* context, const int32_t* values, int32_t count);
void CallBackObjectCount(const char16_t* deviceId, void* context, int32_t state);
void CallBackScannerUserInput(const char16_t* deviceId, void* context, const char16_t* text);
void CallBackScannerUserOutput(const char16_t* deviceId, void* context, const KelvOutputData* record);
void CallBackAcquisitionStarted(const char16_t* deviceId, void* context);
void CallBackAcquisitionCompleted(const char16_t* deviceId, void* context);
void CallBackDataAvailable(const char16_t* deviceId, void* context, void* unused,
                           const KelvOutputData* record);
void CallBackScannerDisconnected(const char16_t* deviceId, void* context);
void CallBackScannerConnect(const char16_t* deviceId, void* context);
void CallBackObjectDetected(const char16_t* deviceId, void* context, int32_t flag);
// Has no device id: the count takes the first place and the context stays second.
void CallBackDeviceCount(int32_t count, void* context);

// The info text of a number, as a default wide stream writes it (floats: 6 significant digits).
QString StreamNumber(double value);
