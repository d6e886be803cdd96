/*
 * Builds the setup text for the driver and writes it, and the records of installed devices, to the
 * platform's setup store. The text is assembled once and stored under kPackageInfName; a device
 * record names that same file in its driver key. Both sides take the class GUID and version from
 * shared constants, so they agree. The two storing functions return the store's own result.
 */
#include "generic_usb_driver/orvusb_package.h"

#include <cstdio>

#include "platform/setup_store.h"

namespace orvusb {

namespace {

constexpr const char kUsbClassGuid[] = "{36fc9e60-c465-11cf-8056-444553540000}";
constexpr const char kDriverVersion[] = "1.4.0.0";

// Pads to four upper-case digits, as the hardware IDs need: 0x103 becomes "0103".
std::string hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::string& PackageInf() {
  static const std::string kText = R"(; Orvusb: function driver of the Orva scanners' USB interface.
[Version]
Signature="$Windows NT$"
Class=USB
)" + std::string("ClassGuid=") + kUsbClassGuid +
                                   "\nProvider=%ORVA%\nDriverVer=11/02/2026," + kDriverVersion + R"(

[Manufacturer]
%ORVA%=Orva_Devices

[Orva_Devices]
%Orvusb.DeviceDesc%=Orvusb_Install, USB\VID_7A2E&PID_0103
%Orvusb.DeviceDesc%=Orvusb_Install, USB\VID_7A2E&PID_0105
%Orvusb.DeviceDesc%=Orvusb_Install, USB\VID_7A2E&PID_0106

[Orvusb_Install]
CopyFiles=Orvusb.Files

[Orvusb_Install.Services]
AddService=Orvusb,2,Orvusb_Service

[Orvusb_Service]
ServiceType=1
StartType=3
ErrorControl=1
ServiceBinary=%12%\orvusb.sys

[Orvusb.Files]
orvusb.sys

[DestinationDirs]
DefaultDestDir=12

[Strings]
ORVA="Orva"
Orvusb.DeviceDesc="Orva USB Fingerprint Scanner"
)";
  return kText;
}

bool InstallPackage() {
  return platform::setup::EnsureDriverPackage(kPackageInfName, PackageInf());
}

bool RecordInstalledDevice(uint16_t vendorId, uint16_t productId, uint16_t revision,
                           const std::string& serial) {
  using platform::setup::RegistryValue;
  std::string id = "USB\\VID_" + hex4(vendorId) + "&PID_" + hex4(productId);
  platform::setup::DeviceNode node;
  // The more specific ID, with the revision, comes first, as Windows orders hardware IDs from best
  // match to worst.
  node.properties[platform::setup::kPropertyHardwareId] =
      RegistryValue::MultiText({id + "&REV_" + hex4(revision), id});
  node.properties[platform::setup::kPropertyCompatibleIds] =
      RegistryValue::MultiText({"USB\\Class_FF&SubClass_00&Prot_00", "USB\\Class_FF"});
  node.properties[platform::setup::kPropertyDeviceDesc] = RegistryValue::Text(kDriverDescription);
  node.properties[platform::setup::kPropertyMfg] = RegistryValue::Text(kManufacturerName);
  node.properties[platform::setup::kPropertyDriver] =
      RegistryValue::Text(std::string(kUsbClassGuid) + "\\0000");
  node.driverKey["InfPath"] = RegistryValue::Text(kPackageInfName);
  node.driverKey["InfSection"] = RegistryValue::Text(kInstallSection);
  node.driverKey["ProviderName"] = RegistryValue::Text(kProviderName);
  node.driverKey["DriverDesc"] = RegistryValue::Text(kDriverDescription);
  node.driverKey["DriverVersion"] = RegistryValue::Text(kDriverVersion);
  // Recorded without the revision because the model lines in the setup text carry none.
  node.driverKey["MatchingDeviceId"] = RegistryValue::Text(id);
  // The serial ends the path, so two devices of one model get separate nodes.
  return platform::setup::StoreDeviceNode(id + "\\" + serial, node);
}

}  // namespace orvusb
