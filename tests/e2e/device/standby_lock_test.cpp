// HalvikStandby's failure paths that need a second party: another process holding the
// single-instance lock, and a scanner that does not answer "pow".
#include <algorithm>

#include "chain.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"
#include "orva_test/env.h"
#include "platform/named_mutex.h"
#include "standby/Standby.h"

using device_e2e::Chain;

namespace {

class StandbyPeer : public Chain {
 protected:
  int standby(const std::string& serial, const char* state, std::string* out, std::string* err) {
    return Run({orva_test::BinPath("HalvikStandby"), device_e2e::UsbPath(serial), state}, out, err);
  }
  int32_t power(const std::string& serial) {
    ORVA::IDevice* device = nullptr;
    int32_t on = -1;
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, Info(serial).deviceType, serial));
    if (device) EXPECT_EQ(ORVA::STATUS_OK, device->GetPowerState(&on));
    Manager()->ReleaseDevice(&device);
    return on;
  }
  bool switched(const std::string& serial) {
    auto sent = TakeCommands(serial);
    return std::any_of(sent.begin(), sent.end(), [](const std::string& c) {
      return c.compare(0, 4, "pow ") == 0 || c.compare(0, 3, "cor") == 0;
    });
  }
};

}  // namespace

TEST_F(StandbyPeer, ALockHeldByAnotherProcessDelaysTheRunButItStillSwitches) {
  Plug("HALVIK_2", "LCK001");
  ASSERT_TRUE(WaitForCount(1));
  // This test process is the other holder; the kernel lock is per process.
  platform::CreateResult created;
  platform::NamedMutex held = platform::NamedMutex::Create(standby::kInstanceLockName, true, &created);
  ASSERT_TRUE(held.IsValid());
  ASSERT_EQ(platform::CreateResult::Created, created);
  TakeCommands("LCK001");
  std::string out, err;
  EXPECT_EQ(0, standby("LCK001", "power_off", &out, &err));
  EXPECT_EQ("", out);
  EXPECT_TRUE(switched("LCK001"));
  EXPECT_EQ(0, power("LCK001"));
  // Still ours afterwards: the program never took or released what it did not own.
  EXPECT_TRUE(held.Release());
  // Released, the lock is free for the next run, which switches back.
  EXPECT_EQ(0, standby("LCK001", "power_on", &out, &err));
  EXPECT_EQ("", out);
  EXPECT_EQ(1, power("LCK001"));
  held.Close();
}

TEST_F(StandbyPeer, AScannerThatDoesNotAnswerPowIsLeftAloneAndTheRunEndsWithZero) {
  Plug("HALVIK_2", "BSY001");
  ASSERT_TRUE(WaitForCount(1));
  TakeCommands("BSY001");
  std::string text;
  ASSERT_EQ(0, devhost_daemon::SendControl({"fault", "BSY001", "busy"}, &text)) << text;
  std::string out, err;
  EXPECT_EQ(0, standby("BSY001", "power_off", &out, &err));
  EXPECT_EQ("", out);
  EXPECT_FALSE(switched("BSY001"));
  ASSERT_EQ(0, devhost_daemon::SendControl({"clear", "BSY001"}, &text)) << text;
  EXPECT_EQ(1, power("BSY001"));
}
