// Driver information of scanners that the real orva-devhost plugged: setup recorded Orvusb for
// each, and the lookup names the driver file of its package.
#include <gtest/gtest.h>

#include "device_io/DriverInformation.h"
#include "platform/device_interface.h"
#include "platform/known_folders.h"
#include "platform/setup_store.h"
#include "transport_chain.h"

namespace transport_e2e {
namespace setup = platform::setup;

class DriverInformationChain : public Chain {};

TEST_F(DriverInformationChain, EveryPluggedScannerNamesTheOrvusbFile) {
  Plug("HALVIK_12", "DI0001");
  Ctl({"plug", "ORVAR5A", "DI0002", "--product", "0x0105"});
  PathOf("DI0001");
  PathOf("DI0002");
  std::unique_ptr<setup::DeviceInfoSet> set;
  ASSERT_EQ(setup::DeviceInfoSet::GetClassDevices(platform::kUsbDeviceInterfaceClass,
                                                  setup::kDigcfPresent | setup::kDigcfDeviceInterface, &set),
            0u);
  std::string windows;
  ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &windows));
  std::vector<std::string> ids;
  setup::DeviceInfoData device;
  for (uint32_t i = 0; set->EnumDeviceInfo(i, &device) == 0; ++i) {
    ids.push_back(device.instanceId);
    EXPECT_EQ(device_io::GetDriverFileByIndex(*set, i), windows + "/system32/drivers/orvusb.sys") << i;
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"USB\\VID_7A2E&PID_0103\\DI0001", "USB\\VID_7A2E&PID_0105\\DI0002"}));
  EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 2), "");

  // A node whose driver key lost its description gives no file; the other is untouched.
  auto node = setup::LoadDeviceNode(ids[1]);
  ASSERT_TRUE(node);
  node->driverKey.erase("DriverDesc");
  ASSERT_TRUE(setup::StoreDeviceNode(ids[1], *node));
  EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 1), "");
  EXPECT_NE(device_io::GetDriverFileByIndex(*set, 0), "");

  // Unplugged scanners leave the present set.
  Ctl({"unplug", "DI0001"});
  ASSERT_TRUE(Eventually([&] {
    return setup::DeviceInfoSet::GetClassDevices(platform::kUsbDeviceInterfaceClass,
                                                 setup::kDigcfPresent | setup::kDigcfDeviceInterface,
                                                 &set) == 0 &&
           set->EnumDeviceInfo(1, &device) != 0;
  }));
  ASSERT_EQ(set->EnumDeviceInfo(0, &device), 0u);
  EXPECT_EQ(device.instanceId, ids[1]);
}

}  // namespace transport_e2e
