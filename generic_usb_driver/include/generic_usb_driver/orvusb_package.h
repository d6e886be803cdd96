#pragma once
// The driver package of Orvusb (its ".inf" text), and what setup records for a device when it
// installs Orvusb for it: the device node's properties and its driver key.
#include <cstdint>
#include <string>

namespace orvusb {

constexpr const char kPackageInfName[] = "orvusb.inf";
constexpr const char kInstallSection[] = "Orvusb_Install";
constexpr const char kProviderName[] = "Orva";
constexpr const char kManufacturerName[] = "Orva";
constexpr const char kDriverDescription[] = "Orva USB Fingerprint Scanner";
constexpr const char kDriverFile[] = "orvusb.sys";

const std::string& PackageInf();

// Installs the package into the driver store (once; an unchanged copy is left alone).
bool InstallPackage();

// Records the node of the USB device "USB\VID_v&PID_p\<serial>" as setup leaves it after
// installing Orvusb for it: hardware identifiers from vendor, product and revision, manufacturer,
// description and the driver key naming the package. False when it cannot be written.
bool RecordInstalledDevice(uint16_t vendorId, uint16_t productId, uint16_t revision,
                           const std::string& serial);

}  // namespace orvusb
