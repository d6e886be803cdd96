// The device command layer over the chain: refusals give -601, and a privileged sequence ends
// at level 0 whichever of its transfers the bus breaks.
#include <algorithm>
#include <string>
#include <vector>

#include "device/IDevice.h"
#include "device/Manager.h"
#include "transport_chain.h"

using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

class DeviceCommands : public Chain {
 protected:
  void TearDown() override {
    if (device_) ORVA::GetManager()->ReleaseDevice(&device_);
    if (managerUp_) ORVA::ExitManager();
    Chain::TearDown();
  }
  // A HALVIK 2 scanner opened through the manager; the opening commands are consumed from the log.
  void OpenHalvik(const std::string& serial) {
    StartMonitor();
    Plug("HALVIK_2", serial);
    ORVA::InitManager();
    managerUp_ = true;
    ASSERT_TRUE(Eventually([] { return ORVA::GetManager()->GetDeviceCount() == 1; }));
    ASSERT_EQ(ORVA::STATUS_OK, ORVA::GetManager()->CreateDevice(&device_, 25, serial));
    ASSERT_NE(nullptr, device_);
    TakeCommands(serial);
  }

  bool managerUp_ = false;
  ORVA::IDevice* device_ = nullptr;
};

bool isLevel(const std::string& c) {
  return c.compare(0, 3, "pw ") == 0;
}

TEST_F(DeviceCommands, RefusedCommandsGiveCommandFailed) {
  ASSERT_NO_FATAL_FAILURE(OpenHalvik("TRD001"));
  std::string answer;
  // "pow 1" needs a raised level; an unknown command is refused outright.
  for (const char* command : {"pow 1", "zzq"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(ORVA::ERR_COMMAND_FAILED, device_->ExecuteCommand(command, answer));
  }
  EXPECT_EQ(ORVA::STATUS_OK, device_->ExecuteCommand("pn", answer));
  EXPECT_EQ("HALVIK 2", answer);
}

// One sweep: the n-th control transfer of SetPowerState(1) (which 0) or GetPowerState (which 1)
// stalled, for every n the sequence has; what the firmware took each time, and the result.
struct Broken {
  std::string shown;
  ORVA::StatusCode result;
  std::vector<std::string> sent;
};

class PrivilegedSequences : public DeviceCommands {
 protected:
  std::vector<Broken> Sweep() {
    std::vector<Broken> out;
    for (int which = 0; which < 2; ++which) {
      for (int skip = 0; skip < 24; ++skip) {
        Broken b;
        Ctl({"fault", "TRD002", "stall", "--endpoint", "0", "--skip", std::to_string(skip)});
        int32_t on = -1;
        b.result = which ? device_->GetPowerState(&on) : device_->SetPowerState(1);
        Ctl({"clear", "TRD002"});
        b.sent = TakeCommands("TRD002");
        b.shown = std::string(which ? "GetPowerState" : "SetPowerState") + " skip " + std::to_string(skip) +
                  " result " + std::to_string(b.result) + ":";
        for (const auto& c : b.sent) b.shown += " [" + c + "]";
        out.push_back(b);
      }
    }
    return out;
  }
  static bool raised(const std::vector<std::string>& sent) {
    return std::any_of(sent.begin(), sent.end(),
                       [](const std::string& c) { return isLevel(c) && c != "pw "; });
  }
  static std::string lastLevel(const std::vector<std::string>& sent) {
    auto it = std::find_if(sent.rbegin(), sent.rend(), isLevel);
    return it == sent.rend() ? std::string() : *it;
  }
  void ExpectUnbrokenSequencesStillWork() {
    int32_t on = -1;
    EXPECT_EQ(ORVA::STATUS_OK, device_->SetPowerState(1));
    EXPECT_EQ(ORVA::STATUS_OK, device_->GetPowerState(&on));
    EXPECT_EQ(1, on);
    EXPECT_EQ("pw ", lastLevel(TakeCommands("TRD002")));
  }
};

// Whenever "pow" reached the firmware and the sequence failed after it, it still ends with "pw ".
TEST_F(PrivilegedSequences, EndAtLevelZeroWhenThePowerCommandFails) {
  ASSERT_NO_FATAL_FAILURE(OpenHalvik("TRD002"));
  int powFailures = 0;
  for (const Broken& b : Sweep()) {
    SCOPED_TRACE(b.shown);
    bool powTaken = std::any_of(b.sent.begin(), b.sent.end(),
                                [](const std::string& c) { return c.compare(0, 3, "pow") == 0; });
    // A success may still have lost its final "pw " on the bus: nothing the host can mend.
    if (!powTaken || b.result == ORVA::STATUS_OK) continue;
    ++powFailures;
    EXPECT_EQ("pw ", lastLevel(b.sent));
  }
  EXPECT_GT(powFailures, 0) << "no sweep step broke the power command after it was taken";
  ExpectUnbrokenSequencesStillWork();
}

// The firmware may have taken "pw n" even when the status read after it broke: "pw " still follows.
TEST_F(PrivilegedSequences, EndAtLevelZeroWhenTheStatusAfterRaisingFails) {
  ASSERT_NO_FATAL_FAILURE(OpenHalvik("TRD002"));
  for (const Broken& b : Sweep()) {
    SCOPED_TRACE(b.shown);
    if (raised(b.sent) && b.result != ORVA::STATUS_OK) {
      EXPECT_EQ("pw ", lastLevel(b.sent));
    }
  }
  ExpectUnbrokenSequencesStillWork();
}

}  // namespace
