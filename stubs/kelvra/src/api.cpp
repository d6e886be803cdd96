// The 23 functions of the API. Each logs its call with its arguments and result; a result set
// by a scenario ("result Kelv_Open -1") is returned without doing anything else.
#include <cstring>

#include "kelvra/kelvra_api.h"
#include "module.h"
#include "text.h"

// C linkage and default visibility keep the plain function names in the library's symbol table, so
// a program can look them up by name.
#define KELV_EXPORT extern "C" __attribute__((visibility("default")))

namespace kelvra_stub {
// Both are called only after the module mutex has been released.
void RunAcquisition(const std::string& device);
void AnswerUserOutput(const std::string& device);
}  // namespace kelvra_stub

namespace {
namespace api {

using namespace kelvra_stub;

// A null text becomes the word "null", in the log and in lookups alike, so a null device id
// normally ends in kNoMatchingDevice.
std::string arg(const char16_t* text) {
  return text ? ToUtf8(text) : std::string("null");
}
// Logs only whether a pointer was given; real addresses would make the log differ from run to run.
std::string ptr(const void* p) {
  return p ? "set" : "null";
}

// Logs "name(args) = rc" and returns rc.
int32_t done(Module& m, const std::string& name, const std::string& args, int32_t rc) {
  m.Log(name + "(" + args + ") = " + std::to_string(rc));
  return rc;
}

// A non-empty text in the module replaces the generated list and goes out unchanged. Otherwise the
// list is built from the devices, and no devices give an empty DeviceIdentifierList. The caller
// holds the module mutex.
std::string devicesXml(Module& m) {
  if (!m.devicesXml.empty()) return m.devicesXml;
  std::string x = "<?xml version=\"1.0\"?><Kelvra><DeviceIdentifierList>";
  for (const Device& d : m.devices)
    x += "<Device><DeviceId>" + XmlEscape(d.id) + "</DeviceId><ModelName>" + XmlEscape(d.model) +
         "</ModelName><SerNum>" + XmlEscape(d.serial) + "</SerNum><Interface>" + XmlEscape(d.interfaceName) +
         "</Interface></Device>";
  return x + "</DeviceIdentifierList></Kelvra>";
}

// An entry for this device wins even when its text is empty, unlike in devicesXml. In the
// generated form property names become tag names as they are; only the values are escaped.
std::string propertiesXml(Module& m, const Device& d) {
  auto it = m.propertiesXml.find(d.id);
  if (it != m.propertiesXml.end()) return it->second;
  std::string x = "<?xml version=\"1.0\"?><Kelvra><DeviceProperties>";
  for (const auto& p : d.properties) x += "<" + p.first + ">" + XmlEscape(p.second) + "</" + p.first + ">";
  return x + "</DeviceProperties></Kelvra>";
}

constexpr int32_t kInvalidPropertyName = -24;
constexpr int32_t kNullPointer = -25;
constexpr int32_t kNoMatchingDevice = -123;

// Device functions: configured result, then the device must exist.
int32_t deviceCall(const char* name, const char16_t* id, const std::string& args,
                   const std::function<int32_t(Module&, Device&)>& body) {
  Module& m = Module::Get();
  // Held through lookup, body and log entry. A body must therefore not call another function that
  // takes this mutex, and must not keep the Device reference beyond the call.
  std::lock_guard<std::mutex> lock(m.mutex);
  // A configured result other than 0 skips both the lookup and the body, yet the call is still
  // logged.
  int32_t rc = m.ResultOf(name);
  if (rc == 0) {
    Device* d = m.FindDevice(arg(id));
    rc = d ? body(m, *d) : kNoMatchingDevice;
  }
  return done(m, name, args, rc);
}

// The member pointer selects which flag is reported. The out pointer is tested inside the body, so
// an unknown device with a null out gives -123, not -25.
int32_t stateQuery(const char* name, const char16_t* id, int32_t* out, bool Device::*flag) {
  return deviceCall(name, id, arg(id), [&](Module&, Device& d) {
    if (!out) return kNullPointer;
    *out = d.*flag ? 1 : 0;
    return 0;
  });
}

int32_t handOutText(const char* name, char16_t** out, const std::string& args,
                    const std::function<int32_t(Module&, std::string&)>& body) {
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  int32_t rc = m.ResultOf(name);
  std::string text;
  // Here the out pointer is tested before the body looks for a device, so a null out gives -25
  // even for an unknown device. On failure *out is left untouched.
  if (rc == 0) rc = out ? body(m, text) : kNullPointer;
  // HandOut records the new text as outstanding; the caller must return it through Kelv_Free.
  if (rc == 0) *out = m.HandOut(text);
  return done(m, name, args, rc);
}

}  // namespace api
}  // namespace

