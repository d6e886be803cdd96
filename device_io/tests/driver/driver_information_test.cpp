/*
 * Checks the way from an installed device to the path of its driver file. The fixture installs the
 * orvusb package and records one device; a test then edits the device's stored node or installs a
 * changed INF under the same name, opens a device set and asks for the file. The set has to be
 * opened after the change, since the lookup works on that set. A mismatch between node and package
 * must give an empty path.
 */
#include "device_io/DriverInformation.h"

#include <gtest/gtest.h>

#include "generic_usb_driver/orvusb_package.h"
#include "platform/known_folders.h"
#include "platform/setup_store.h"

using namespace platform::setup;
namespace syserr = platform::syserr;

namespace {

const char kSerial[] = "DRV001";
// Has to agree with the ids and serial that SetUp records: 0x7A2E, 0x0103 and DRV001 make up this
// instance path, and open and editNode find the node by it.
const char kDevice[] = "USB\\VID_7A2E&PID_0103\\DRV001";

std::string driversDir() {
  std::string w;
  EXPECT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &w));
  return w + "/system32/drivers";
}

class DriverInformation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvusb::InstallPackage());
    ASSERT_TRUE(orvusb::RecordInstalledDevice(0x7A2E, 0x0103, 0x0100, kSerial));
  }
  // A set holding the device, opened after the node's last change.
  std::unique_ptr<DeviceInfoSet> open(DeviceInfoData* device) {
    auto set = DeviceInfoSet::CreateEmpty();
    EXPECT_EQ(set->OpenDeviceInfo(kDevice, device), syserr::kSuccess);
    return set;
  }
  // Loads the whole node, lets the caller change it and stores it back, so whatever the change
  // leaves alone is kept.
  void editNode(const std::function<void(DeviceNode&)>& change) {
    auto node = LoadDeviceNode(kDevice);
    ASSERT_TRUE(node);
    change(*node);
    ASSERT_TRUE(StoreDeviceNode(kDevice, *node));
  }
};

}  // namespace

TEST_F(DriverInformation, TheInstalledOrvusbPackageNamesItsDriverFile) {
  DeviceInfoData device;
  auto set = open(&device);
  DriverInfoData driver;
  ASSERT_TRUE(device_io::FindInstalledDriver(*set, device, &driver));
  EXPECT_EQ(driver.description, orvusb::kDriverDescription);
  EXPECT_EQ(driver.mfgName, orvusb::kManufacturerName);
  EXPECT_EQ(driver.providerName, orvusb::kProviderName);

  std::string text;
  ASSERT_TRUE(device_io::GetDriverFileOfDevice(*set, device, &text));
  EXPECT_EQ(text, driversDir() + "/" + orvusb::kDriverFile);
  EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 0), text);
  // The set holds one device, so index 1 lies past its end and gives an empty string.
  EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 1), "");

  // The lookup leaves the install parameters without the queue and its flag, and no list behind.
  InstallParams params;
  ASSERT_EQ(set->GetDeviceInstallParams(device, &params), syserr::kSuccess);
  EXPECT_EQ(params.flags & kDiNoVcp, 0u);
  EXPECT_EQ(params.fileQueue, nullptr);
  DriverInfoData d;
  EXPECT_EQ(set->EnumDriverInfo(device, kSpditClassDriver, 0, &d), error::kNoMoreItems);
}

