// The device list over the monitor service: arrivals, removals, suspend and resume as its
// watchers see them.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "device_io/Device.h"
#include "device_io/DeviceFilter.h"
#include "device_io/DeviceList.h"
#include "device_io/DeviceListWatcher.h"
#include "transport_chain.h"

using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

// Both sides of each path comparison against recorded calls are folded with this, so a difference
// in letter case alone can't fail a test. The cast to unsigned char matters: std::tolower is
// undefined for negative char values.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Records every call; on removal it checks the transport is still reachable through the list.
class Recorder : public device_io::DeviceListWatcher {
 public:
  // Takes the address of the caller's list pointer, since the recorder is built before the list
  // exists. The pointer must be set before the first removal arrives, because OnDeviceRemoved
  // dereferences it.
  explicit Recorder(device_io::DeviceList** list) : list_(list) {}
  void OnDeviceAdded(const std::string& path) override { add("added " + lower(path)); }
  void OnDeviceRemoved(const std::string& path) override {
    bool reachable = false;
    // A lookup that throws counts as unreachable, so the failure shows up in the recorded text
    // instead of escaping into the code that made the call.
    try {
      reachable = (*list_)->getDevice(path) != nullptr;
    } catch (...) {
    }
    add(std::string(reachable ? "removed " : "removed-unreachable ") + lower(path));
  }
  void OnDeviceListChanged() override { add("changed"); }

  std::vector<std::string> Take() {
    // The lock lets the test thread poll and drain while calls arrive on another. Swapping empties
    // the record, so the next Count() starts from zero.
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_.size();
  }

 private:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
  }
  device_io::DeviceList** list_;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

class DeviceListChain : public Chain {};

TEST_F(DeviceListChain, WatchersSeeArrivalRemovalSuspendAndResumeInOrder) {
  StartMonitor();
  Plug("HALVIK_2", "TRL001");
  const std::string first = lower(PathOf("TRL001"));
  ASSERT_FALSE(first.empty());

  device_io::DeviceList* listPointer = nullptr;
  Recorder recorder(&listPointer);
  // Declared after the recorder and so destroyed before it: the watcher outlives the list even
  // when an ASSERT leaves the test early.
  device_io::DeviceList list(device_io::DefaultDeviceFilters());
  listPointer = &list;
  ASSERT_TRUE(Eventually([&] { return list.GetCount() == 1; }));
  list.AddWatcher(&recorder, false);

  Plug("MOSKEL", "TRL002");
  const std::string second = lower(PathOf("TRL002"));
  // One arrival makes two calls, "added" and then "changed"; waiting for just one could drain the
  // record between them.
  ASSERT_TRUE(Eventually([&] { return recorder.Count() >= 2; }));
  EXPECT_EQ((std::vector<std::string>{"added " + second, "changed"}), recorder.Take());
  ASSERT_EQ(2, list.GetCount());
  device_io::Device* transport = nullptr;
  for (const auto& p : list.GetDevicePaths())
    if (lower(p) == second) transport = list.getDevice(p);
  ASSERT_NE(nullptr, transport);
  EXPECT_EQ(second, lower(transport->GetPath()));

  Ctl({"unplug", "TRL002"});
  ASSERT_TRUE(Eventually([&] { return recorder.Count() >= 2; }));
  EXPECT_EQ((std::vector<std::string>{"removed " + second, "changed"}), recorder.Take());
  EXPECT_EQ(1, list.GetCount());

  Plug("MOSKEL", "TRL003");
  const std::string third = lower(PathOf("TRL003"));
  ASSERT_TRUE(Eventually([&] { return recorder.Count() >= 2; }));
  // Drops the two calls for TRL003, so the wait for four below counts only what suspend causes.
  recorder.Take();
  ASSERT_EQ(2, list.GetCount());
  std::vector<std::string> before = list.GetDevicePaths();

  Ctl({"suspend"});
  // Two listed scanners, each giving a removal and a "changed", make four calls.
  ASSERT_TRUE(Eventually([&] { return recorder.Count() >= 4; }));
  std::vector<std::string> calls = recorder.Take();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("changed", calls[1]);
  EXPECT_EQ("changed", calls[3]);
  // Either scanner may go first, so the removals at 0 and 2 are sorted before comparing; the
  // alternation with "changed" is still fixed.
  std::vector<std::string> removed = {calls[0], calls[2]};
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected = {"removed " + first, "removed " + third};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, removed);
  EXPECT_EQ(0, list.GetCount());

  Ctl({"resume"});
  ASSERT_TRUE(Eventually([&] { return list.GetCount() == 2; }));
  // Compared unsorted and unfolded: resume must bring back the same paths in the same order.
  EXPECT_EQ(before, list.GetDevicePaths());
  // Resume is silent; a later arrival is still reported, so the calls above were not just late.
  Plug("HALVIK_3", "TRL004");
  const std::string fourth = lower(PathOf("TRL004"));
  ASSERT_TRUE(Eventually([&] { return recorder.Count() >= 2; }));
  EXPECT_EQ((std::vector<std::string>{"added " + fourth, "changed"}), recorder.Take());
  list.RemoveWatcher(&recorder);
}

}  // namespace
