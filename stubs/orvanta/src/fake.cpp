// The fake build: answers from a script that the tests set, and a log of the pad calls.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "orvanta/OrvantaFake.h"

namespace orvanta_fake {
namespace {

// The defaults describe a library with no devices where initialising, counting and pad calls
// return 0. Reset relies on them, so a new field needs a default that fits a fresh start.
struct Script {
  int initResult = 0;
  int countResult = 0;
  int padResult = 0;
  std::vector<ORVA_DeviceRecord> devices;
  std::vector<int> failing;
  std::vector<PadCall> padCalls;
  int initCalls = 0;
  int exitCalls = 0;
  int infoCalls = 0;
  ORVA_DeviceCountCallback callback = nullptr;
  void* context = nullptr;
};

// The tools call from their GUI thread, the callback thread reads the count.
std::mutex g_lock;
// Read and written only under g_lock, by the scripting functions and the C calls alike.
Script g_script;

void copyField(char* field, const std::string& text) {
  // Zeroing first ends shorter texts and clears the rest of the field. A text of 128 bytes or more
  // fills the field without a terminator, so readers must stop at the field size.
  std::memset(field, 0, ORVA_DEVICE_RECORD_FIELD);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), ORVA_DEVICE_RECORD_FIELD));
}

}  // namespace

ORVA_DeviceRecord MakeRecord(const std::string& serial, const std::string& type, const std::string& iface) {
  ORVA_DeviceRecord record;
  copyField(record.serialNumber, serial);
  copyField(record.deviceType, type);
  copyField(record.interfaceType, iface);
  return record;
}

void Reset() {
  std::lock_guard<std::mutex> l(g_lock);
  g_script = Script{};
}
void SetInitResult(int result) {
  std::lock_guard<std::mutex> l(g_lock);
  g_script.initResult = result;
}
void SetCountResult(int result) {
  std::lock_guard<std::mutex> l(g_lock);
  g_script.countResult = result;
}
void SetDevices(const std::vector<ORVA_DeviceRecord>& devices) {
  std::lock_guard<std::mutex> l(g_lock);
  // Changing the list does not notify anyone; a test calls FireDeviceCount for that.
  g_script.devices = devices;
}
void SetFailingIndices(const std::vector<int>& indices) {
  std::lock_guard<std::mutex> l(g_lock);
  g_script.failing = indices;
}
void SetPadResult(int result) {
  std::lock_guard<std::mutex> l(g_lock);
  g_script.padResult = result;
}
std::vector<PadCall> PadCalls() {
  std::lock_guard<std::mutex> l(g_lock);
  // Returns a copy, so the caller can compare it without holding the lock while further calls are
  // logged.
  return g_script.padCalls;
}
int InitCalls() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_script.initCalls;
}
int ExitCalls() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_script.exitCalls;
}
int InfoCalls() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_script.infoCalls;
}

bool FireDeviceCount() {
  ORVA_DeviceCountCallback callback;
  void* context;
  int count;
  {
    std::lock_guard<std::mutex> l(g_lock);
    callback = g_script.callback;
    context = g_script.context;
    // The count is the length of the list, whatever result is scripted for
    // ORVA_Main_GetDeviceCount.
    count = static_cast<int>(g_script.devices.size());
  }
  if (!callback) return false;
  // The lock is released by now because the callback may call back into the library, which takes
  // it again; holding it through the join would deadlock. For the same reason the callback must
  // not wait for the thread that called this function.
  std::thread([=] { callback(count, context); }).join();
  return true;
}

}  // namespace orvanta_fake

using orvanta_fake::g_lock;
using orvanta_fake::g_script;

extern "C" {

int ORVA_InitAPI(void) {
  std::lock_guard<std::mutex> l(g_lock);
  // Counted even when the scripted result is a failure.
  ++g_script.initCalls;
  return g_script.initResult;
}

void ORVA_ExitAPI(void) {
  std::lock_guard<std::mutex> l(g_lock);
  ++g_script.exitCalls;
  // After this FireDeviceCount returns false until a callback is registered again. The devices,
  // results and counters stay until Reset.
  g_script.callback = nullptr;
}

int ORVA_Main_GetDeviceCount(int* count) {
  std::lock_guard<std::mutex> l(g_lock);
  // A negative result leaves the caller's count untouched; zero or a positive one still fills it
  // in.
  if (g_script.countResult < 0) return g_script.countResult;
  *count = static_cast<int>(g_script.devices.size());
  return g_script.countResult;
}

int ORVA_Main_GetDeviceInfo(int index, ORVA_DeviceRecord* record) {
  std::lock_guard<std::mutex> l(g_lock);
  // Failed lookups count too, since this comes before the index is checked.
  ++g_script.infoCalls;
  const auto& failing = g_script.failing;
  if (index < 0 || index >= static_cast<int>(g_script.devices.size()) ||
      std::find(failing.begin(), failing.end(), index) != failing.end())
    return -1;
  *record = g_script.devices[static_cast<size_t>(index)];
  return 0;
}

void ORVA_Main_RegisterCallbackDeviceCount(ORVA_DeviceCountCallback callback, void* context) {
  std::lock_guard<std::mutex> l(g_lock);
  g_script.callback = callback;
  g_script.context = context;
}

int ORVA_Main_ReplacePad(int index, int kind, int padState) {
  std::lock_guard<std::mutex> l(g_lock);
  // The call is logged as passed, without range checks and even when the scripted result is a
  // failure, so tests can see what was asked.
  g_script.padCalls.push_back({index, kind, padState});
  return g_script.padResult;
}

}  // extern "C"
