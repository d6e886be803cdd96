// Manager and device object over the chain: the list, device information, creation by type
// and serial, power, stored options across a replug, a mode switch into boot and back, dates written
// and read back, and a second InitManager.
#include <algorithm>
#include <stdexcept>

#include "chain.h"
#include "device/Device.h"
#include "device/IDevice.h"
#include "device_io/Device.h"
#include "foundation/AccessWords.h"
#include "scanner/ConfigTable.h"

using device_e2e::Chain;
using device_e2e::Eventually;

namespace {

// Exercises the manager and its device objects, from the arrival of a scanner to the release of
// its device. The tests plug simulated scanners, wait until the list shows them, create devices
// and check the answers or the commands the firmware logged. Devices are released before their
// scanner is unplugged, and a test that plugs again first waits for a count of 0, so that an old
// entry cannot pass for the new arrival. The date test puts its own Device subclass on a created
// device's transport to have an opened, initialised device.
class DeviceApi : public Chain {};

// Compares only the first prefix.size() characters, so a longer command that starts with the
// prefix matches too; a command shorter than the prefix does not.
bool sentAny(const std::vector<std::string>& commands, const std::string& prefix) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; });
}

}  // namespace

TEST_F(DeviceApi, ListsScannersWithTheirInformationAndCreatesByTypeAndSerial) {
  Plug("HALVIK_2", "E2EA01");
  Plug("MOSKEL", "E2EB01");
  ASSERT_TRUE(WaitForCount(2));
  struct Case {
    const char* serial;
    const char* product;
    int32_t type;
  } cases[] = {{"E2EA01", "HALVIK 2", 25}, {"E2EB01", "MOSKEL", 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    ORVA::DeviceInfo info = Info(c.serial);
    EXPECT_EQ(c.product, info.productName);
    EXPECT_EQ(2, info.interfaceType);
    EXPECT_EQ(c.type, info.deviceType);
    EXPECT_EQ(device_e2e::UsbPath(c.serial), info.devicePath);
    EXPECT_EQ(c.serial, info.serialNumber);
    EXPECT_EQ(0, info.deviceNumber);

    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, c.type, std::string(c.serial)));
    ASSERT_NE(nullptr, device);
    std::string serial, version;
    EXPECT_EQ(ORVA::STATUS_OK, device->GetSerialNumber(serial));
    EXPECT_EQ(c.serial, serial);
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->ReleaseDevice(&device));
  }
  ORVA::IDevice* none = nullptr;
  // Type 25 and serial E2EB01 are both attached, but on different scanners: E2EB01 is type 18.
  // Creation has to match the pair, not one of the two.
  EXPECT_EQ(ORVA::ERR_NO_MATCHING_DEVICE, Manager()->CreateDevice(&none, 25, std::string("E2EB01")));
  Unplug("E2EB01");
  EXPECT_TRUE(WaitForCount(1));
}

TEST_F(DeviceApi, PowerStateFollowsEachModelsOnValueAndEndsAtLevelZero) {
  for (const char* model : {"HALVIK_2", "HALVIK_3"}) {
    SCOPED_TRACE(model);
    std::string serial = std::string("PW") + model;
    // Underscores are dropped, so HALVIK_2 gets the serial PWHALVIK2.
    serial.erase(std::remove(serial.begin(), serial.end(), '_'), serial.end());
    Plug(model, serial);
    ASSERT_TRUE(WaitForCount(1));
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, Info(serial).deviceType, serial));
    // -1 is neither on nor off, so a call that succeeds without writing the state shows up.
    int32_t on = -1;
    EXPECT_EQ(ORVA::STATUS_OK, device->GetPowerState(&on));
    EXPECT_EQ(1, on);
    EXPECT_EQ(ORVA::STATUS_OK, device->SetPowerState(0));
    EXPECT_EQ(ORVA::STATUS_OK, device->GetPowerState(&on));
    EXPECT_EQ(0, on);
    // Clears the log of the power-off, so sent holds only the commands for switching on and for
    // the state read after it.
    TakeCommands(serial);
    EXPECT_EQ(ORVA::STATUS_OK, device->SetPowerState(1));
    EXPECT_EQ(ORVA::STATUS_OK, device->GetPowerState(&on));
    EXPECT_EQ(1, on);
    std::vector<std::string> sent = TakeCommands(serial);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sentAny(sent, "pow 100"));
    // Searches from the end for the last level command. Two characters are enough: pow begins with
    // po and is not taken for pw.
    auto lastLevel = std::find_if(sent.rbegin(), sent.rend(),
                                  [](const std::string& c) { return c.compare(0, 2, "pw") == 0; });
    // Has to stop the test here, since the next line dereferences the iterator.
    ASSERT_NE(sent.rend(), lastLevel);
    EXPECT_EQ("pw ", *lastLevel);  // every privileged sequence ends at level 0
    // The log masks the level word, so its plain text must not turn up in a command.
    for (const auto& c : sent) EXPECT_EQ(std::string::npos, c.find(access_words::LevelWord(1))) << c;
    Manager()->ReleaseDevice(&device);
    Unplug(serial);
    // The WaitForCount(1) of the next model relies on an empty list.
    ASSERT_TRUE(WaitForCount(0));
  }
}

