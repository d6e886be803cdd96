// The device monitor and the device list's teardown over a fake connector: this test program
// supplies the connector factory itself, so no service or pipe is involved.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "device_io/DeviceList.h"
#include "device_io/DeviceMonitor.h"
#include "device_io/IUnifiedDeviceMonitorConnector.h"
#include "device_io/ScannerInterfaceClasses.h"

namespace {

// Global so that it outlives the connector, whose destructor still adds an entry.
std::vector<std::string> calls;  // what the monitor did to the connector, in order

// Switches for the fake connector and its factory, read at the moment of each call. A test has to
// set them before the call they affect, which for a device list with a monitor means before its
// constructor.
struct Behaviour {
  bool createNull = false;
  bool startThrows = false;
  bool stopThrows = false;
  bool connectOnStart = false;  // call the connected callback from start, as the device list needs
  std::string failReason;       // with connectOnStart: a failed first enumeration (kind 4) first
  bool threadLeft = false;      // the stop at exit leaves the notification thread running
};
Behaviour behaviour;

const char kUsbClass[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

class FakeConnector;
// The connector that exists now, or null. It gives the tests access to an object that the monitor
// creates and owns, and it has room for only one at a time.
FakeConnector* live = nullptr;

class FakeConnector : public IUnifiedDeviceMonitorConnector {
 public:
  FakeConnector() { live = this; }
  ~FakeConnector() override {
    calls.push_back("destroyed");
    live = nullptr;
  }
  void registerDeviceClass(const std::string& c) override { calls.push_back("register " + c); }
  void unregisterDeviceClass(const std::string& c) override { calls.push_back("unregister " + c); }
  void setDeviceChangeCallback(DeviceChangeCallback cb, void* user) override {
    // Setting a null callback is logged as clearing, so that the order of the clean-up can be
    // checked.
    calls.push_back(cb ? "device callback" : "device callback cleared");
    change = cb;
    changeUser = user;
  }
  void setConnectedCallback(ConnectedCallback cb, void* user) override {
    calls.push_back(cb ? "connected callback" : "connected callback cleared");
    connected = cb;
    connectedUser = user;
  }
  // Everything is delivered inside this call, on the caller's thread. A failure goes out before
  // the connected call, so the list already has the reason when it learns that the enumeration is
  // over.
  bool start() override {
    calls.push_back("start");
    if (behaviour.startThrows) throw ErrorInternalCommunication("no service");
    if (!behaviour.failReason.empty() && change) change(changeUser, kUsbClass, behaviour.failReason, 4);
    if (behaviour.connectOnStart && connected) connected(connectedUser);
    return false;  // the result is not used
  }
  void stop() override {
    calls.push_back("stop");
    // The call is logged before the throw, so a failed stop still appears in the list of calls.
    if (behaviour.stopThrows) throw ErrorInternalCommunication("Write to pipe failed. GetLastError= 232");
  }
  // Returns whether the notification thread has ended; false leaves the caller with a connector
  // that may still call back. There is no real thread here, and stopThrows has no effect on this
  // way of stopping.
  bool stopWithin(int timeoutMs) override {
    calls.push_back("stop within");
    lastTimeoutMs = timeoutMs;
    return !behaviour.threadLeft;
  }

  // Delivers one event as the notification thread would, but at once, so results can be checked on
  // the next line. The callback must be set: after it has been cleared this would call a null
  // pointer.
  void fire(const std::string& cls, const std::string& path, int kind) {
    change(changeUser, cls, path, kind);
  }

  DeviceChangeCallback change = nullptr;
  void* changeUser = nullptr;
  ConnectedCallback connected = nullptr;
  void* connectedUser = nullptr;
  int lastTimeoutMs = -1;
};

class Recorder : public device_io::DeviceMonitorClient {
 public:
  void OnDeviceArrival(const std::string& path, const device_io::DeviceInfo& info) override {
    // Logs the path argument and the path inside the info separately, so a mix-up between them
    // would show.
    seen.push_back("arrival " + path + " info " + info.m_classText + " " + info.m_devicePath);
  }
  void OnDeviceRemoval(const std::string& path) override { seen.push_back("removal " + path); }
  void OnPowerSuspend() override { seen.push_back("suspend"); }
  void OnPowerResume() override { seen.push_back("resume"); }
  void OnMonitorConnected() override { seen.push_back("connected"); }
  void OnMonitorStartFailed(const std::string& reason) override { seen.push_back("start failed " + reason); }
  std::vector<std::string> seen;
};

// Resets the shared call log and the switches before each test, since they would otherwise carry
// over from the one before.
class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    behaviour = Behaviour{};
  }
  // Runs after the locals of the test body are gone, so a connector still alive here was not
  // released by its monitor or list.
  void TearDown() override { EXPECT_EQ(live, nullptr) << "connector not destroyed"; }
};

const std::string k1394 = device_io::kIeee1394ScannerInterfaceClass;
const std::string kUsb = device_io::kUsbDeviceInterfaceClass;

}  // namespace

