/*
 * Puts the scanner's driver package and its device records into the platform's setup store. The
 * INF text is assembled once and handed over under the package's file name, while each device gets
 * a node whose driver values repeat what that INF declares. The two steps do not check each other,
 * so their shared names must agree.
 */
#include "devhost/ieee1394_package.h"

#include <cctype>

#include "platform/setup_store.h"

namespace devhost::ieee1394 {

namespace {

constexpr const char kImageClassGuid[] = "{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// The INF text spells out this section name, the hardware ID and the description again, so change
// both places together.
constexpr const char kInstallSection[] = "Orva1394_Install";
constexpr const char kProviderName[] = "Orva";
constexpr const char kManufacturerName[] = "Orva";
constexpr const char kDriverDescription[] = "Orva IEEE 1394 Fingerprint Scanner";
constexpr const char kDriverVersion[] = "2.1.0.0";
constexpr const char kHardwareId[] = "1394\\VUD&ORVA";

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::string& PackageInf() {
  static const std::string kText = std::string(R"(; The Orva scanners' IEEE 1394 driver.
[Version]
Signature="$Windows NT$"
Class=Image
ClassGuid=)") + kImageClassGuid + "\nProvider=%ORVA%\nDriverVer=04/20/2026," +
                                   kDriverVersion + R"(

[Manufacturer]
%ORVA%=Orva_Devices

[Orva_Devices]
%Orva1394.DeviceDesc%=Orva1394_Install, 1394\VUD&ORVA

[Orva1394_Install]
CopyFiles=Orva1394.Files

[Orva1394_Install.Services]
AddService=Orva1394,2,Orva1394_Service

[Orva1394_Service]
ServiceType=1
StartType=3
ErrorControl=1
ServiceBinary=%12%\orva1394.sys

[Orva1394.Files]
orva1394.sys

[DestinationDirs]
DefaultDestDir=12

[Strings]
ORVA="Orva"
Orva1394.DeviceDesc="Orva IEEE 1394 Fingerprint Scanner"
)";
  return kText;
}

bool InstallPackage() {
  return platform::setup::EnsureDriverPackage(kPackageInfName, PackageInf());
}

bool RecordInstalledDevice(const std::string& unit, const std::string& serial) {
  using platform::setup::RegistryValue;
  // Unit "scan1" gives 1394\VUD&ORVA&SCAN1.
  const std::string id = std::string(kHardwareId) + "&" + upper(unit);
  platform::setup::DeviceNode node;
  // The specific ID comes first, then the general one that the INF lists and that MatchingDeviceId
  // names.
  node.properties[platform::setup::kPropertyHardwareId] = RegistryValue::MultiText({id, kHardwareId});
  node.properties[platform::setup::kPropertyDeviceDesc] = RegistryValue::Text(kDriverDescription);
  node.properties[platform::setup::kPropertyMfg] = RegistryValue::Text(kManufacturerName);
  node.properties[platform::setup::kPropertyDriver] =
      RegistryValue::Text(std::string(kImageClassGuid) + "\\0000");
  node.driverKey["InfPath"] = RegistryValue::Text(kPackageInfName);
  node.driverKey["InfSection"] = RegistryValue::Text(kInstallSection);
  node.driverKey["ProviderName"] = RegistryValue::Text(kProviderName);
  node.driverKey["DriverDesc"] = RegistryValue::Text(kDriverDescription);
  node.driverKey["DriverVersion"] = RegistryValue::Text(kDriverVersion);
  node.driverKey["MatchingDeviceId"] = RegistryValue::Text(kHardwareId);
  // The serial ends the path, so two scanners of the same unit name get separate nodes as long as
  // their serials differ.
  return platform::setup::StoreDeviceNode(id + "\\" + serial, node);
}

}  // namespace devhost::ieee1394
