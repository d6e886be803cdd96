// The peers' lines on their own: every event is accounted for by a line, once its interval has
// passed or at the stop, and lines of one kind keep at least an interval apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor_service/peer_log.h"

using monitor_service::PeerLog;

namespace {

using Clock = std::chrono::steady_clock;

// What a log was given, with the time each line came.
class Written {
 public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> g(lock_);
      lines_.push_back({Clock::now(), line});
    };
  }
  // The events the lines of kind account for: one each, or the count it carries.
  long Accounted(const std::string& kind, int* count = nullptr) {
    std::lock_guard<std::mutex> g(lock_);
    long total = 0;
    int n = 0;
    for (const auto& l : lines_) {
      if (l.text.rfind(kind, 0) != 0) continue;
      ++n;
      const auto counted = l.text.find("; ");
      total += counted == std::string::npos ? 1 : std::stol(l.text.substr(counted + 2));
    }
    if (count) *count = n;
    return total;
  }
  // The shortest time between two lines of kind.
  Clock::duration Closest(const std::string& kind) {
    std::lock_guard<std::mutex> g(lock_);
    Clock::duration closest = Clock::duration::max();
    Clock::time_point last{};
    bool seen = false;
    for (const auto& l : lines_) {
      if (l.text.rfind(kind, 0) != 0) continue;
      if (seen) closest = std::min(closest, l.at - last);
      last = l.at;
      seen = true;
    }
    return closest;
  }

 private:
  struct Line {
    Clock::time_point at;
    std::string text;
  };
  std::mutex lock_;
  std::vector<Line> lines_;
};

std::string KindOf(int user) {
  return "Client refused: user " + std::to_string(1000 + user);
}

bool Eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 3000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Bursts of events by several users at once, then silence: each user's count reaches the log
// with no later event to bring it in, and a second burst's with the stop, however soon it comes.
TEST(PeerLog, EveryCountReachesTheLogAfterItsIntervalOrAtTheStop) {
  struct Row {
    const char* what;
    int users;
    int burst;  // events of each user, from a thread of its own
    int intervalMs;
    bool waitsOutTheInterval;  // between the bursts; else the stop follows the second at once
  } rows[] = {
      {"one user, a long interval, the stop right after", 1, 500, 600000, false},
      {"one user, then silence", 1, 500, 100, true},
      {"a flood by several users, then silence", 8, 2000, 50, true},
      {"a flood by several users, the stop right after", 8, 2000, 50, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Written written;
    PeerLog log(written.Sink(), row.intervalMs);
    ASSERT_TRUE(log.Start());
    const auto burst = [&] {
      std::vector<std::thread> users;
      for (int u = 0; u < row.users; ++u)
        users.emplace_back([&, u] {
          for (int i = 0; i < row.burst; ++i) log.Event(KindOf(u), "refused");
        });
      for (auto& t : users) t.join();
    };
    burst();
    if (row.waitsOutTheInterval) {
      for (int u = 0; u < row.users; ++u) {
        EXPECT_TRUE(Eventually([&] { return written.Accounted(KindOf(u)) == row.burst; }))
            << "user " << u << ": " << written.Accounted(KindOf(u)) << " of " << row.burst;
        // Until the stop, which writes what is left at once, lines keep an interval apart.
        EXPECT_GE(written.Closest(KindOf(u)), std::chrono::milliseconds(row.intervalMs)) << "user " << u;
      }
    }
    burst();
    log.Stop();
    for (int u = 0; u < row.users; ++u) {
      int lines = 0;
      EXPECT_EQ(2L * row.burst, written.Accounted(KindOf(u), &lines)) << "user " << u;
      EXPECT_GE(lines, 2);
    }
  }
}

// Events that race the stop, and events after it, are counted too: the log written at the end
// accounts for every one.
TEST(PeerLog, EventsRacingTheStopAreCounted) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Written written;
    constexpr int kUsers = 4;
    std::vector<long> sent(kUsers);
    {
      PeerLog log(written.Sink(), 5);
      ASSERT_TRUE(log.Start());
      std::atomic<bool> stopped{false};
      std::vector<std::thread> users;
      for (int u = 0; u < kUsers; ++u)
        users.emplace_back([&, u] {
          // Until some time after the stop, so that events land before, during and after it.
          for (long after = 0; after < 200; after += stopped.load()) {
            log.Event(KindOf(u), "refused");
            ++sent[static_cast<size_t>(u)];
          }
        });
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
      log.Stop();
      stopped = true;
      for (auto& t : users) t.join();
    }
    for (int u = 0; u < kUsers; ++u) EXPECT_EQ(sent[static_cast<size_t>(u)], written.Accounted(KindOf(u)));
  }
}

}  // namespace
