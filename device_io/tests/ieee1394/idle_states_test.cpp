// Processor idle-state control: the cross-process count "C3Enable", who restores the power
// settings, the fallback to the active scheme's setting, and the power-profile binding.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_process.h"
#include "device_io/ProcessorIdleStates.h"
#include "orva_test/env.h"
#include "platform/named_semaphore.h"
#include "powrprof_stub/PowerState.h"

namespace {

using namespace device_io;

// Holds its own handle on the semaphore the code under test counts with, so a test can read the
// count without taking a share. The count starts at 3000 and falls by one for each user.
class IdleStates : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVA_LIBRARY_PATH", orva_test::LibPath("").c_str(), 1);
    // Clears a version left in the environment; tests that need an older system set it themselves.
    unsetenv("ORVA_SYSTEM_VERSION");
    count_ = platform::NamedSemaphore::Create("C3Enable", kIdleStateUsersCount, kIdleStateUsersCount);
  }
  void TearDown() override { unsetenv("ORVA_SYSTEM_VERSION"); }
  static powrprof_stub::PowerState Power() {
    powrprof_stub::PowerState s;
    EXPECT_TRUE(powrprof_stub::Load(&s));
    return s;
  }
  // True only if both values of the flag show C-states disabled and promotion is refused at the
  // two levels sampled, so a half-done switch does not pass as off.
  static bool IdleStatesOff() {
    auto s = Power();
    return s.DisableCStates(false) && s.DisableCStates(true) && !s.AllowPromotion(false, 0) &&
           !s.AllowPromotion(true, 2);
  }
  int32_t Count() const { return count_.CurrentCount(); }
  platform::NamedSemaphore count_;
};

TEST_F(IdleStates, OneUserSwitchesOffAndBackOn) {
  platform::NamedSemaphore handle;
  EXPECT_EQ(0, SetProcessorIdleStates(false, &handle));
  EXPECT_TRUE(handle.IsValid());
  EXPECT_EQ(2999, Count());
  EXPECT_TRUE(IdleStatesOff());
  EXPECT_EQ(0, SetProcessorIdleStates(true, &handle));
  EXPECT_FALSE(handle.IsValid());
  EXPECT_EQ(3000, Count());
  auto s = Power();
  EXPECT_FALSE(s.DisableCStates(false));
  EXPECT_TRUE(s.AllowPromotion(false, 1));
  EXPECT_TRUE(s.AllowPromotion(true, 2));
}

// Two users take the count from 3000 to 2998. The first to leave brings it to 2999, gets 1 and
// leaves the power settings alone; the second fills it to 3000, gets 0 and restores.
TEST_F(IdleStates, OnlyTheLastUserRestores) {
  platform::NamedSemaphore a, b;
  SetProcessorIdleStates(false, &a);
  SetProcessorIdleStates(false, &b);
  EXPECT_EQ(2998, Count());
  EXPECT_EQ(1, SetProcessorIdleStates(true, &a));
  EXPECT_EQ(2999, Count());
  EXPECT_TRUE(IdleStatesOff());
  EXPECT_EQ(0, SetProcessorIdleStates(true, &b));
  EXPECT_EQ(3000, Count());
  EXPECT_FALSE(IdleStatesOff());
}

TEST_F(IdleStates, WithoutTheLegacyPoliciesTheSchemeSettingIsWritten) {
  ASSERT_TRUE(powrprof_stub::Update([](powrprof_stub::PowerState& s) { s.legacyLevels = false; }));
  platform::NamedSemaphore handle;
  EXPECT_EQ(0, SetProcessorIdleStates(false, &handle));
  auto s = Power();
  EXPECT_EQ(1u, s.idleDisableAc);
  EXPECT_EQ(1u, s.idleDisableDc);
  // Each switch applies the scheme once: 1 after switching off, 2 after switching back on.
  EXPECT_EQ(1u, s.schemeApplied);
  EXPECT_EQ(0, SetProcessorIdleStates(true, &handle));
  s = Power();
  EXPECT_EQ(0u, s.idleDisableAc);
  EXPECT_EQ(0u, s.idleDisableDc);
  EXPECT_EQ(2u, s.schemeApplied);
  // An older system has no scheme setting to fall back to.
  setenv("ORVA_SYSTEM_VERSION", "5", 1);
  EXPECT_EQ(-1, SetProcessorIdleDisable(false));
}