TEST_F(DriverInformation, ADriverKeyOrDeviceThatDoesNotFitGivesNoFile) {
  struct Case {
    const char* what;
    std::function<void(DeviceNode&)> change;
  };
  // Each case spoils one thing the lookup needs. In the two length cases the text alone fills the
  // limit: 256 characters and the terminating zero take 257 bytes, one more than the 256 allowed.
  const Case cases[] = {
      {"no DriverDesc", [](DeviceNode& n) { n.driverKey.erase("DriverDesc"); }},
      {"no InfPath", [](DeviceNode& n) { n.driverKey.erase("InfPath"); }},
      {"no ProviderName", [](DeviceNode& n) { n.driverKey.erase("ProviderName"); }},
      {"no InfSection", [](DeviceNode& n) { n.driverKey.erase("InfSection"); }},
      {"no driver key", [](DeviceNode& n) { n.driverKey.clear(); }},
      {"no manufacturer", [](DeviceNode& n) { n.properties.erase(kPropertyMfg); }},
      {"DriverDesc not plain text", [](DeviceNode& n) { n.driverKey["DriverDesc"].type = kRegExpandSz; }},
      {"InfSection a number", [](DeviceNode& n) { n.driverKey["InfSection"] = RegistryValue::Dword(1); }},
      {"DriverDesc over 256 bytes",
       [](DeviceNode& n) { n.driverKey["DriverDesc"] = RegistryValue::Text(std::string(256, 'd')); }},
      {"InfPath over 260 bytes",
       [](DeviceNode& n) { n.driverKey["InfPath"] = RegistryValue::Text(std::string(260, 'p')); }},
      {"another description",
       [](DeviceNode& n) { n.driverKey["DriverDesc"] = RegistryValue::Text("Orva USB"); }},
      {"another section",
       [](DeviceNode& n) { n.driverKey["InfSection"] = RegistryValue::Text("orvusb_install"); }},
      {"another provider", [](DeviceNode& n) { n.driverKey["ProviderName"] = RegistryValue::Text("orva"); }},
      {"another maker", [](DeviceNode& n) { n.properties[kPropertyMfg] = RegistryValue::Text("Someone"); }},
      {"a package not installed",
       [](DeviceNode& n) { n.driverKey["InfPath"] = RegistryValue::Text("oem9.inf"); }},
      {"a package path outside the store",
       [](DeviceNode& n) { n.driverKey["InfPath"] = RegistryValue::Text("../orvusb.inf"); }},
      {"a device the package does not fit",
       [](DeviceNode& n) {
         // Both id lists have to go: a compatible id left in place could still match the package.
         n.properties[kPropertyHardwareId] = RegistryValue::MultiText({"USB\\VID_7A2E&PID_0999"});
         n.properties.erase(kPropertyCompatibleIds);
       }},
  };
  for (const Case& c : cases) {
    // Recording the device again gives the case a full node, so a value erased by the case before
    // cannot be the reason for this empty result.
    ASSERT_TRUE(orvusb::RecordInstalledDevice(0x7A2E, 0x0103, 0x0100, kSerial));
    editNode(c.change);
    DeviceInfoData device;
    auto set = open(&device);
    EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 0), "") << c.what;
    DriverInfoData d;
    // A lookup that fails part way must drop its driver list too, so the enumeration ends at index
    // 0.
    EXPECT_EQ(set->EnumDriverInfo(device, kSpditClassDriver, 0, &d), error::kNoMoreItems) << c.what;
  }
}

// CopyFiles names Orvusb.Files and then Orvusb.Tools, so the queue order is orvusb.sys,
// orvusb.cat, orvtool.dll, and the last one is the answer.
TEST_F(DriverInformation, APackageWithSeveralFilesGivesTheLastQueued) {
  std::string inf = orvusb::PackageInf();
  auto at = inf.find("[Orvusb.Files]\norvusb.sys\n");
  ASSERT_NE(at, std::string::npos);
  inf.replace(at, std::string("[Orvusb.Files]\norvusb.sys\n").size(),
              "[Orvusb.Files]\norvusb.sys\norvusb.cat\n[Orvusb.Tools]\norvtool.dll\n");
  at = inf.find("CopyFiles=Orvusb.Files");
  inf.replace(at, std::string("CopyFiles=Orvusb.Files").size(), "CopyFiles=Orvusb.Files,Orvusb.Tools");
  at = inf.find("DefaultDestDir=12");
  // Inserted ahead of DefaultDestDir, the line lands in the same INF section. Directory id 11 is
  // system32 and 12 its drivers folder, so the expected path has no "drivers" in it.
  inf.insert(at, "Orvusb.Tools=11\n");
  ASSERT_TRUE(InstallDriverPackage(orvusb::kPackageInfName, inf));
  DeviceInfoData device;
  auto set = open(&device);
  std::string w;
  ASSERT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &w));
  EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 0), w + "/system32/orvtool.dll");
}

TEST_F(DriverInformation, AnEntryExcludedFromSelectionIsStillFound) {
  // The asterisk excludes every entry of the package from selection lists; the lookup must still
  // give the same path as for the unchanged package.
  std::string inf = orvusb::PackageInf() + "[ControlFlags]\nExcludeFromSelect=*\n";
  ASSERT_TRUE(InstallDriverPackage(orvusb::kPackageInfName, inf));
  DeviceInfoData device;
  auto set = open(&device);
  EXPECT_EQ(device_io::GetDriverFileByIndex(*set, 0), driversDir() + "/orvusb.sys");
}
