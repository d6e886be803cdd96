#pragma once
// The generic biometric device API of a Kelvra module, as the test application binds it. Texts
// are zero-terminated UTF-16; a text a function hands out belongs to the module and goes back
// through Kelv_Free; texts passed in are the caller's and valid only during the call.
#include <cstddef>
#include <cstdint>

extern "C" {

// Output data: 40 bytes, little-endian. The record's owner frees both buffers after use.
struct KelvOutputData {
  const void* data;     // payload
  uint32_t size;        // payload bytes
  uint32_t format;      // 1 compressed finger image, 3 encoded image file, 7 UTF-16 XML
  uint8_t reserved[8];  // image events: the first 4 bytes hold the final flag (int32)
  void* secondBuffer;   // null when sent
  uint32_t outputType;  // 0 file content, 1 beeper, 2 status LEDs, 3 touch display
  uint32_t padding;
};

typedef void (*KelvCallback)();

// Event callbacks; the event code of the registration selects the list the module calls with.
typedef void (*KelvInitProgressCallback)(const char16_t* deviceId, void* context, void* unused,
                                         float progress);
typedef void (*KelvRecordCallback)(const char16_t* deviceId, void* context, const KelvOutputData* record);
typedef void (*KelvQualityCallback)(const char16_t* deviceId, void* context, const int32_t* values,
                                    int32_t count);
typedef void (*KelvIntCallback)(const char16_t* deviceId, void* context, int32_t value);
typedef void (*KelvTextCallback)(const char16_t* deviceId, void* context, const char16_t* text);
typedef void (*KelvPlainCallback)(const char16_t* deviceId, void* context);
typedef void (*KelvDataAvailableCallback)(const char16_t* deviceId, void* context, void* unused,
                                          const KelvOutputData* record);
typedef void (*KelvDeviceCountCallback)(int32_t count, void* context);

typedef int32_t (*Kelv_AdjustAcquisitionProcess_t)(const char16_t* deviceId, const char16_t* type,
                                                   const char16_t* value);
typedef int32_t (*Kelv_BeginAcquisitionProcess_t)(const char16_t* deviceId, int32_t position,
                                                  int32_t impression);
typedef int32_t (*Kelv_CancelAcquisition_t)(const char16_t* deviceId);
typedef int32_t (*Kelv_Close_t)();
typedef int32_t (*Kelv_CloseDevice_t)(const char16_t* deviceId, int32_t reserved);
typedef int32_t (*Kelv_Free_t)(char16_t* text);
typedef int32_t (*Kelv_GetAPIProperties_t)(char16_t** properties);
typedef int32_t (*Kelv_GetDeviceCount_t)(int32_t* count);
typedef int32_t (*Kelv_GetDevicesInfo_t)(char16_t** devicesInfo);
typedef int32_t (*Kelv_GetProperties_t)(const char16_t* deviceId, char16_t** properties);
typedef int32_t (*Kelv_GetProperty_t)(const char16_t* deviceId, const char16_t* name, char16_t** value);
typedef int32_t (*Kelv_IsDeviceAcquiring_t)(const char16_t* deviceId, int32_t* acquiring);
typedef int32_t (*Kelv_IsDeviceOpened_t)(const char16_t* deviceId, int32_t* opened);
typedef int32_t (*Kelv_IsDeviceReady_t)(const char16_t* deviceId, int32_t* ready);
typedef int32_t (*Kelv_Open_t)();
typedef int32_t (*Kelv_OpenDevice_t)(const char16_t* deviceId, int32_t reserved);
typedef int32_t (*Kelv_RegisterDeviceCallback_t)(const char16_t* deviceId, void* context, int32_t event,
                                                 KelvCallback callback);
typedef int32_t (*Kelv_RenderGraphics_t)(const char16_t* deviceId, const char16_t* graphics);
typedef int32_t (*Kelv_RequestAcquisitionOverride_t)(const char16_t* deviceId);
typedef int32_t (*Kelv_SetOutputData_t)(const char16_t* deviceId, KelvOutputData data);
typedef int32_t (*Kelv_SetProperties_t)(const char16_t* deviceId, const char16_t* properties);
typedef int32_t (*Kelv_SetProperty_t)(const char16_t* deviceId, const char16_t* name, const char16_t* value);
typedef int32_t (*Kelv_SetVisualizationWindow_t)(const char16_t* deviceId, void* window, const char16_t* kind,
                                                 int32_t reserved);
}

static_assert(sizeof(KelvOutputData) == 40, "the record crosses the module boundary as 40 bytes");
static_assert(offsetof(KelvOutputData, size) == 8 && offsetof(KelvOutputData, format) == 12 &&
                  offsetof(KelvOutputData, reserved) == 16 && offsetof(KelvOutputData, secondBuffer) == 24 &&
                  offsetof(KelvOutputData, outputType) == 32,
              "field offsets of the output-data record");

// Event codes.
namespace kelv_event {
constexpr int32_t kInitProgress = 0;
constexpr int32_t kPreview = 1;
constexpr int32_t kObjectQuality = 2;
constexpr int32_t kObjectCount = 3;
constexpr int32_t kScannerUserInput = 4;
constexpr int32_t kScannerUserOutput = 5;
constexpr int32_t kAcquisitionStarted = 6;
constexpr int32_t kAcquisitionCompleted = 7;
constexpr int32_t kDataAvailable = 8;
constexpr int32_t kScannerDisconnected = 9;
constexpr int32_t kScannerConnect = 10;
constexpr int32_t kObjectDetected = 12;
constexpr int32_t kDeviceCount = 13;
}  // namespace kelv_event
