// The manager's device-count and device-removed callbacks, fired on the notification thread while
// the client thread creates and releases devices and scanners come and go.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "chain.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"

using device_e2e::Chain;
using device_e2e::Eventually;

namespace {

// The callbacks write here while the test thread reads, so counts, removed and threads are touched
// only under lock. client is set before the callbacks are registered and not changed afterwards,
// so it is read without the lock; onClient is atomic because it is raised before the lock is
// taken.
struct Seen {
  std::mutex lock;
  std::vector<int32_t> counts;
  std::vector<std::string> removed;
  std::set<std::thread::id> threads;
  std::thread::id client;
  std::atomic<int> onClient{0};
};

// user is the Seen given at registration, which must outlive that registration. A call on the
// client's own thread is only counted here and judged at the end of the test.
void onCount(int32_t count, void* user) {
  auto* seen = static_cast<Seen*>(user);
  if (std::this_thread::get_id() == seen->client) seen->onClient++;
  std::lock_guard<std::mutex> guard(seen->lock);
  seen->counts.push_back(count);
  seen->threads.insert(std::this_thread::get_id());
}

void onRemoved(const std::string& path, void* user) {
  auto* seen = static_cast<Seen*>(user);
  if (std::this_thread::get_id() == seen->client) seen->onClient++;
  std::lock_guard<std::mutex> guard(seen->lock);
  seen->removed.push_back(path);
  seen->threads.insert(std::this_thread::get_id());
}

// True only when the daemon accepted the command; its reply text is dropped. It asserts nothing
// itself, so the plugging thread can count failures and leave the verdict to the test thread.
bool control(const std::vector<std::string>& words) {
  std::string text;
  return devhost_daemon::SendControl(words, &text) == 0;
}

class Callbacks : public Chain {};

}  // namespace

TEST_F(Callbacks, CountAndRemovalReachTheNotificationThreadWhileTheClientWorks) {
  Plug("HALVIK_2", "CBK000");
  ASSERT_TRUE(WaitForCount(1));
  Seen seen;
  seen.client = std::this_thread::get_id();
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->RegisterCallbackDeviceCount(onCount, &seen));
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->RegisterCallbackDeviceRemoved(onRemoved, &seen));

  // Scanners come and go on a thread of their own; the last state is one extra scanner plugged.
  const std::vector<std::string> transient{"CBK001", "CBK002", "CBK003"};
  std::atomic<bool> plugging{true};
  std::atomic<int> controlFailures{0};
  std::thread plugger([&] {
    for (const auto& serial : transient) {
      if (!control({"plug", "MOSKEL", serial})) controlFailures++;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!control({"unplug", serial})) controlFailures++;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // This plug comes before plugging is cleared, so the client loop cannot end until the last
    // change has been requested.
    if (!control({"plug", "HALVIK_3", "CBK004"})) controlFailures++;
    plugging = false;
  });

  int created = 0;
  // The client keeps creating and releasing while scanners change, about 1.8 seconds for three
  // rounds of two 300 ms pauses. The second condition guarantees three rounds even if the plugging
  // ends early.
  while (plugging || created < 3) {
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 25, std::string("CBK000")));
    std::string serial;
    EXPECT_EQ(ORVA::STATUS_OK, device->GetSerialNumber(serial));
    EXPECT_EQ("CBK000", serial);
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->ReleaseDevice(&device));
    EXPECT_EQ(nullptr, device);
    ++created;
  }
  plugger.join();
  ASSERT_EQ(0, controlFailures.load());
  ASSERT_TRUE(WaitForCount(2));

  // Every transient scanner was reported removed by its path; the final count is two.
  EXPECT_TRUE(Eventually([&] {
    // The lock is taken afresh at each poll and dropped in between, so the notification thread can
    // still add the entries being waited for.
    std::lock_guard<std::mutex> guard(seen.lock);
    std::set<std::string> paths(seen.removed.begin(), seen.removed.end());
    for (const auto& serial : transient)
      if (!paths.count(device_e2e::UsbPath(serial))) return false;
    return !seen.counts.empty() && seen.counts.back() == 2;
  }));
  {
    std::lock_guard<std::mutex> guard(seen.lock);
    for (const auto& path : seen.removed) {
      EXPECT_TRUE(std::any_of(transient.begin(), transient.end(), [&](const std::string& s) {
        return device_e2e::UsbPath(s) == path;
      })) << path;  // the scanner that stayed is never reported removed
    }
    // CBK000 stays plugged throughout, so the count is 1 between transient scanners and 2 while
    // one of them, or finally CBK004, is present.
    for (int32_t count : seen.counts) {
      EXPECT_GE(count, 1);
      EXPECT_LE(count, 2);  // the transient scanners never overlap
    }
    // One id in the set means that both kinds of callback came from the same thread.
    EXPECT_EQ(1u, seen.threads.size());
  }
  EXPECT_EQ(0, seen.onClient.load());

  // Unregistered, nothing more arrives.
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->RegisterCallbackDeviceCount(nullptr, nullptr));
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->RegisterCallbackDeviceRemoved(nullptr, nullptr));
  size_t countsBefore, removedBefore;
  {
    std::lock_guard<std::mutex> guard(seen.lock);
    countsBefore = seen.counts.size();
    removedBefore = seen.removed.size();
  }
  Unplug("CBK004");
  // Waiting until the manager itself counts one device shows that it has noticed the removal.
  // Without this, the sizes below could match merely because nothing had been processed yet.
  ASSERT_TRUE(WaitForCount(1));
  std::lock_guard<std::mutex> guard(seen.lock);
  EXPECT_EQ(countsBefore, seen.counts.size());
  EXPECT_EQ(removedBefore, seen.removed.size());
}
