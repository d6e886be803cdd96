// The device list's first enumeration over a connector whose notification thread reports as the
// real one does: a failed enumeration makes the constructor throw its reason instead of waiting
// for ever. This program supplies the connector factory itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_io/DeviceList.h"
#include "device_io/IUnifiedDeviceMonitorConnector.h"
#include "device_io/ScannerInterfaceClasses.h"

namespace {

// What the next connector reports. An empty string in failures, or an index past its end, lets
// that class succeed, so {"", "x"} makes only the second registered class fail.
struct Script {
  std::vector<std::string> failures;  // reasons, one per class that fails, in class order
  std::vector<std::string> arrivals;  // USB paths present at the start
};
// Global because the factory is given only a kind; a test must fill it before it constructs the
// list.
Script script;
std::atomic<int> liveConnectors{0};
// Set only once the notification thread has been joined, so true also means that no more callbacks
// can come.
std::atomic<bool> stopped{false};

class ThreadedConnector : public IUnifiedDeviceMonitorConnector {
 public:
  ThreadedConnector() { ++liveConnectors; }
  // Joins in case stop was never called: destroying a std::thread that is still joinable ends the
  // program.
  ~ThreadedConnector() override {
    if (thread_.joinable()) thread_.join();
    --liveConnectors;
  }
  void registerDeviceClass(const std::string& c) override { classes_.push_back(c); }
  void unregisterDeviceClass(const std::string&) override {}
  void setDeviceChangeCallback(DeviceChangeCallback cb, void* user) override {
    change_ = cb;
    changeUser_ = user;
  }
  void setConnectedCallback(ConnectedCallback cb, void* user) override {
    connected_ = cb;
    connectedUser_ = user;
  }
  bool start() override {
    // The thread works on a copy, so it never reads the global while a test assigns a new script.
    const Script s = script;
    thread_ = std::thread([this, s] {
      // Late, so that the constructor is already waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Failures come first, in class order, with the reason in the path argument and kind 4. The
      // arrivals and the connected call follow even then, so the reason has to survive them.
      for (size_t i = 0; i < classes_.size(); ++i)
        if (i < s.failures.size() && !s.failures[i].empty())
          change_(changeUser_, classes_[i], s.failures[i], 4);
      for (const auto& path : s.arrivals) change_(changeUser_, device_io::kUsbDeviceInterfaceClass, path, 0);
      connected_(connectedUser_);
    });
    return true;
  }
  void stop() override {
    // The join waits for the whole script to be delivered. It must not run on the notification
    // thread, which would then wait for itself.
    if (thread_.joinable()) thread_.join();
    stopped = true;
  }
  // The bound is ignored, since the script is short and its thread ends by itself; true says that
  // it has ended.
  bool stopWithin(int) override {
    stop();
    return true;
  }

 private:
  std::vector<std::string> classes_;
  DeviceChangeCallback change_ = nullptr;
  void* changeUser_ = nullptr;
  ConnectedCallback connected_ = nullptr;
  void* connectedUser_ = nullptr;
  std::thread thread_;
};

const std::string kPath = "\\\\?\\usb#vid_7a2e&pid_0103#a1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

}  // namespace

IUnifiedDeviceMonitorConnector* CreateUnifiedDeviceMonitorConnector(int kind) {
  return kind == 0 ? new ThreadedConnector() : nullptr;
}

// Takes the pointer by reference so that the caller's copy becomes null too; deleting a null
// pointer is harmless.
void DestroyUnifiedDeviceMonitorConnector(IUnifiedDeviceMonitorConnector*& connector) {
  delete connector;
  connector = nullptr;
}

namespace {

// The list's destructor does not run when its constructor throws. The checks after the catch
// therefore show that the constructor's own failure path stopped the connector and destroyed it.
TEST(DeviceListStart, AFailedFirstEnumerationThrowsItsReason) {
  struct Case {
    const char* name;
    std::vector<std::string> failures;
    const char* reason;
  } cases[] = {
      {"first class",
       {"SetupDiGetClassDevs() failed. GetLastError= 13", ""},
       "SetupDiGetClassDevs() failed. GetLastError= 13"},
      {"second class",
       {"", "SetupDiGetClassDevs() failed. GetLastError= 31"},
       "SetupDiGetClassDevs() failed. GetLastError= 31"},
      {"both: the first reason", {"first reason", "second reason"}, "first reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A device is present in every case, so a failure must win even though an arrival is reported
    // as well.
    script = Script{c.failures, {kPath}};
    stopped = false;
    try {
      device_io::DeviceList list(device_io::DefaultDeviceFilters());
      ADD_FAILURE() << "constructed, count " << list.GetCount();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(c.reason, e.what());
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(0, liveConnectors);
  }
}

// The arrival comes about 50 ms after start, yet the count is checked without a wait: the
// constructor returns only after the first enumeration has been delivered.
TEST(DeviceListStart, ASuccessfulFirstEnumerationListsWhatIsPresent) {
  script = Script{{}, {kPath}};
  stopped = false;
  {
    device_io::DeviceList list(device_io::DefaultDeviceFilters());
    EXPECT_EQ(1, list.GetCount());
    EXPECT_EQ(list.GetDevicePaths(), std::vector<std::string>{kPath});
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(0, liveConnectors);
}

}  // namespace
