// Operation-mode restarts with two scanners attached: a forced restart rebinds to the scanner with
// the device's own serial number; a switch that is needed is refused before anything is sent.
#include <algorithm>

#include "chain.h"
#include "device/Device.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "device_test/FakeScanner.h"
#include "foundation/AccessWords.h"
#include "scanner/AccessLevel.h"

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

namespace {

// The scanner under switch is a command-level fake; the manager and the two simulated scanners
// are the chain's.
class FakeUnderSwitch : public ModeSwitch {
 protected:
  void SetUp() override {
    ModeSwitch::SetUp();
    Manager();
  }
};

}  // namespace

TEST_F(FakeUnderSwitch, ARefusedRaiseStillReturnsToLevelZero) {
  for (int refusal : {0, 1}) {
    SCOPED_TRACE(refusal);
    device_test::FakeScanner scanner("V200.1", "MSW001");
    const std::string level4 = "pw " + access_words::LevelWord(4);
    scanner.script[level4] = refusal ? device_io_test::Reply{0, 1, ""} : device_io_test::Reply{-1, 0, ""};
    ORVA::Device device(2, scanner.GetPath(), &scanner);
    ASSERT_EQ(0, scanner.Init());
    size_t from = scanner.sent.size();
    EXPECT_EQ(refusal ? ORVA::ERR_COMMAND_FAILED : ORVA::ERR_DEVICE_IO,
              device._SetOperationMode(ORVA::OPERATION_MODE_NORMAL, true));
    std::vector<std::string> sentHere(scanner.sent.begin() + from, scanner.sent.end());
    EXPECT_EQ(sentHere, (std::vector<std::string>{"v", level4, "pw "}));
    scanner.Exit();
  }
}

TEST_F(FakeUnderSwitch, AScannerThatComesBackAsAnotherTransportIsFoundByItsSerial) {
  // MSW002 is listed second, so binding to index 0 would take the wrong scanner.
  device_test::FakeScanner scanner("V200.1", "MSW002");
  scanner.fallback = [&scanner](const std::string& c) {
    if (c.compare(0, 4, "hwr ") == 0) scanner.initResult = -1;  // it leaves the bus
    return device_io_test::Reply{0, 0, ""};
  };
  ORVA::Device device(2, scanner.GetPath(), &scanner);
  ASSERT_EQ(0, scanner.Init());
  TakeCommands("MSW001");
  TakeCommands("MSW002");
  EXPECT_EQ(ORVA::STATUS_OK, device._SetOperationMode(ORVA::OPERATION_MODE_NORMAL, true));
  EXPECT_TRUE(sent(scanner.sent, "hwr 10"));
  device_io::Device* bound = device.GetCommunicationInterface();
  ASSERT_NE(&scanner, bound);
  EXPECT_EQ(device_e2e::UsbPath("MSW002"), bound->GetPath());
  std::vector<std::string> ownSent = TakeCommands("MSW002");
  EXPECT_TRUE(sent(ownSent, "sn"));
  ASSERT_FALSE(ownSent.empty());
  EXPECT_EQ("pw ", ownSent.back());  // the sequence ends at level 0 on the scanner it came back as
  std::string serial;
  EXPECT_EQ(ORVA::STATUS_OK, device.GetSerialNumber(serial));
  EXPECT_EQ("MSW002", serial);
  EXPECT_FALSE(sent(TakeCommands("MSW001"), "pn"));
}
