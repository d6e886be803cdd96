// HalvikStandby as a process of its own against simulated scanners.
#include <algorithm>
#include <cctype>

#include "chain.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"
#include "orva_test/env.h"
#include "platform/named_mutex.h"
#include "standby/Standby.h"

using device_e2e::Chain;

namespace {

class Standby : public Chain {
 protected:
  int standby(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::vector<std::string> argv{orva_test::BinPath("HalvikStandby")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, out, err);
  }
  int32_t power(const std::string& serial) {
    ORVA::IDevice* device = nullptr;
    int32_t on = -1;
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, Info(serial).deviceType, serial));
    if (device) {
      EXPECT_EQ(ORVA::STATUS_OK, device->GetPowerState(&on));
    }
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

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST_F(Standby, FewerThanTwoArgumentsExitWithOne) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {device_e2e::UsbPath("X")}}) {
    std::string out, err;
    EXPECT_EQ(1, standby(args, &out, &err));
    EXPECT_EQ("HalvikStandby is an internal program, exiting.\n", err);
    EXPECT_EQ("", out);
  }
}

TEST_F(Standby, SwitchesAHalvikByItsPathInAnyLetterCase) {
  Plug("HALVIK_2", "SB0001");
  Plug("HALVIK_12", "SB0002");
  ASSERT_TRUE(WaitForCount(2));
  const std::string path = upper(device_e2e::UsbPath("SB0001"));
  struct Step {
    const char* state;
    int32_t power;   // afterwards
    bool switching;  // a power command is sent
  } steps[] = {
      {"power_off", 0, true}, {"power_off", 0, false}, {"power_on", 1, true},
      {"power_on", 1, false}, {"POWER_ON", 0, true},  // case-sensitive: standby wanted
      {"standby", 0, false},  {"power_on", 1, true},
  };
  TakeCommands("SB0001");
  for (const auto& s : steps) {
    SCOPED_TRACE(s.state);
    std::string out, err;
    EXPECT_EQ(0, standby({path, s.state}, &out, &err));
    EXPECT_EQ("", out);
    EXPECT_EQ(s.switching, switched("SB0001"));
    EXPECT_EQ(s.power, power("SB0001"));
    TakeCommands("SB0001");
  }
  // The other HALVIK was never touched.
  EXPECT_FALSE(switched("SB0002"));
  EXPECT_EQ(1, power("SB0002"));
}

TEST_F(Standby, LeavesOtherFamiliesAndUnknownPathsAlone) {
  Plug("MOSKEL", "SB0003");
  Plug("HALVIK_3", "SB0004");
  ASSERT_TRUE(WaitForCount(2));
  TakeCommands("SB0003");
  EXPECT_EQ(0, standby({device_e2e::UsbPath("SB0003"), "power_off"}));
  EXPECT_FALSE(switched("SB0003"));
  EXPECT_EQ(1, power("SB0003"));
  EXPECT_EQ(0, standby({device_e2e::UsbPath("NOSUCH"), "power_off"}));
  EXPECT_FALSE(switched("SB0004"));
  // The HALVIK_3 answers 1FFh when on.
  EXPECT_EQ(0, standby({device_e2e::UsbPath("SB0004"), "power_off"}));
  EXPECT_EQ(0, power("SB0004"));
  EXPECT_EQ(0, standby({device_e2e::UsbPath("SB0004"), "power_on"}));
  EXPECT_EQ(1, power("SB0004"));
}

TEST_F(Standby, AnExceptionInTheDeviceWorkExitsWithMinusOne) {
  Plug("HALVIK_2", "SB0005");
  StopMonitor();  // the manager cannot start without the monitor service
  std::string out, err;
  EXPECT_EQ(255, standby({device_e2e::UsbPath("SB0005"), "power_off"}, &out, &err));
  // The exception's text and a line end, on standard output only.
  EXPECT_EQ(
      "UnifiedDeviceMonitorConnector::waitForServiceRunning(): Service start timed out for checkpoint 0\n",
      out);
  EXPECT_EQ("", err);
}

TEST_F(Standby, ALockHeldByAnotherProcessDelaysTheRunButItStillSwitches) {
  Plug("HALVIK_2", "LCK001");
  ASSERT_TRUE(WaitForCount(1));
  // This test process is the other holder: the lock is one per process.
  platform::CreateResult created;
  platform::NamedMutex held = platform::NamedMutex::Create(standby::kInstanceLockName, true, &created);
  ASSERT_TRUE(held.IsValid());
  ASSERT_EQ(platform::CreateResult::Created, created);
  TakeCommands("LCK001");
  std::string out, err;
  EXPECT_EQ(0, standby({device_e2e::UsbPath("LCK001"), "power_off"}, &out, &err));
  EXPECT_EQ("", out);
  EXPECT_TRUE(switched("LCK001"));
  EXPECT_EQ(0, power("LCK001"));
  // Still ours afterwards: the program never took or released what it did not own.
  EXPECT_TRUE(held.Release());
  // Released, the lock is free for the next run, which switches back.
  EXPECT_EQ(0, standby({device_e2e::UsbPath("LCK001"), "power_on"}, &out, &err));
  EXPECT_EQ("", out);
  EXPECT_EQ(1, power("LCK001"));
  held.Close();
}

TEST_F(Standby, AScannerThatAnswersNothingIsLeftAloneAndTheRunEndsWithZero) {
  Plug("HALVIK_2", "BSY001");
  ASSERT_TRUE(WaitForCount(1));
  TakeCommands("BSY001");
  std::string text;
  // Its firmware stays busy, so "pow" gets no answer and nothing is switched.
  ASSERT_EQ(0, devhost_daemon::SendControl({"fault", "BSY001", "busy"}, &text)) << text;
  std::string out, err;
  EXPECT_EQ(0, standby({device_e2e::UsbPath("BSY001"), "power_off"}, &out, &err));
  EXPECT_EQ("", out);
  EXPECT_FALSE(switched("BSY001"));
  ASSERT_EQ(0, devhost_daemon::SendControl({"clear", "BSY001"}, &text)) << text;
  EXPECT_EQ(1, power("BSY001"));
}