TEST_F(DeviceApi, StoredOptionsAndIdentityComeBackAfterReplug) {
  Plug("HALVIK_2", "OPT001");
  ASSERT_TRUE(WaitForCount(1));
  {
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 25, std::string("OPT001")));
    ORVA::IConfigTable* table = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, device->GetConfigTable(&table));
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(ORVA::STATUS_OK, table->SetDeviceOption(9, 1));
    EXPECT_EQ(ORVA::STATUS_OK, table->SetDeviceOption(11, 1));
    // Comes after both options are set and before the release: the reads below use a new device
    // object, so the values must be in the scanner by then.
    EXPECT_EQ(ORVA::STATUS_OK, device->ProgramDeviceOptions());
    Manager()->ReleaseDevice(&device);
  }
  Unplug("OPT001");
  ASSERT_TRUE(WaitForCount(0));
  Plug("HALVIK_2", "OPT001");
  ASSERT_TRUE(WaitForCount(1));
  ORVA::IDevice* device = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 25, std::string("OPT001")));
  ORVA::IConfigTable* table = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->GetConfigTable(&table));
  uint8_t value = 0;
  EXPECT_EQ(ORVA::STATUS_OK, table->GetDeviceOption(9, &value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(ORVA::STATUS_OK, table->GetDeviceOption(11, &value));
  EXPECT_EQ(1, value);  // a stored 1 is kept, not replaced by the default 2
  Manager()->ReleaseDevice(&device);
}

TEST_F(DeviceApi, RestartIntoBootFirmwareAndBackReenumerates) {
  Plug("HALVIK_2", "BOOT01");
  ASSERT_TRUE(WaitForCount(1));
  // IndexOf goes by device path, which stays that of BOOT01 while the list shows the serial BOOT
  // MODE, so the scanner is found under both firmwares. While it is off the bus the index is -1,
  // and the && then skips GetDeviceInfo.
  auto serialShown = [&](const std::string& wanted) {
    return Eventually([&] {
      try {
        int32_t index = IndexOf("BOOT01");
        ORVA::DeviceInfo info;
        return index >= 0 && Manager()->GetDeviceInfo(index, &info) == ORVA::STATUS_OK &&
               info.serialNumber == wanted;
      } catch (const std::logic_error&) {
        return false;  // the scanner left the list while it was asked
      }
    });
  };
  // Picks the only attached scanner with 0u, because its listed serial changes between BOOT01 and
  // BOOT MODE. The level 4 word goes out before hwr, and the device object is released before the
  // wait, since its scanner is about to leave the bus.
  auto restart = [&](const char* value, const std::string& wanted) {
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 0u));
    std::string answer;
    EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteCommand("pw " + access_words::LevelWord(4), answer));
    EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteCommand(std::string("hwr ") + value, answer));
    Manager()->ReleaseDevice(&device);
    // It leaves the bus and comes back running the other firmware.
    EXPECT_TRUE(serialShown(wanted));
  };
  restart("11", "BOOT MODE");
  ORVA::DeviceInfo info = Info("BOOT01");
  EXPECT_EQ("BOOT MODE", info.serialNumber);
  EXPECT_EQ(25, info.deviceType);
  {
    ORVA::IDevice* device = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, 0u));
    std::string version, serial;
    EXPECT_EQ(ORVA::STATUS_OK, device->GetFirmwareVersion(version));
    EXPECT_NE(std::string::npos, version.find("BOOT"));
    EXPECT_NE(std::string::npos, version.find("V200."));
    // Asked directly, the device still gives its own serial; BOOT MODE appears only in the list
    // entry.
    EXPECT_EQ(ORVA::STATUS_OK, device->GetSerialNumber(serial));
    EXPECT_EQ("BOOT01", serial);
    EXPECT_TRUE(device->IsBootMode());
    Manager()->ReleaseDevice(&device);
  }
  restart("10", "BOOT01");
  // One entry, not two: the returning scanner has replaced its boot entry.
  EXPECT_EQ(1, Manager()->GetDeviceCount());
}

