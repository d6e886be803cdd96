#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "foundation/DeviceLock.h"
#include "lock_holder.h"
#include "orva_test/env.h"
#include "platform/process.h"

namespace {

using vlThread::DeviceLock;

using Holder = ftest::LockHolder;

TEST(DeviceLock, OnlyTheFirstObjectOfANameCanLock) {
  DeviceLock first("Global\\ORVA_SN1");
  EXPECT_TRUE(first.IsLocked());
  DeviceLock second("Global\\ORVA_SN1");  // unusable even before the first has locked
  EXPECT_FALSE(second.IsLocked());
  EXPECT_FALSE(second.Lock());
  EXPECT_FALSE(second.Unlock());

  EXPECT_TRUE(first.Lock());
  EXPECT_TRUE(first.IsLocked());
  EXPECT_TRUE(first.Unlock());
  EXPECT_FALSE(first.IsLocked());
  EXPECT_FALSE(first.Lock());  // given up for good
  EXPECT_FALSE(first.Unlock());

  // second still holds its (closed) failure; the name is free once no handle is open.
  DeviceLock third("Global\\ORVA_SN1");
  EXPECT_TRUE(third.IsLocked());
  EXPECT_TRUE(third.Lock());

  DeviceLock other("Global\\ORVA_SN2");  // names are independent
  EXPECT_TRUE(other.IsLocked());
}

TEST(DeviceLock, AnotherProcessKeepsTheNameUntilKilled) {
  Holder holder("Global\\ORVA_SN7", "holder");
  EXPECT_EQ(holder.Status(), "usable=1 locked=1\n");
  {
    DeviceLock mine("Global\\ORVA_SN7");
    EXPECT_FALSE(mine.IsLocked());
    EXPECT_FALSE(mine.Lock());
  }
  holder.Kill();  // the kernel releases what the killed holder had
  DeviceLock after("Global\\ORVA_SN7");
  EXPECT_TRUE(after.IsLocked());
  EXPECT_TRUE(after.Lock());
  EXPECT_TRUE(after.IsLocked());
}

TEST(DeviceLock, AProcessStartedLaterFindsTheNameTaken) {
  DeviceLock mine("Global\\ORVA_SN9");
  ASSERT_TRUE(mine.Lock());
  {
    Holder late("Global\\ORVA_SN9", "late");
    EXPECT_EQ(late.Status(), "usable=0 locked=0\n");
  }
  EXPECT_TRUE(mine.Unlock());
  Holder next("Global\\ORVA_SN9", "next");
  EXPECT_EQ(next.Status(), "usable=1 locked=1\n");
}

}  // namespace
