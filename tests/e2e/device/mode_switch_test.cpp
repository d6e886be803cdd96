// Operation-mode restarts with two scanners attached: a forced restart rebinds to the scanner with
// the device's own serial number; a switch that is needed is refused before anything is sent.
#include <algorithm>

#include "chain.h"
#include "device/AccessLevel.h"
#include "device/Device.h"
#include "device/IDevice.h"
#include "device_io/Device.h"

using device_e2e::Chain;

namespace {

class ModeSwitch : public Chain {
 protected:
  void SetUp() override {
    Chain::SetUp();
    Plug("HALVIK_2", "MSW001");
    Plug("HALVIK_2", "MSW002");
    ASSERT_TRUE(WaitForCount(2));
  }
  bool sent(const std::vector<std::string>& commands, const std::string& prefix) {
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; });
  }
};

}  // namespace

TEST_F(ModeSwitch, AForcedRestartRebindsToTheScannerWithItsOwnSerial) {
  // Each scanner in turn, so that binding to the first listed would show as a fault.
  for (const char* own : {"MSW002", "MSW001"}) {
    SCOPED_TRACE(own);
    const std::string other = std::string(own) == "MSW001" ? "MSW002" : "MSW001";
    ORVA::IDevice* created = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&created, 25, std::string(own)));
    auto* device = dynamic_cast<ORVA::Device*>(created);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(0, device->GetCommunicationInterface()->Init());
    TakeCommands(own);
    TakeCommands(other);
    EXPECT_EQ(ORVA::STATUS_OK, device->_SetOperationMode(ORVA::OPERATION_MODE_NORMAL, true));
    std::vector<std::string> ownSent = TakeCommands(own), otherSent = TakeCommands(other);
    EXPECT_TRUE(sent(ownSent, "hwr 10"));
    EXPECT_FALSE(sent(otherSent, "hwr"));
    EXPECT_FALSE(device->IsBootMode());

    // Afterwards the device talks to its own scanner only.
    std::string serial;
    EXPECT_EQ(ORVA::STATUS_OK, device->GetSerialNumber(serial));
    EXPECT_EQ(own, serial);
    std::string answer;
    EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteCommand("pn", answer));
    EXPECT_TRUE(sent(TakeCommands(own), "pn"));
    EXPECT_FALSE(sent(TakeCommands(other), "pn"));
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->ReleaseDevice(&created));
    ASSERT_TRUE(WaitForCount(2));
  }
}

TEST_F(ModeSwitch, ANeededSwitchWithTwoScannersIsRefusedWithoutRestarting) {
  ORVA::IDevice* created = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&created, 25, std::string("MSW001")));
  auto* device = dynamic_cast<ORVA::Device*>(created);
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(0, device->GetCommunicationInterface()->Init());
  TakeCommands("MSW001");
  TakeCommands("MSW002");
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    EXPECT_EQ(ORVA::ERR_MULTIPLE_DEVICES_NOT_SUPPORTED,
              device->_SetOperationMode(ORVA::OPERATION_MODE_BOOT, force));
  }
  EXPECT_FALSE(sent(TakeCommands("MSW001"), "hwr"));
  EXPECT_FALSE(sent(TakeCommands("MSW002"), "hwr"));
  // Still in normal mode and still bound.
  EXPECT_FALSE(device->IsBootMode());
  std::string serial;
  EXPECT_EQ(ORVA::STATUS_OK, device->GetSerialNumber(serial));
  EXPECT_EQ("MSW001", serial);
  EXPECT_EQ(2, Manager()->GetDeviceCount());
  Manager()->ReleaseDevice(&created);
}