TEST_F(DeviceApi, ASecondInitManagerThrowsAndLeavesTheFirstWorking) {
  Plug("HALVIK_2", "INI001");
  ASSERT_TRUE(WaitForCount(1));
  ORVA::IManager* first = Manager();
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared. ADD_FAILURE
  // is reached only if InitManager returns.
  try {
    ORVA::InitManager();
    ADD_FAILURE() << "a second manager was created";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("ORVA::InitManager(): manager is already initialized", e.what());
  }
  EXPECT_EQ(first, ORVA::GetManager());
  EXPECT_EQ(1, first->GetDeviceCount());
  EXPECT_EQ("INI001", Info("INI001").serialNumber);
}

namespace {

// Stands in for a finished Init (which comes with the channel subsystem) on the manager's
// transport: open, and counted as initialised.
class InitialisedDevice : public ORVA::Device {
 public:
  explicit InitialisedDevice(device_io::Device* transport)
      : Device(2, transport->GetPath(), transport), transport_(transport) {
    // Google Test does not allow ASSERT in a constructor, so a failed Init is only recorded and
    // construction goes on.
    EXPECT_EQ(0, transport_->Init());
    initialized_ = true;
  }
  // The flag is cleared before the transport closes, and this body runs before the base
  // destructor, which therefore finds the device not initialised.
  ~InitialisedDevice() override {
    initialized_ = false;
    transport_->Exit();
  }

 private:
  // Borrowed from the created device, so this object has to be destroyed before that device is
  // released.
  device_io::Device* transport_;
};

// Takes calendar values and shifts them to the tm ranges: dateOf(2025, 12, 31, 23) gives tm_year
// 125 and tm_mon 11. Fields not set here, such as the weekday, stay 0.
struct tm dateOf(int year, int month, int day, int hour) {
  struct tm date = {};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = hour;
  return date;
}

}  // namespace

TEST_F(DeviceApi, DatesWrittenAreReadBackInEachWriteStyle) {
  struct Model {
    const char* model;
    const char* serial;
    int32_t type;
    const char* prefix;  // how the writers begin on this model
  } models[] = {{"HALVIK_2", "DAT001", 25, "!"}, {"MOSKEL", "DAT002", 18, ""}};
  for (const auto& m : models) {
    SCOPED_TRACE(m.model);
    Plug(m.model, m.serial);
    ASSERT_TRUE(WaitForCount(1));
    ORVA::IDevice* created = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&created, m.type, std::string(m.serial)));
    {
      InitialisedDevice device(created->GetCommunicationInterface());
      // The second date needs padding: 10 February 2026, 7 h has to become 2026021007.
      const struct tm production = dateOf(2025, 12, 31, 23), service = dateOf(2026, 2, 10, 7);
      // Drops the commands logged while the device was created and opened.
      TakeCommands(m.serial);
      EXPECT_EQ(ORVA::STATUS_OK, device.SetProductionDate(&production));
      EXPECT_EQ(ORVA::STATUS_OK, device.SetServiceDate(&service));
      // The simulator's log masks the access word.
      const std::string p = m.prefix;
      // Each write sets the level, sends its date and returns to level 0, so two dates give two
      // full sequences. The first date goes out as !mda 2025123123 on HALVIK_2 and as mda
      // 2025123123 on MOSKEL.
      EXPECT_EQ(TakeCommands(m.serial), (std::vector<std::string>{"pw ***", p + "mda 2025123123", "pw ",
                                                                  "pw ***", p + "sda 2026021007", "pw "}));

      // Shared by both reads. The two dates differ in year, month, day and hour, so a second read
      // that left it unchanged would fail.
      struct tm read = {};
      EXPECT_EQ(ORVA::STATUS_OK, device.GetProductionDate(&read));
      EXPECT_EQ("2025123123", ORVA::DateToString(read));
      EXPECT_EQ(ORVA::STATUS_OK, device.GetServiceDate(&read));
      EXPECT_EQ("2026021007", ORVA::DateToString(read));
    }
    Manager()->ReleaseDevice(&created);
    Unplug(m.serial);
    ASSERT_TRUE(WaitForCount(0));
  }
}
