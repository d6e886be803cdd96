// The adapter build: the library's calls over the core's manager and the scanner's FRAM record.
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "device/Manager.h"
#include "orvanta/Orvanta.h"
#include "orvanta/PadRecord.h"

namespace {

std::mutex g_callbackLock;
ORVA_DeviceCountCallback g_callback = nullptr;
void* g_context = nullptr;

// The manager calls this on its notification thread.
void forwardCount(int32_t count, void*) {
  ORVA_DeviceCountCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> l(g_callbackLock);
    callback = g_callback;
    context = g_context;
  }
  if (callback) callback(count, context);
}

void copyField(char* field, const std::string& text) {
  std::memset(field, 0, ORVA_DEVICE_RECORD_FIELD);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), ORVA_DEVICE_RECORD_FIELD - 1));
}

const char* interfaceText(int32_t type) {
  switch (type) {
    case 1:
      return "IEEE 1394";
    case 2:
      return "USB";
    case 3:
      return "Emulator";
    default:
      return "Unknown";
  }
}

// The manager reports misuse (no manager, a second start) as exceptions, which never cross the C calls.
template <class F>
int guarded(F f) {
  try {
    return f();
  } catch (const std::exception&) {
    return ORVA::ERR_NOT_INITIALIZED;
  }
}

}  // namespace

extern "C" {

int ORVA_InitAPI(void) {
  return guarded([] { return ORVA::InitManager() ? 0 : ORVA::ERR_NOT_INITIALIZED; });
}

void ORVA_ExitAPI(void) {
  guarded([] {
    ORVA::ExitManager();
    return 0;
  });
  std::lock_guard<std::mutex> l(g_callbackLock);
  g_callback = nullptr;
  g_context = nullptr;
}

int ORVA_Main_GetDeviceCount(int* count) {
  if (!count) return ORVA::ERR_INVALID_PARAM_VALUE;
  return guarded([&] {
    *count = ORVA::GetManager()->GetDeviceCount();
    return 0;
  });
}

int ORVA_Main_GetDeviceInfo(int index, ORVA_DeviceRecord* record) {
  if (!record || index < 0) return ORVA::ERR_INVALID_PARAM_VALUE;
  return guarded([&] {
    ORVA::DeviceInfo info;
    ORVA::StatusCode code = ORVA::GetManager()->GetDeviceInfo(index, &info);
    if (code < 0) return code;
    copyField(record->serialNumber, info.serialNumber);
    copyField(record->deviceType, info.productName);
    copyField(record->interfaceType, interfaceText(info.interfaceType));
    return 0;
  });
}

void ORVA_Main_RegisterCallbackDeviceCount(ORVA_DeviceCountCallback callback, void* context) {
  {
    std::lock_guard<std::mutex> l(g_callbackLock);
    g_callback = callback;
    g_context = context;
  }
  guarded([] { return ORVA::GetManager()->RegisterCallbackDeviceCount(forwardCount, nullptr); });
}

int ORVA_Main_ReplacePad(int index, int kind, int padState) {
  if (index < 0 || kind < 0 || kind > 0xFF || (padState != 0 && padState != 1))
    return ORVA::ERR_INVALID_PARAM_VALUE;
  return guarded([&] {
    // The usage counter is not read here: the record keeps 0 as the count at fitting.
    return orvanta::WithPadRecord(ORVA::GetManager(), static_cast<uint32_t>(index), [&](ORVA::IFram& fram) {
      return fram.WriteToday(static_cast<uint8_t>(kind), 0, padState == 1);
    });
  });
}

}  // extern "C"