// Changes no state: it only logs and returns the configured result, and the device functions do
// not check that it was called.
KELV_EXPORT int32_t Kelv_Open() {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  return done(m, "Kelv_Open", "", m.ResultOf("Kelv_Open"));
}

// Ends every registration and joins the module's threads: no callback runs after this returns.
KELV_EXPORT int32_t Kelv_Close() {
  using namespace api;
  Module& m = Module::Get();
  // Raised before the join below, which waits for threads that may still be delivering events.
  m.cancelAcquisition = true;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // From here on Deliver finds no registration; only callbacks whose registration was already
    // copied can still finish.
    m.registrations.clear();
    for (Device& d : m.devices) d.opened = d.acquiring = false;
  }
  // Must run without the module mutex: Deliver takes it on the event threads, and joining them
  // while holding it would deadlock. For the same reason Kelv_Close must not be called from a
  // callback on one of these threads, which would then join itself.
  m.JoinAll();
  std::lock_guard<std::mutex> lock(m.mutex);
  // The configured result only decides what is logged and returned; the teardown above has already
  // happened.
  return done(m, "Kelv_Close", "", m.ResultOf("Kelv_Close"));
}

KELV_EXPORT int32_t Kelv_GetAPIProperties(char16_t** properties) {
  using namespace api;
  return handOutText("Kelv_GetAPIProperties", properties, "", [](Module& m, std::string& t) {
    t = m.apiProperties;
    return 0;
  });
}

KELV_EXPORT int32_t Kelv_GetDeviceCount(int32_t* count) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  int32_t rc = m.ResultOf("Kelv_GetDeviceCount");
  if (rc == 0 && !count) rc = kNullPointer;
  // Counts the devices in the module whether they are opened or not.
  if (rc == 0) *count = static_cast<int32_t>(m.devices.size());
  return done(m, "Kelv_GetDeviceCount", "", rc);
}

KELV_EXPORT int32_t Kelv_GetDevicesInfo(char16_t** info) {
  using namespace api;
  return handOutText("Kelv_GetDevicesInfo", info, "", [](Module& m, std::string& t) {
    t = devicesXml(m);
    return 0;
  });
}

KELV_EXPORT int32_t Kelv_OpenDevice(const char16_t* id, int32_t reserved) {
  using namespace api;
  return deviceCall("Kelv_OpenDevice", id, arg(id) + ", " + std::to_string(reserved), [](Module&, Device& d) {
    d.opened = true;
    return 0;
  });
}

KELV_EXPORT int32_t Kelv_CloseDevice(const char16_t* id, int32_t reserved) {
  using namespace api;
  return deviceCall("Kelv_CloseDevice", id, arg(id) + ", " + std::to_string(reserved),
                    [](Module&, Device& d) {
                      d.opened = false;
                      return 0;
                    });
}

KELV_EXPORT int32_t Kelv_IsDeviceOpened(const char16_t* id, int32_t* opened) {
  using namespace api;
  return stateQuery("Kelv_IsDeviceOpened", id, opened, &Device::opened);
}

KELV_EXPORT int32_t Kelv_IsDeviceReady(const char16_t* id, int32_t* ready) {
  using namespace api;
  // Ready is the same flag as opened, so a device is ready as soon as Kelv_OpenDevice succeeds and
  // stops being ready when it is closed.
  return stateQuery("Kelv_IsDeviceReady", id, ready, &Device::opened);
}

KELV_EXPORT int32_t Kelv_IsDeviceAcquiring(const char16_t* id, int32_t* acquiring) {
  using namespace api;
  return stateQuery("Kelv_IsDeviceAcquiring", id, acquiring, &Device::acquiring);
}

KELV_EXPORT int32_t Kelv_BeginAcquisitionProcess(const char16_t* id, int32_t position, int32_t impression) {
  using namespace api;
  // Set by the body under the mutex and acted on after deviceCall has released it. It stays false
  // when a failure is configured or the device is unknown, because the body does not run then.
  bool run = false;
  int32_t rc = deviceCall("Kelv_BeginAcquisitionProcess", id,
                          arg(id) + ", " + std::to_string(position) + ", " + std::to_string(impression),
                          [&](Module& m, Device&) {
                            run = m.acquisition.enabled;
                            return 0;
                          });
  if (run) RunAcquisition(arg(id));
  return rc;
}

KELV_EXPORT int32_t Kelv_CancelAcquisition(const char16_t* id) {
  using namespace api;
  // One flag serves the whole module. It is raised before any check, so it takes effect even if
  // the call then fails for an unknown device.
  Module::Get().cancelAcquisition = true;
  return deviceCall("Kelv_CancelAcquisition", id, arg(id), [](Module&, Device&) { return 0; });
}