IUnifiedDeviceMonitorConnector* CreateUnifiedDeviceMonitorConnector(int kind) {
  calls.push_back("create " + std::to_string(kind));
  // The attempt is logged before null is returned, so a test can tell a failed creation from none
  // at all.
  if (behaviour.createNull) return nullptr;
  return new FakeConnector();
}

void DestroyUnifiedDeviceMonitorConnector(IUnifiedDeviceMonitorConnector*& connector) {
  delete connector;
  connector = nullptr;
}

TEST_F(Monitor, StartRegistersTheIeee1394ClassFirstAndStopUndoesItInOrder) {
  Recorder client;
  {
    device_io::DeviceMonitor monitor(&client);
    EXPECT_TRUE(calls.empty());  // no connector before Start
    monitor.Start();
    // Callbacks and classes are in place before start, so an event delivered during start already
    // finds its receiver.
    EXPECT_EQ(calls, (std::vector<std::string>{"create 0", "device callback", "connected callback",
                                               "register " + k1394, "register " + kUsb, "start"}));
    calls.clear();
    monitor.Stop();
    // The stop comes first, while the callbacks are still set, and ends deliveries before anything
    // is taken away. The classes go in the order in which they were registered, and the connector
    // is destroyed last.
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "unregister " + k1394, "unregister " + kUsb,
                                               "device callback cleared", "connected callback cleared",
                                               "destroyed"}));
  }
  // Pins the text of both constants; the comparisons above use the constants themselves and would
  // not notice a changed value.
  EXPECT_EQ(k1394, "{8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}");
  EXPECT_EQ(kUsb, "{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

TEST_F(Monitor, EachConnectorKindReachesTheClientAsItsCall) {
  const std::string path = "\\\\?\\usb#vid_7a2e&pid_0103#sn0001#" + kUsb;
  struct Case {
    int kind;
    std::vector<std::string> seen;
  } cases[] = {
      {0, {"arrival " + path + " info " + kUsb + " " + path}},
      {1, {"removal " + path}},
      {2, {"suspend"}},
      {3, {"resume"}},
      {4, {"start failed " + path}},  // kind 4 carries the reason in the path argument
      {5, {}},
      {-1, {}},
      {1000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Recorder client;
    device_io::DeviceMonitor monitor(&client);
    monitor.Start();
    // Must be fatal, because the next line uses the pointer.
    ASSERT_NE(live, nullptr);
    live->fire(kUsb, path, c.kind);
    EXPECT_EQ(client.seen, c.seen);
    monitor.Stop();
  }
}

TEST_F(Monitor, ArrivalsKeepTheirOwnClassAndTheConnectedCallbackReachesTheClient) {
  Recorder client;
  device_io::DeviceMonitor monitor(&client);
  monitor.Start();
  // Both classes are registered by now, yet each arrival must carry the class of its own event and
  // not, say, the one registered last.
  live->fire(k1394, "a", 0);
  live->fire(kUsb, "b", 0);
  live->connected(live->connectedUser);
  EXPECT_EQ(client.seen, (std::vector<std::string>{"arrival a info " + k1394 + " a",
                                                   "arrival b info " + kUsb + " b", "connected"}));
  monitor.Stop();
}

// When the factory gives null, Start and Stop both return normally, and the client simply never
// hears anything.
TEST_F(Monitor, NoConnectorMeansStartAndStopDoNothing) {
  behaviour.createNull = true;
  Recorder client;
  device_io::DeviceMonitor monitor(&client);
  monitor.Start();
  monitor.Stop();
  EXPECT_EQ(calls, std::vector<std::string>{"create 0"});
}

TEST_F(Monitor, ConnectorExceptionsPassThroughStartAndStopUnchanged) {
  Recorder client;
  {
    behaviour.startThrows = true;
    device_io::DeviceMonitor monitor(&client);
    // The monitor keeps the connector after a failed start, and its destructor releases it at the
    // end of this block.
    EXPECT_THROW(monitor.Start(), IUnifiedDeviceMonitorConnector::ErrorInternalCommunication);
  }  // the connector goes with the monitor
  EXPECT_EQ(calls.back(), "destroyed");
  calls.clear();
  behaviour = Behaviour{};
  behaviour.stopThrows = true;
  {
    // stopThrows is still set when this monitor is destroyed. The destructor must get past that,
    // since an exception leaving it would end the program.
    device_io::DeviceMonitor monitor(&client);
    monitor.Start();
    try {
      monitor.Stop();
      ADD_FAILURE() << "nothing thrown";
    } catch (const IUnifiedDeviceMonitorConnector::ErrorInternalCommunication& e) {
      EXPECT_STREQ(e.what(), "Write to pipe failed. GetLastError= 232");
    }
  }
  EXPECT_EQ(calls.back(), "destroyed");
}

// The service stopped or died under a live list: its destructor still ends normally.
TEST_F(Monitor, ADeviceListWhoseMonitorStopFailsIsDestroyedWithoutThrowing) {
  // A list with a monitor waits in its constructor for the connected call; without this switch it
  // would not return.
  behaviour.connectOnStart = true;
  behaviour.stopThrows = true;
  testing::internal::CaptureStderr();
  {
    device_io::DeviceList_private list({}, true);
    EXPECT_EQ(list.GetCount(), 0);
  }
  // The destructor cannot throw, so the reason of the failed stop goes to stderr, and the text is
  // compared in full.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "device_io::DeviceList: device monitor stop failed: Write to pipe failed. GetLastError= 232\n");
  ASSERT_GE(calls.size(), 2u);
  // After a failed stop nothing is unregistered or cleared: the connector is destroyed directly.
  EXPECT_EQ(calls[calls.size() - 2], "stop");
  EXPECT_EQ(calls.back(), "destroyed");
}

// A failed first enumeration is reported by the constructor even when the stop fails as well.
TEST_F(Monitor, AFailedStartIsReportedEvenWhenTheStopFailsToo) {
  behaviour.connectOnStart = true;
  behaviour.stopThrows = true;
  behaviour.failReason = "SetupDiGetClassDevs() failed. GetLastError= 13";
  try {
    device_io::DeviceList_private list({}, true);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SetupDiGetClassDevs() failed. GetLastError= 13");
  }
  EXPECT_EQ(calls.back(), "destroyed");
}

class Watcher : public device_io::DeviceListWatcher {
 public:
  void OnDeviceAdded(const std::string& path) override { seen.push_back("added " + path); }
  void OnDeviceRemoved(const std::string& path) override { seen.push_back("removed " + path); }
  void OnDeviceListChanged() override { seen.push_back("changed"); }
  std::vector<std::string> seen;
};

// The stop at process exit: once it has begun, a delivery (the one in flight when the thread is
// left, or any later one) reaches no watcher; a connector whose thread was left is never
// unregistered or destroyed, since that thread still uses it; one whose thread ended goes as
// after a plain stop.
TEST_F(Monitor, TheStopAtExitEndsDeliveriesAndKeepsAConnectorWhoseThreadWasLeft) {
  const std::string path = "\\\\?\\usb#vid_7a2e&pid_0103#sn0001#" + kUsb;
  // The calls expected when the thread has ended in time: those of a plain stop, with the bounded
  // stop in place of the unbounded one.
  const std::vector<std::string> released = {"stop within",
                                             "unregister " + k1394,
                                             "unregister " + kUsb,
                                             "device callback cleared",
                                             "connected callback cleared",
                                             "destroyed"};
  for (bool left : {false, true}) {
    SCOPED_TRACE(left ? "thread left" : "thread ended");
    // SetUp runs once per test and not once per pass, so the shared state is reset here by hand.
    calls.clear();
    behaviour = Behaviour{};
    behaviour.connectOnStart = true;
    behaviour.threadLeft = left;
    // Outlives the list in the block below, which may call it until it is destroyed.
    Watcher watcher;
    FakeConnector* connector = nullptr;
    {
      device_io::DeviceList_private list(device_io::DefaultDeviceFilters(), true);
      list.AddWatcher(&watcher, false);
      // Kept aside because the list gives no access to its connector. When the thread has ended,
      // it dangles after the stop and is only used again in the branch where the thread was left.
      connector = live;
      ASSERT_NE(connector, nullptr);
      // Shows that deliveries do reach the watcher before the stop; without this the silence later
      // on would prove nothing.
      connector->fire(kUsb, path, 0);
      EXPECT_EQ(watcher.seen, (std::vector<std::string>{"added " + path, "changed"}));
      calls.clear();
      watcher.seen.clear();
      list.StopMonitorWithin(250);
      EXPECT_EQ(calls, left ? std::vector<std::string>{"stop within"} : released);
      if (left) {
        // The connector may get less than the 250 ms given to the list, but a positive bound and
        // never more.
        EXPECT_GT(connector->lastTimeoutMs, 0);
        EXPECT_LE(connector->lastTimeoutMs, 250);
        // A removal, an arrival and a suspend, all delivered late. The callbacks were not cleared,
        // so these calls still come in and must be stopped before they reach the watcher. The path
        // removed is really listed, so it would otherwise be announced.
        connector->fire(kUsb, path, 1);
        connector->fire(kUsb, path + "x", 0);
        connector->fire(kUsb, path, 2);
      }
    }  // the destructor's stop finds nothing more to do
    // The same list of calls as before the block ended: the destructor neither stops a second time
    // nor destroys the connector that was left.
    EXPECT_EQ(calls, left ? std::vector<std::string>{"stop within"} : released);
    // Empty also after the destructor: once the stop at exit has begun, not even the device still
    // listed is announced as removed.
    EXPECT_EQ(watcher.seen, std::vector<std::string>{});
    if (left) {
      EXPECT_EQ(live, connector);
      // The connector stays allocated on purpose, so the pointer is reset here to let TearDown
      // pass.
      live = nullptr;  // kept for good
    }
  }
}
