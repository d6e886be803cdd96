/*
 * Runs a touch pad against a scripted scanner and checks when it polls and which reports become
 * events. The pad calls back from its own thread, so record() and the test share Seen under its
 * lock, and the test waits with eventually() instead of expecting results at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/ITouchPad.h"
#include "device_test/PartScanner.h"

namespace {

using device_test::PartScanner;

struct Seen {
  std::mutex lock;
  std::vector<ORVA::TouchPadEvent> events;
  size_t size() {
    std::lock_guard<std::mutex> g(lock);
    return events.size();
  }
};

void record(const ORVA::TouchPadEvent* event, void* user) {
  auto* seen = static_cast<Seen*>(user);
  std::lock_guard<std::mutex> g(seen->lock);
  // Copies the event, so the test can read it after the callback has returned.
  seen->events.push_back(*event);
}

bool eventually(const std::function<bool()>& f) {
  // Waits up to about 15 s (3000 steps of 5 ms). f runs once more for the result, so its condition
  // must stay true once reached.
  for (int i = 0; i < 3000 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return f();
}

TEST(TouchPad, PollsOnlyWithACallbackAndDropsOldReports) {
  PartScanner scanner("V130.1");
  ORVA::PartSize size{800, 480};
  std::unique_ptr<ORVA::ITouchPad> pad(ORVA::CreateTouchPad(&scanner, 6, &size, 0));
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->GetSize()->height, 480);
  EXPECT_TRUE(scanner.Sent().empty());
  scanner.Queue("81 01 P 50 60 0 Z 0 0 0");  // stale: drained before polling
  scanner.Queue("80 00 P 50 60 0 Z 0 0 0");
  Seen seen;
  ASSERT_EQ(pad->SetCallback(record, &seen), 0);
  // Without this wait, the reports queued next could be drained together with the stale ones.
  ASSERT_TRUE(eventually([&] { return scanner.Sent().size() >= 4; }));  // two drained, then polling
  scanner.Queue("81 01 P 100 200 0 Z 0 0 0");                           // contact
  scanner.Queue("01 00 P 100 200 0 Z 0 0 0");                           // status without bit 7: ignored
  scanner.Queue("81 09 P 100 200 0 Z 0 0 0");                           // extra bits: ignored
  scanner.Queue("80 00 P 100 200 0 Z 0 0 0");                           // release
  ASSERT_TRUE(eventually([&] { return seen.size() == 1; }));
  {
    // The inner block frees the lock before SetCallback, so a record() call on the pad's thread
    // cannot be left waiting for it.
    std::lock_guard<std::mutex> g(seen.lock);
    EXPECT_EQ(seen.events[0].startX, 100);
    EXPECT_EQ(seen.events[0].startY, 200);
    EXPECT_EQ(seen.events[0].gesture, 1);
  }
  ASSERT_EQ(pad->SetCallback(nullptr, nullptr), 0);
  size_t from = scanner.Mark();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(scanner.Sent(from).empty());  // stopped
  EXPECT_EQ(ORVA::CreateTouchPad(&scanner, 5, &size, 0), nullptr);
}

}  // namespace
