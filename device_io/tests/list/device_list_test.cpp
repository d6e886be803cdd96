/*
 * Feeds device lists with arrivals, removals and power events by direct calls and checks what they
 * hold and what their watchers hear. A path and its class text pass through the filters, which
 * decide whether the device is listed and which transport object stands for it. A recorder turns
 * each watcher call into a line of text, so one comparison covers both content and order. The
 * lists are built with false as second argument, and the tests inject the events themselves on
 * their own thread.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "device_io/DeviceList.h"
#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "device_io/ScannerInterfaceClasses.h"

namespace {

using device_io::DeviceInfo;
using device_io::DeviceList_private;

const std::string kUsb = device_io::kUsbDeviceInterfaceClass;
const std::string kPath1 = "\\\\?\\usb#vid_7a2e&pid_0103#a1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::string kPath2 = "\\\\?\\usb#vid_7a2e&pid_0105#b2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Records the notifications as text, in order.
struct Recorder : device_io::DeviceListWatcher {
  explicit Recorder(DeviceList_private* list = nullptr) : list(list) {}
  void OnDeviceRemoved(const std::string& p) override {
    log.push_back("removed " + p);
    // getDevice throws for a path that is not listed, so a list that dropped the device before
    // telling its watchers would fail here with an exception. Without a list the recorder only
    // logs.
    if (list) stillReachable = list->getDevice(p) != nullptr;
  }
  void OnDeviceAdded(const std::string& p) override { log.push_back("added " + p); }
  void OnDeviceListChanged() override { log.push_back("changed"); }
  DeviceList_private* list;
  bool stillReachable = false;
  std::vector<std::string> log;
};

void arrive(DeviceList_private& list, const std::string& path, const std::string& cls = kUsb) {
  list.OnDeviceArrival(path, DeviceInfo(cls, path));
}

TEST(DeviceList, FiltersChooseTheTransport) {
  DeviceList_private list(device_io::DefaultDeviceFilters(), false);
  arrive(list, kPath1);
  arrive(list, kPath2);
  // The path would fit but the class text does not, so the device is ignored.
  arrive(list, "\\\\?\\usb#vid_7a2e&pid_0103#c3#{x}", "{00000000-0000-0000-0000-000000000000}");
  // Only the case of the letters differs from a listed path: the match is case-sensitive, and this
  // one is ignored too.
  arrive(list, "\\\\?\\usb#VID_7A2E&PID_0103#d4#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  ASSERT_EQ(list.GetCount(), 2);
  device_io::Device* first = list.getDevice(kPath1);
  EXPECT_NE(dynamic_cast<device_io::Device_Usb*>(first), nullptr);
  // The first device must be the plain USB transport and not the derived or sibling one that the
  // second path gets.
  EXPECT_EQ(dynamic_cast<device_io::Device_Usb_Us*>(first), nullptr);
  EXPECT_NE(dynamic_cast<device_io::Device_Usb_Us*>(list.getDevice(kPath2)), nullptr);
  EXPECT_EQ(list.GetDevicePaths(), (std::vector<std::string>{kPath1, kPath2}));
}

// A second arrival of the same path replaces the transport without a "removed" line, so a watcher
// can hear "added" twice for one entry.
TEST(DeviceList, ArrivalTwiceKeepsTheSecondTransport) {
  Recorder r;
  DeviceList_private list(device_io::DefaultDeviceFilters(), false);
  list.AddWatcher(&r, false);
  arrive(list, kPath1);
  // Kept for comparison only; after the second arrival this pointer must not be dereferenced.
  device_io::Device* first = list.getDevice(kPath1);
  arrive(list, kPath1);
  EXPECT_NE(list.getDevice(kPath1), first);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(r.log, (std::vector<std::string>{"added " + kPath1, "changed", "added " + kPath1, "changed"}));
}

TEST(DeviceList, RemovalTellsWatchersWhileListed) {
  DeviceList_private list(device_io::DefaultDeviceFilters(), false);
  Recorder r(&list);
  arrive(list, kPath1);
  // With true the watcher is told at once of the devices already listed, followed by one
  // "changed"; with false it hears only later events.
  list.AddWatcher(&r, true);
  // Removing an unknown path changes nothing and tells nobody, as the unchanged log shows.
  list.OnDeviceRemoval("\\\\?\\nothing");
  EXPECT_EQ(r.log, (std::vector<std::string>{"added " + kPath1, "changed"}));
  list.OnDeviceRemoval(kPath1);
  EXPECT_TRUE(r.stillReachable);
  EXPECT_THROW(list.getDevice(kPath1), std::logic_error);
  try {
    list.getDevice(kPath1);
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "device_io::DeviceList_private::getDevice(): no matching device found");
  }
  EXPECT_EQ(r.log.back(), "changed");
  // The recorder needs the list's address and is declared after it, so it is destroyed first. It
  // has to be taken out before that, or the list would be left with a dangling pointer.
  list.RemoveWatcher(&r);
  list.RemoveWatcher(&r);  // not registered any more: nothing happens
}

TEST(DeviceList, SuspendAndResume) {
  Recorder r;
  DeviceList_private list(device_io::DefaultDeviceFilters(), false);
  arrive(list, kPath1);
  arrive(list, kPath2);
  list.AddWatcher(&r, false);
  // The transport must outlive the suspend although the list then counts 0: resume brings back
  // this very object, not a new one.
  device_io::Device* before = list.getDevice(kPath2);
  list.OnPowerSuspend();
  EXPECT_EQ(r.log,
            (std::vector<std::string>{"removed " + kPath1, "changed", "removed " + kPath2, "changed"}));
  EXPECT_EQ(list.GetCount(), 0);
  // Emptied so that a notice sent by the resume would show; watchers hear of the suspend but not
  // of the return.
  r.log.clear();
  list.OnPowerResume();
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(r.log.empty());
  EXPECT_EQ(list.getDevice(kPath2), before);
}

TEST(DeviceList, NotifyExistingOnAnEmptyList) {
  Recorder r;
  DeviceList_private list(device_io::DefaultDeviceFilters(), false);
  list.AddWatcher(&r, true);
  EXPECT_EQ(r.log, std::vector<std::string>{"changed"});
}

TEST(DeviceList, DestructionRemovesEveryDevice) {
  // Declared outside the block because the list still calls its watchers from its destructor.
  Recorder r;
  {
    DeviceList_private list(device_io::DefaultDeviceFilters(), false);
    arrive(list, kPath1);
    list.AddWatcher(&r, false);
  }
  EXPECT_EQ(r.log, (std::vector<std::string>{"removed " + kPath1, "changed"}));
}

TEST(DeviceList, DefaultFiltersInOrder) {
  auto filters = device_io::DefaultDeviceFilters();
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_NE(dynamic_cast<device_io::Filter_Usb*>(filters[0]), nullptr);
  EXPECT_NE(dynamic_cast<device_io::Filter_IEEE1394*>(filters[1]), nullptr);
  EXPECT_NE(dynamic_cast<device_io::Filter_Usb_Us*>(filters[2]), nullptr);
  // The elements are pointers, so equal vectors mean that a second call hands out the same filter
  // objects. Callers share them and must not delete them.
  EXPECT_EQ(device_io::DefaultDeviceFilters(), filters);
}

}  // namespace
