// Named semaphores: maximum and previous counts, within and across processes; units of a process
// that dies come back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/named_semaphore.h"

using platform::CreateResult;
using platform::NamedSemaphore;
using platform::WaitResult;
using platform_test::ChildProcess;

namespace {

TEST(NamedSemaphore, CountsStayWithinTheMaximum) {
  CreateResult r;
  NamedSemaphore s = NamedSemaphore::Create("Pair", 2, 2, &r);
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(r, CreateResult::Created);
  EXPECT_EQ(s.MaximumCount(), 2);
  // A value no count can have, so it shows that a refused release leaves the output untouched.
  int32_t prev = -5;
  EXPECT_FALSE(s.Release(1, &prev));  // already at the maximum
  EXPECT_EQ(prev, -5);
  EXPECT_EQ(s.Wait(0), WaitResult::Signalled);
  EXPECT_EQ(s.Wait(0), WaitResult::Signalled);
  EXPECT_EQ(s.Wait(0), WaitResult::Timeout);
  EXPECT_EQ(s.Wait(30), WaitResult::Timeout);
  EXPECT_EQ(s.CurrentCount(), 0);
  // The count is 0 and the maximum 2, so 3 units would not fit; a release of 0 units is refused as
  // well.
  EXPECT_FALSE(s.Release(3, &prev));
  EXPECT_FALSE(s.Release(0, &prev));
  // The output is the count before the release: 0 for the first unit, 1 for the second.
  EXPECT_TRUE(s.Release(1, &prev));
  EXPECT_EQ(prev, 0);
  EXPECT_TRUE(s.Release(1, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(s.CurrentCount(), 2);
}

// The cases are a maximum of zero, an initial count below zero, one above the maximum, and a
// negative maximum.
TEST(NamedSemaphore, BadCountsFail) {
  struct Case {
    int32_t initial, maximum;
  } cases[] = {{0, 0}, {-1, 3}, {4, 3}, {1, -1}};
  for (const Case& c : cases) {
    CreateResult r = CreateResult::Created;
    EXPECT_FALSE(NamedSemaphore::Create("Bad", c.initial, c.maximum, &r).IsValid())
        << c.initial << "/" << c.maximum;
    EXPECT_EQ(r, CreateResult::Failed);
  }
}

// The 3 - 1 = 2 missing units count as held by the creator, so it may release 2 without having
// waited.
TEST(NamedSemaphore, InitialCountBelowMaximumIsHeldByTheCreator) {
  NamedSemaphore s = NamedSemaphore::Create("Partial", 1, 3);
  EXPECT_EQ(s.CurrentCount(), 1);
  int32_t prev = 0;
  EXPECT_TRUE(s.Release(2, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(s.CurrentCount(), 3);
}

TEST(NamedSemaphore, ExistingObjectKeepsItsCounts) {
  NamedSemaphore s = NamedSemaphore::Create("C3Enable", 3000, 3000);
  ASSERT_EQ(s.Wait(0), WaitResult::Signalled);
  CreateResult r;
  // The 5 and 10 are ignored because the object exists; the counts stay 3000 at most and 2999 now.
  NamedSemaphore again = NamedSemaphore::Create("C3Enable", 5, 10, &r);
  EXPECT_EQ(r, CreateResult::AlreadyExists);
  EXPECT_EQ(again.MaximumCount(), 3000);
  EXPECT_EQ(again.CurrentCount(), 2999);
  EXPECT_FALSE(NamedSemaphore::Open("Elsewhere").IsValid());
}

// The idle-state users of two processes: only the last one back sees the previous count 2999.
TEST(NamedSemaphore, TwoProcessesCountTheirUsers) {
  // A unit is taken on going off and given back on coming on. The count runs 3000, 2999 (A off),
  // 2998 (B off), then 2999 (A on) and 3000 (B on), so A's release sees 2998 and B's sees 2999.
  NamedSemaphore a = NamedSemaphore::Create("C3Enable", 3000, 3000);
  ASSERT_EQ(a.Wait(0), WaitResult::Signalled);  // A off
  ChildProcess child([](ChildProcess& self) {
    CreateResult r;
    NamedSemaphore b = NamedSemaphore::Create("C3Enable", 3000, 3000, &r);
    if (r != CreateResult::AlreadyExists || b.MaximumCount() != 3000) return 1;
    if (b.Wait(0) != WaitResult::Signalled) return 2;  // B off
    self.Send(static_cast<char>(b.CurrentCount() == 2998 ? 'o' : 'x'));
    self.Receive();
    int32_t prev = 0;
    if (!b.Release(1, &prev)) return 3;  // B on
    return prev == 2999 ? 0 : 4;
  });
  ASSERT_EQ(child.Receive(), 'o');
  int32_t prev = 0;
  // 2998 + 2 would fit the maximum, so it is the number of units held by this process that refuses
  // the call.
  EXPECT_FALSE(a.Release(2, &prev));  // A holds one unit only
  ASSERT_TRUE(a.Release(1, &prev));   // A on
  EXPECT_EQ(prev, 2998);
  // Sent only after A's release; otherwise B could come back first and see 2998.
  child.Send('g');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(a.CurrentCount(), 3000);
}

// The child is killed while it holds two of three units and has no chance to release them. The
// count must go from 1 back to 3 without a call from anyone.
TEST(NamedSemaphore, UnitsOfAKilledProcessComeBack) {
  NamedSemaphore s = NamedSemaphore::Create("Crash", 3, 3);
  ChildProcess child([](ChildProcess& self) {
    NamedSemaphore c = NamedSemaphore::Open("Crash");
    if (c.Wait(0) != WaitResult::Signalled || c.Wait(0) != WaitResult::Signalled) return 1;
    self.Send('t');
    pause();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 't');
  EXPECT_EQ(s.CurrentCount(), 1);
  child.Kill();
  // Waits for the child's end, so that the count is read when its units can be reclaimed.
  child.Wait();
  EXPECT_EQ(s.CurrentCount(), 3);
  int32_t prev = 0;
  EXPECT_FALSE(s.Release(1, &prev));
}

TEST(NamedSemaphore, WaitEndsWhenAnotherProcessReleases) {
  NamedSemaphore s = NamedSemaphore::Create("Gate", 1, 1);
  ChildProcess child([](ChildProcess& self) {
    NamedSemaphore c = NamedSemaphore::Open("Gate");
    if (c.Wait(0) != WaitResult::Signalled) return 1;
    self.Send('t');
    self.Receive();
    int32_t prev = -1;
    if (!c.Release(1, &prev) || prev != 0) return 2;
    // The child stays alive after releasing, so the parent's wait is ended by the release and not
    // by the child's death.
    self.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 't');
  // Shows that the unit is really taken before the child is told to release it.
  EXPECT_EQ(s.Wait(0), WaitResult::Timeout);
  child.Send('r');
  EXPECT_EQ(s.Wait(60000), WaitResult::Signalled);
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

// Processes racing for the units of one semaphore: every unit goes to exactly one of them.
TEST(NamedSemaphore, RacingProcessesShareOutEveryUnitOnce) {
  NamedSemaphore s = NamedSemaphore::Create("C3Enable", 3000, 3000);
  constexpr int kProcesses = 4;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([](ChildProcess& self) {
      NamedSemaphore c = NamedSemaphore::Open("C3Enable");
      // Each child opens the semaphore first and then blocks here, so the race starts with the 'g'
      // and not with the order of the forks.
      self.Receive();  // start together
      int taken = 0;
      while (c.Wait(0) == WaitResult::Signalled) ++taken;
      // A count of up to 3000 does not fit one char, so it goes as its low 7 bits and then the
      // rest: 3000 is sent as 56 and 23, and 56 | (23 << 7) is 3000 again. Both parts stay below
      // 128 and are never negative.
      self.Send(static_cast<char>(taken & 0x7F));
      self.Send(static_cast<char>(taken >> 7));
      // A child that ended early would give its units back, and a child still racing could count
      // them a second time.
      self.Receive();  // hold the units until told
      return 0;
    }));
  }
  for (auto& c : children) c->Send('g');
  int total = 0;
  for (auto& c : children) {
    // The declarators are evaluated from left to right, which matches the order of sending. Both
    // bytes come after the child's loop has ended, so once all are read nobody is taking units any
    // more.
    int low = c->Receive(), high = c->Receive();
    ASSERT_GE(low, 0);
    total += low | (high << 7);
  }
  EXPECT_EQ(total, 3000);
  EXPECT_EQ(s.CurrentCount(), 0);
  for (auto& c : children) c->Send('q');
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
  // No child calls Release; the units return when the children end.
  EXPECT_EQ(s.CurrentCount(), 3000);
}

}  // namespace