TEST_F(IdleStates, OlderSystemsBindOnlyThePolicyEntryPoint) {
  setenv("ORVA_SYSTEM_VERSION", "5", 1);
  DynLoadDLL_PowrProf library;
  EXPECT_EQ(0, library.Load());
  PowerGuid* scheme = nullptr;
  // Load succeeds on version 5, yet the scheme call answers 1 because it is not bound there, while
  // the policy call below still works.
  EXPECT_EQ(1u, library.PowerGetActiveScheme(nullptr, &scheme));
  uint8_t policy[76] = {};
  EXPECT_EQ(0u, library.CallNtPowerInformation(18, nullptr, 0, policy, sizeof policy));
  // The buffer was zeroed, so the 3 must have been written by the call.
  EXPECT_EQ(3, policy[12]);
}

TEST_F(IdleStates, WithoutTheLibraryTheCountStillHolds) {
  setenv("ORVA_LIBRARY_PATH", orva_test::SubDir("empty").c_str(), 1);
  DynLoadDLL_PowrProf library;
  EXPECT_EQ(DynLoadDLL::kLoadFailed, library.Load());
  EXPECT_EQ(1u, library.CallNtPowerInformation(18, nullptr, 0, nullptr, 0));
  platform::NamedSemaphore handle;
  // The power switch fails with -1, but the share is taken all the same and given back below, so
  // other processes still see a correct count.
  EXPECT_EQ(-1, SetProcessorIdleStates(false, &handle));
  EXPECT_EQ(2999, Count());
  EXPECT_EQ(-1, SetProcessorIdleStates(true, &handle));
  EXPECT_EQ(3000, Count());
}

// A child that switches idle states off at 'o' and on at 'n', answering with the result + 2.
int user(platform_test::ChildProcess& self) {
  // Lives across the loop, because 'n' must give back the share that 'o' took through the same
  // handle.
  platform::NamedSemaphore handle;
  for (;;) {
    // The results -1, 0 and 1 travel as 1, 2 and 3, so an answer is never zero or negative. Any
    // other character, such as 'q', ends the child with exit code 0.
    int c = self.Receive();
    if (c == 'o')
      self.Send(static_cast<char>(SetProcessorIdleStates(false, &handle) + 2));
    else if (c == 'n')
      self.Send(static_cast<char>(SetProcessorIdleStates(true, &handle) + 2));
    else
      return 0;
  }
}

TEST_F(IdleStates, TwoProcessesKeepTheCountAndAKilledOneGivesItsShareBack) {
  platform_test::ChildProcess a(user), b(user);
  ASSERT_TRUE(a.Started() && b.Started());
  a.Send('o');
  EXPECT_EQ(2, a.Receive());
  b.Send('o');
  EXPECT_EQ(2, b.Receive());
  EXPECT_EQ(2998, Count());
  a.Send('n');
  EXPECT_EQ(3, a.Receive());  // 1: B still captures
  EXPECT_EQ(2999, Count());
  EXPECT_TRUE(IdleStatesOff());
  b.Kill();
  // Waits for the killed child to be gone before the count is read: its share returns with its
  // end, from 2999 to 3000, though it never switched anything back.
  b.Wait();
  EXPECT_EQ(3000, Count());
  // The next capture that ends finds itself the last one and restores.
  a.Send('o');
  EXPECT_EQ(2, a.Receive());
  a.Send('n');
  // 2 stands for result 0: with B's share returned, A fills the count and restores the settings B
  // left off.
  EXPECT_EQ(2, a.Receive());
  EXPECT_FALSE(IdleStatesOff());
  a.Send('q');
  EXPECT_EQ(0, a.Wait());
}

}  // namespace
