/*
 * Checks the result codes and the state changes of SyncSignal2 waits, within one thread and across
 * several. A wait gives the index of the event that ended it, 256 plus the index for a broadcast,
 * 512 for a time-out and -1 for a failed or interrupted wait; a completed wait for all gives 0.
 * Tests with threads allow the set to come before or after the wait begins, because a set event
 * keeps its state until it is consumed or reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "foundation/SyncSignal2.h"

namespace {

using vlThread::SyncSignal2;
constexpr bool kManual = true;
constexpr bool kAuto = false;
constexpr int kAny = SyncSignal2::kWaitAny;
constexpr int kAll = SyncSignal2::kWaitAll;

TEST(SyncSignal2, TimesOutWhenNobodySets) {
  SyncSignal2 e(kManual);
  EXPECT_EQ(e.Wait(100), 512);
  EXPECT_EQ(e.Wait(0), 512);
}

TEST(SyncSignal2, InfiniteWaitReturnsWhenSetByAnotherThread) {
  for (bool manual : {kManual, kAuto}) {
    SyncSignal2 e(manual);
    // No wait in these tests returns -100, so a result that was never stored stands out.
    std::atomic<int> result{-100};
    std::thread waiter([&] { result = e.Wait(SyncSignal2::kInfinite); });
    e.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 0) << "manual " << manual;
  }
}

TEST(SyncSignal2, AutoResetSatisfiesOneWaitManualEveryWaitUntilReset) {
  SyncSignal2 a(kAuto);
  a.Set();
  EXPECT_TRUE(a.IsSet());
  EXPECT_TRUE(a.IsSet());  // reading the state does not consume it
  EXPECT_EQ(a.Wait(0), 0);
  EXPECT_FALSE(a.IsSet());
  EXPECT_EQ(a.Wait(0), 512);

  SyncSignal2 m(kManual);
  m.Set();
  EXPECT_EQ(m.Wait(0), 0);
  EXPECT_EQ(m.Wait(0), 0);
  EXPECT_TRUE(m.IsSet());
  m.Reset();
  EXPECT_FALSE(m.IsSet());
  EXPECT_EQ(m.Wait(0), 512);
}

TEST(SyncSignal2, BroadcastAddsTwoHundredFiftySix) {
  for (bool manual : {kManual, kAuto}) {
    SyncSignal2 e0(manual), e1(manual), e2(manual);
    std::vector<SyncSignal2*> list{&e0, &e1, &e2};
    e2.SetAll();
    // The broadcast mark adds 256 to index 2, giving 258.
    EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAny, 1000), 258) << "manual " << manual;
    e2.Reset();
    e2.Set();  // a plain Set clears the broadcast mark
    EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAny, 1000), 2) << "manual " << manual;
    // A manual-reset e2 is still set after the wait above and would end the last wait with 2
    // instead of 512.
    e2.Reset();
    e1.SetAll();
    e1.Reset();  // Reset keeps the mark, but the event is no longer set
    EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAny, 0), 512) << "manual " << manual;
  }
}

TEST(SyncSignal2, BadListsFailWithoutWaiting) {
  std::vector<SyncSignal2*> empty;
  EXPECT_EQ(SyncSignal2::WaitMultiple(empty, kAny, SyncSignal2::kInfinite), -1);
  std::vector<std::unique_ptr<SyncSignal2>> owned;
  std::vector<SyncSignal2*> many;
  // 257 events are one over the limit. Taking one away below leaves 256, whose last index is 255.
  for (int i = 0; i < 257; ++i) {
    owned.push_back(std::make_unique<SyncSignal2>(kManual));
    many.push_back(owned.back().get());
  }
  EXPECT_EQ(SyncSignal2::WaitMultiple(many, kAny, SyncSignal2::kInfinite), -1);
  many.pop_back();
  many.back()->Set();
  EXPECT_EQ(SyncSignal2::WaitMultiple(many, kAny, 0), 255);  // 256 events are allowed
  EXPECT_EQ(SyncSignal2::WaitMultiple(nullptr, 1, kAny, 0), -1);
}

TEST(SyncSignal2, AnyReportsTheLowestAndConsumesOnlyIt) {
  SyncSignal2 e0(kAuto), e1(kAuto), e2(kAuto);
  std::vector<SyncSignal2*> list{&e0, &e1, &e2};
  // Set in reverse order, so the result 1 shows that the position in the list decides, not which
  // event was set first.
  e2.Set();
  e1.Set();
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAny, 0), 1);
  EXPECT_FALSE(e1.IsSet());
  EXPECT_TRUE(e2.IsSet());
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAny, 0), 2);
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAny, 0), 512);
}

TEST(SyncSignal2, AllWaitsForEveryEvent) {
  SyncSignal2 a(kAuto), m(kManual);
  std::vector<SyncSignal2*> list{&a, &m};
  a.Set();
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAll, 0), 512);
  EXPECT_TRUE(a.IsSet());  // nothing consumed without a result
  m.Set();
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAll, 0), 0);
  EXPECT_FALSE(a.IsSet());  // the auto-reset event is consumed
  EXPECT_TRUE(m.IsSet());
  // Any mode other than 1 waits for all.
  a.Set();
  // The manual-reset m is still set from above, so setting a again completes the pair.
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, 7, 0), 0);
}

TEST(SyncSignal2, AllEndsOnABroadcastWithTheHighestIndex) {
  SyncSignal2 e0(kManual), e1(kManual), e2(kManual);
  std::vector<SyncSignal2*> list{&e0, &e1, &e2};
  e0.SetAll();
  e1.SetAll();
  // e2 is not set, yet the wait ends: of the two broadcast events the higher index counts, 256 + 1
  // = 257.
  EXPECT_EQ(SyncSignal2::WaitMultiple(list, kAll, 0), 257);
}

TEST(SyncSignal2, WaitMultipleWakesOnAnotherThreadsSet) {
  for (bool manual : {kManual, kAuto}) {
    SyncSignal2 stop(manual), change(manual);
    std::atomic<int> result{-100};
    std::thread waiter([&] {
      result = SyncSignal2::WaitMultiple({&stop, &change}, kAny, SyncSignal2::kInfinite);
    });
    change.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 1) << "manual " << manual;

    // In the manual round change is still set here. Without the reset, waiter2 could return 1
    // before stop is set.
    change.Reset();
    std::thread waiter2([&] { result = SyncSignal2::WaitMultiple({&stop, &change}, kAny, 60000); });
    stop.SetAll();
    waiter2.join();
    // Broadcast on index 0: 256 + 0.
    EXPECT_EQ(result.load(), 256) << "manual " << manual;
  }
}

TEST(SyncSignal2, AllCompletesAcrossThreads) {
  SyncSignal2 a(kAuto), b(kAuto), c(kAuto);
  std::atomic<int> result{-100};
  // The three setters may run before, during or after the start of this wait and in any order; the
  // result must be 0 each time.
  std::thread waiter([&] { result = SyncSignal2::WaitMultiple({&a, &b, &c}, kAll, 60000); });
  std::thread s1([&] { a.Set(); });
  std::thread s2([&] { b.Set(); });
  std::thread s3([&] { c.Set(); });
  s1.join();
  s2.join();
  s3.join();
  waiter.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(SyncSignal2, InterruptedWaitReturnsMinusOne) {
  for (int mode : {kAny, kAll}) {
    SyncSignal2 e(kManual), f(kAuto);
    std::atomic<int> result{-100};
    std::atomic<bool> started{false};
    boost::thread waiter([&] {
      started = true;
      result = SyncSignal2::WaitMultiple({&e, &f}, mode, SyncSignal2::kInfinite);
    });
    while (!started) boost::this_thread::yield();
    // started is set before the wait is entered, so the interrupt can come first. It then stays
    // pending and takes effect inside WaitMultiple.
    waiter.interrupt();
    waiter.join();
    EXPECT_EQ(result.load(), -1) << "mode " << mode;
    // The events are usable again afterwards.
    e.Set();
    EXPECT_EQ(e.Wait(0), 0);
  }
}

TEST(SyncSignal2, DestructionReleasesARegisteredWait) {
  auto e = std::make_unique<SyncSignal2>(kAuto);
  SyncSignal2 other(kManual);
  std::atomic<int> result{-100};
  std::atomic<bool> started{false};
  SyncSignal2* raw = e.get();
  std::thread waiter([&] {
    started = true;
    result = SyncSignal2::WaitMultiple({&other, raw}, kAny, SyncSignal2::kInfinite);
  });
  while (!started || !vlThread::detail::HasRegisteredWait(*raw)) std::this_thread::yield();
  // Destroys the event only after the loop above has seen the wait registered on it; earlier, the
  // waiter could still be about to use a dead object through raw.
  e.reset();
  waiter.join();
  // Destruction is reported like a broadcast of the destroyed event, here 256 + index 1.
  EXPECT_EQ(result.load(), 257);
}

TEST(SyncSignal2, SecondWaitOnTheSameEventWaitsForTheSlot) {
  SyncSignal2 e(kAuto);
  std::atomic<int> done{0};
  std::atomic<int> sum{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // Each wait released by a plain Set adds 0, while a single time-out would add 512 and spoil
      // the sum.
      sum += e.Wait(60000);
      ++done;
    });
  // Three sets of an auto-reset event release the three waits one by one.
  for (int i = 0; i < 3; ++i) {
    // Read before the Set, so the loop below ends only once a wait has finished after it. That
    // keeps the sets from running ahead of the waiters.
    const int before = done.load();
    e.Set();
    while (done.load() == before) std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(sum.load(), 0);
}

TEST(SyncSignal2, HandshakePingPong) {
  SyncSignal2 ping(kAuto), pong(kAuto), stop(kManual);
  std::atomic<int> rounds{0};
  std::thread worker([&] {
    for (;;) {
      // stop is at index 0 and ping at index 1. Any result but 1, a time-out included, ends the
      // worker.
      const int r = SyncSignal2::WaitMultiple({&stop, &ping}, kAny, 60000);
      if (r != 1) break;
      ++rounds;
      pong.Set();
    }
  });
  for (int i = 0; i < 500; ++i) {
    ping.Set();
    ASSERT_EQ(pong.Wait(60000), 0);
  }
  // Comes after the last pong, and the worker counts a round before it sets pong, so no round is
  // outstanding and the total is exactly 500.
  stop.Set();
  worker.join();
  EXPECT_EQ(rounds.load(), 500);
}

}  // namespace