KELV_EXPORT int32_t Kelv_RequestAcquisitionOverride(const char16_t* id) {
  using namespace api;
  return deviceCall("Kelv_RequestAcquisitionOverride", id, arg(id), [](Module&, Device&) { return 0; });
}

KELV_EXPORT int32_t Kelv_AdjustAcquisitionProcess(const char16_t* id, const char16_t* type,
                                                  const char16_t* value) {
  using namespace api;
  // The adjustment is only logged; no device state changes.
  return deviceCall("Kelv_AdjustAcquisitionProcess", id, arg(id) + ", " + arg(type) + ", " + arg(value),
                    [](Module&, Device&) { return 0; });
}

KELV_EXPORT int32_t Kelv_RegisterDeviceCallback(const char16_t* id, void* context, int32_t event,
                                                KelvCallback callback) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  int32_t rc = m.ResultOf("Kelv_RegisterDeviceCallback");
  // A null id is accepted and stands for no particular device; any other id must belong to a known
  // one.
  if (rc == 0 && id && !m.FindDevice(arg(id))) rc = kNoMatchingDevice;
  if (rc == 0) {
    // One slot per device and event: a second registration replaces the first, and a null callback
    // removes it. A null id is stored as empty text, the key under which Deliver looks up connect
    // and device-count events.
    auto key = std::make_pair(id ? arg(id) : std::string(), event);
    if (callback)
      m.registrations[key] = Registration{callback, context};
    else
      m.registrations.erase(key);
  }
  return done(m, "Kelv_RegisterDeviceCallback",
              arg(id) + ", " + ptr(context) + ", " + std::to_string(event) + ", " +
                  ptr(reinterpret_cast<void*>(callback)),
              rc);
}

KELV_EXPORT int32_t Kelv_SetVisualizationWindow(const char16_t* id, void* window, const char16_t* kind,
                                                int32_t reserved) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  // The device is not looked up here, so an unknown id still gets the configured result.
  return done(m, "Kelv_SetVisualizationWindow",
              arg(id) + ", " + ptr(window) + ", " + arg(kind) + ", " + std::to_string(reserved),
              m.ResultOf("Kelv_SetVisualizationWindow"));
}

KELV_EXPORT int32_t Kelv_GetProperties(const char16_t* id, char16_t** properties) {
  using namespace api;
  return handOutText("Kelv_GetProperties", properties, arg(id), [&](Module& m, std::string& t) {
    Device* d = m.FindDevice(arg(id));
    if (!d) return kNoMatchingDevice;
    t = propertiesXml(m, *d);
    return 0;
  });
}

KELV_EXPORT int32_t Kelv_SetProperties(const char16_t* id, const char16_t* properties) {
  using namespace api;
  // The XML is logged but not parsed, so a later Kelv_GetProperties does not reflect it.
  return deviceCall("Kelv_SetProperties", id, arg(id) + ", " + arg(properties),
                    [](Module&, Device&) { return 0; });
}

KELV_EXPORT int32_t Kelv_GetProperty(const char16_t* id, const char16_t* name, char16_t** value) {
  using namespace api;
  return handOutText("Kelv_GetProperty", value, arg(id) + ", " + arg(name), [&](Module& m, std::string& t) {
    Device* d = m.FindDevice(arg(id));
    if (!d) return kNoMatchingDevice;
    // Names must match exactly, including case, and the first match wins.
    for (const auto& p : d->properties)
      if (p.first == arg(name)) {
        t = p.second;
        return 0;
      }
    return kInvalidPropertyName;
  });
}

KELV_EXPORT int32_t Kelv_SetProperty(const char16_t* id, const char16_t* name, const char16_t* value) {
  using namespace api;
  return deviceCall("Kelv_SetProperty", id, arg(id) + ", " + arg(name) + ", " + arg(value),
                    [&](Module&, Device& d) {
                      // Only a property the device already has can be set; an unknown name gives
                      // -24 and adds nothing.
                      for (auto& p : d.properties)
                        if (p.first == arg(name)) {
                          // Kelv_GetProperty returns the new value from now on. Kelv_GetProperties
                          // shows it too, unless a fixed XML text is stored for the device. A null
                          // value is stored as the word "null".
                          p.second = arg(value);
                          return 0;
                        }
                      return kInvalidPropertyName;
                    });
}

