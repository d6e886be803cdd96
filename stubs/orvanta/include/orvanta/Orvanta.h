#pragma once
// The Orvanta C API library: the calls the pad tools make and the device record they read.
#ifdef __cplusplus
extern "C" {
#endif

enum { ORVA_DEVICE_RECORD_FIELD = 128 };

// Three 8-bit text fields, each zero-terminated when shorter than the field.
typedef struct ORVA_DeviceRecord {
  char serialNumber[ORVA_DEVICE_RECORD_FIELD];
  char deviceType[ORVA_DEVICE_RECORD_FIELD];
  char interfaceType[ORVA_DEVICE_RECORD_FIELD];
} ORVA_DeviceRecord;

typedef void (*ORVA_DeviceCountCallback)(int deviceCount, void* context);

// Negative results are failures.
int ORVA_InitAPI(void);
void ORVA_ExitAPI(void);
int ORVA_Main_GetDeviceCount(int* count);
int ORVA_Main_GetDeviceInfo(int index, ORVA_DeviceRecord* record);
// The callback runs on a thread of the library's own.
void ORVA_Main_RegisterCallbackDeviceCount(ORVA_DeviceCountCallback callback, void* context);
// padState: 1 pad replaced or installed, 0 pad removed.
int ORVA_Main_ReplacePad(int index, int kind, int padState);

#ifdef __cplusplus
}
static_assert(sizeof(ORVA_DeviceRecord) == 384, "the device record is 384 bytes");
#endif
