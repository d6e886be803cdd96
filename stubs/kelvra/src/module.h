#pragma once
// State of the Kelvra module stand-in: results per function, devices, properties, registrations,
// the call log, the texts handed out, and the threads that call the callbacks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kelvra/kelvra_api.h"

namespace kelvra_stub {

struct Device {
  std::string id, model, serial, interfaceName;
  bool opened = false;
  bool acquiring = false;
  std::vector<std::pair<std::string, std::string>> properties;
};

struct Registration {
  KelvCallback callback = nullptr;
  void* context = nullptr;
};

struct LogEntry {
  std::string line;
  bool hasPayload = false;
  std::vector<uint8_t> payload;
};

// What a scripted acquisition sends: previews, a final preview, the final image.
struct AcquisitionScript {
  bool enabled = true;
  int previews = 3;
  uint32_t width = 320;
  uint32_t height = 400;
  int delayMs = 40;
};

// A user-output answer to output data sent to the touch display.
struct UserOutputAnswer {
  bool enabled = false;
  uint32_t format = 3;
  uint32_t width = 160;
  uint32_t height = 120;
};

class Module {
 public:
  static Module& Get();
  ~Module();

  std::mutex mutex;  // guards everything below but the threads
  std::map<std::string, int32_t> results;
  std::vector<Device> devices;
  std::string devicesXml;  // replaces the generated list when not empty
  std::map<std::string, std::string> propertiesXml;
  std::string apiProperties =
      "<?xml version=\"1.0\"?><Kelvra><Api>3.2</Api><File>KelvraModule.dll</File>"
      "<Product>Kelvra module stand-in</Product></Kelvra>";
  std::map<std::pair<std::string, int32_t>, Registration> registrations;
  AcquisitionScript acquisition;
  UserOutputAnswer userOutput;
  std::vector<LogEntry> log;
  std::set<char16_t*> handedOut;
  int32_t badFrees = 0;
  std::atomic<int32_t> callbacksRun{0};
  std::atomic<bool> cancelAcquisition{false};

  // The configured result of a function (0 unless set). Caller holds the mutex.
  int32_t ResultOf(const std::string& function) const;
  Device* FindDevice(const std::string& id);
  // A copy the module owns until Kelv_Free. Caller holds the mutex.
  char16_t* HandOut(const std::string& utf8);
  void Log(std::string line, const void* payload = nullptr, size_t size = 0);

  // Runs work on a thread of the module's own.
  void Spawn(std::function<void()> work);
  // Joins every thread started so far; not from a module thread.
  void JoinAll();

  // Calls the registered callback of (device or "" for the generic events, event); args are
  // the event's values after the device id (or count) and the context.
  struct EventArgs {
    float progress = 0;
    const KelvOutputData* record = nullptr;
    std::vector<int32_t> values;
    int32_t number = 0;
    bool hasText = false;
    std::u16string text;
  };
  void Deliver(const std::string& device, int32_t event, const EventArgs& args);

 private:
  Module();
  std::mutex threadsMutex_;
  std::vector<std::thread> threads_;
};

// Runs one scenario command; false when it is not understood.
bool RunCommand(const std::string& line);

}  // namespace kelvra_stub
