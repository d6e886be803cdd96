/*
 * Keeps the one shared state behind the API functions and runs the event threads that call back
 * into the application. Deliver looks up a registration and calls it with the argument list its
 * event code requires. Spawn and JoinAll manage the threads under a mutex of their own, apart from
 * the one that guards the state. A scenario file can set the state up while the library loads.
 */
#include "module.h"

#include <cstdlib>
#include <fstream>

#include "text.h"

namespace kelvra_stub {

// Built on first use, so it is ready even for code that runs during static initialisation.
Module& Module::Get() {
  static Module module;
  return module;
}

Module::Module() = default;

// The library's unload ends here: no callback may run once the loader let go of the code.
Module::~Module() {
  JoinAll();
  // Frees the texts the application did not return.
  for (char16_t* t : handedOut) delete[] t;
}

int32_t Module::ResultOf(const std::string& function) const {
  auto it = results.find(function);
  // A function without a configured result succeeds with 0.
  return it == results.end() ? 0 : it->second;
}

// The pointer leads into the device list, so use it only while holding the mutex and while the
// list is unchanged.
Device* Module::FindDevice(const std::string& id) {
  for (Device& d : devices)
    if (d.id == id) return &d;
  return nullptr;
}

char16_t* Module::HandOut(const std::string& utf8) {
  std::u16string t = ToUtf16(utf8);
  auto* out = new char16_t[t.size() + 1];
  std::copy(t.begin(), t.end(), out);
  out[t.size()] = 0;
  handedOut.insert(out);
  return out;
}

void Module::Log(std::string line, const void* payload, size_t size) {
  LogEntry e;
  e.line = std::move(line);
  if (payload) {
    e.hasPayload = true;
    const auto* p = static_cast<const uint8_t*>(payload);
    e.payload.assign(p, p + size);  // copied during the call: the caller frees it afterwards
  }
  log.push_back(std::move(e));
}

void Module::Spawn(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  threads_.emplace_back(std::move(work));
}

void Module::JoinAll() {
  // A thread being joined may spawn another, so the loop repeats until a pass finds none. Swapping
  // the batch out lets the joins run without the lock that Spawn needs.
  for (;;) {
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> lock(threadsMutex_);
      done.swap(threads_);
    }
    if (done.empty()) return;
    for (std::thread& t : done) t.join();
  }
}

void Module::Deliver(const std::string& device, int32_t event, const EventArgs& a) {
  Registration reg;
  {
    // The registration is copied under the lock and called after its release, so a callback may
    // itself use API functions that take this mutex.
    std::lock_guard<std::mutex> lock(mutex);
    bool generic = event == kelv_event::kScannerConnect || event == kelv_event::kDeviceCount;
    auto it = registrations.find({generic ? std::string() : device, event});
    if (it == registrations.end() || !it->second.callback) return;
    reg = it->second;
  }
  // dev points into this string, so callbacks get a device id that is valid only during the call.
  std::u16string id = ToUtf16(device);
  const char16_t* dev = id.c_str();
  using namespace kelv_event;
  // Registrations are stored under one general function type. Each must be cast back to the type
  // it was written with, so a new event with arguments needs its own case here.
  switch (event) {
    case kInitProgress:
      reinterpret_cast<KelvInitProgressCallback>(reg.callback)(dev, reg.context, nullptr, a.progress);
      break;
    case kPreview:
    case kScannerUserOutput:
      reinterpret_cast<KelvRecordCallback>(reg.callback)(dev, reg.context, a.record);
      break;
    case kObjectQuality:
      reinterpret_cast<KelvQualityCallback>(reg.callback)(dev, reg.context, a.values.data(),
                                                          static_cast<int32_t>(a.values.size()));
      break;
    case kObjectCount:
    case kObjectDetected:
      reinterpret_cast<KelvIntCallback>(reg.callback)(dev, reg.context, a.number);
      break;
    case kScannerUserInput:
      reinterpret_cast<KelvTextCallback>(reg.callback)(dev, reg.context,
                                                       a.hasText ? a.text.c_str() : nullptr);
      break;
    case kDataAvailable:
      reinterpret_cast<KelvDataAvailableCallback>(reg.callback)(dev, reg.context, nullptr, a.record);
      break;
    case kDeviceCount:
      reinterpret_cast<KelvDeviceCountCallback>(reg.callback)(a.number, reg.context);
      break;
    // The remaining events, such as acquisition started or scanner connected, carry nothing but
    // the device id and context.
    default:
      reinterpret_cast<KelvPlainCallback>(reg.callback)(dev, reg.context);
  }
  // Counted after the callback returns; an event without a registration is not counted.
  ++callbacksRun;
}

namespace {

// The scenario named by the environment runs when the library loads.
struct ScenarioAtLoad {
  // Runs while the library's static objects are built. An unset or empty variable does nothing, a
  // file that cannot be opened yields no lines, and a line that is not understood does not stop
  // the ones after it.
  ScenarioAtLoad() {
    const char* path = std::getenv("KELVRA_STUB_SCENARIO");
    if (!path || !*path) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) RunCommand(line);
  }
} scenarioAtLoad;

}  // namespace

}  // namespace kelvra_stub
