/*
 * Runs real threads against vlThread::Mutex to show that it is recursive for its owner, shuts out
 * other threads and honours time-outs. Locks are held by scoped MutexLocker objects, so the braces
 * in a test decide when one is given back; the outcome comes through an optional bool pointer or
 * IsLocked().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/vlThreadMutex.h"

namespace {

using vlThread::Mutex;
using vlThread::MutexLocker;

// Tries the mutex once from another thread with the given time-out.
bool LockedElsewhere(Mutex& m, int32_t timeoutMs) {
  // Starts as true, so a false result proves that the locker wrote it. The join below orders that
  // write before the read.
  bool got = true;
  std::thread t([&] { MutexLocker l(m, timeoutMs, &got); });
  t.join();
  return got;
}

TEST(vlThreadMutex, RecursiveForItsOwnerOnly) {
  Mutex m;
  bool a = false, b = false;
  {
    MutexLocker outer(m, 0, &a);
    MutexLocker inner(m, -1, &b);  // the owner gets it at once, whatever the time-out
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    {
      MutexLocker third(m, 500);
      EXPECT_TRUE(third.IsLocked());
    }
    // Still held after one of the nested releases.
    EXPECT_FALSE(LockedElsewhere(m, 0));
    EXPECT_FALSE(LockedElsewhere(m, -1));  // no special value: one attempt
    EXPECT_FALSE(LockedElsewhere(m, 20));
  }
  EXPECT_TRUE(LockedElsewhere(m, 0));
}

TEST(vlThreadMutex, TimedWaitGetsTheMutexOnceReleased) {
  Mutex m;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    MutexLocker l(m, 0);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  bool got = false;
  // The release may come before or after this attempt starts; both orders must end with the mutex
  // taken.
  std::thread waiter([&] { MutexLocker l(m, 60000, &got); });
  release = true;
  waiter.join();
  holder.join();
  EXPECT_TRUE(got);
}

TEST(vlThreadMutex, WaitForeverConstantWaitsWithoutLimit) {
  Mutex m;
  std::atomic<int> inside{0};
  std::atomic<int> total{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        MutexLocker l(m, MutexLocker::kWaitForever);
        ASSERT_TRUE(l.IsLocked());
        // fetch_add returns the old value, so 0 shows that no other thread was inside at that
        // moment.
        EXPECT_EQ(inside.fetch_add(1), 0);
        total.fetch_add(1, std::memory_order_relaxed);
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 200 rounds.
  EXPECT_EQ(total.load(), 800);
}

TEST(vlThreadMutex, LockerWithoutResultPointer) {
  Mutex m;
  MutexLocker l(m, 0, nullptr);
  EXPECT_TRUE(l.IsLocked());
}

}  // namespace