KELV_EXPORT int32_t Kelv_SetOutputData(const char16_t* id, KelvOutputData data) {
  using namespace api;
  Module& m = Module::Get();
  int32_t rc;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    rc = m.ResultOf("Kelv_SetOutputData");
    // Log copies the payload, so the caller may free its buffer after the call. Null data is
    // logged as an empty payload, not a missing one: KelvStub_LogPayload then returns 0 rather
    // than -1.
    m.Log("Kelv_SetOutputData(" + arg(id) + ", size " + std::to_string(data.size) + ", format " +
              std::to_string(data.format) + ", type " + std::to_string(data.outputType) + ", second " +
              ptr(data.secondBuffer) + ") = " + std::to_string(rc),
          data.data ? data.data : "", data.data ? data.size : 0);
  }
  // Type 3 is touch display content, which gets a simulated user answer. The call comes after the
  // lock's scope has ended.
  if (rc == 0 && data.outputType == 3) AnswerUserOutput(arg(id));
  return rc;
}

KELV_EXPORT int32_t Kelv_Free(char16_t* text) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  // The pointer is only compared, not read, so a foreign or already freed one can be counted. Null
  // is not in the set either and also counts as a bad free with -31.
  auto it = m.handedOut.find(text);
  if (it == m.handedOut.end()) {
    ++m.badFrees;
    return done(m, "Kelv_Free", ptr(text), -31);
  }
  delete[] * it;
  // Forgetting the pointer makes a second free of the same text a bad one, as long as the address
  // has not been handed out again.
  m.handedOut.erase(it);
  return done(m, "Kelv_Free", "set", 0);
}

#ifndef KELVRA_STUB_WITHOUT_RENDER_GRAPHICS
// Defining the macro builds a library without this export, so a program can be tested against a
// module that lacks the function.
KELV_EXPORT int32_t Kelv_RenderGraphics(const char16_t* id, const char16_t* graphics) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  return done(m, "Kelv_RenderGraphics", arg(id) + ", " + arg(graphics), m.ResultOf("Kelv_RenderGraphics"));
}
#endif

// Control exports.

KELV_EXPORT int32_t KelvStub_Command(const char* line) {
  using namespace api;
  // A null line is refused without reaching RunCommand.
  return line && RunCommand(line) ? 0 : -1;
}

KELV_EXPORT void KelvStub_WaitIdle() {
  using namespace api;
  // Takes no module mutex, since the threads it waits for may need it. Call it from outside those
  // threads.
  Module::Get().JoinAll();
}

KELV_EXPORT int32_t KelvStub_LogCount() {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  return static_cast<int32_t>(m.log.size());
}

namespace {
// Returns the full size even when less was copied, so a caller can detect a cut or ask for the
// size with a null buffer. "abcdef" with capacity 4 and a terminator stores "abc" plus the zero
// and returns 6.
int32_t copyOut(const void* src, size_t size, void* buffer, int32_t capacity, bool terminate) {
  if (buffer && capacity > 0) {
    // The capacity is at least 1 here, so leaving room for the terminator cannot wrap below zero;
    // capacity 1 stores just the terminator.
    size_t n = std::min(size, static_cast<size_t>(capacity) - (terminate ? 1 : 0));
    std::memcpy(buffer, src, n);
    if (terminate) static_cast<char*>(buffer)[n] = 0;
  }
  return static_cast<int32_t>(size);
}
}  // namespace

KELV_EXPORT int32_t KelvStub_LogLine(int32_t index, char* buffer, int32_t capacity) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (index < 0 || static_cast<size_t>(index) >= m.log.size()) return -1;
  const std::string& l = m.log[static_cast<size_t>(index)].line;
  return copyOut(l.data(), l.size(), buffer, capacity, true);
}

KELV_EXPORT int32_t KelvStub_LogPayload(int32_t index, void* buffer, int32_t capacity) {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (index < 0 || static_cast<size_t>(index) >= m.log.size()) return -1;
  const LogEntry& e = m.log[static_cast<size_t>(index)];
  // -1 separates a call logged without payload from one with an empty payload, which returns 0.
  if (!e.hasPayload) return -1;
  return copyOut(e.payload.data(), e.payload.size(), buffer, capacity, false);
}

KELV_EXPORT int32_t KelvStub_OutstandingTexts() {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  // Anything above 0 once a test has cleaned up is a text that was not returned through Kelv_Free.
  return static_cast<int32_t>(m.handedOut.size());
}

KELV_EXPORT int32_t KelvStub_BadFrees() {
  using namespace api;
  Module& m = Module::Get();
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.badFrees;
}

KELV_EXPORT int32_t KelvStub_CallbacksRun() {
  using namespace api;
  // Read without the mutex. Event threads may still be raising it, so wait with KelvStub_WaitIdle
  // first for a settled number.
  return Module::Get().callbacksRun.load();
}
