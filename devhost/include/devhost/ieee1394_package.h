#pragma once
// The driver package of the scanners' own IEEE 1394 driver (its ".inf" text) as setup keeps it,
// and what setup records for a device when it installs that driver for it, so that the driver
// lookup of the device layer finds the driver file of an IEEE 1394 scanner.
#include <string>

namespace devhost::ieee1394 {

constexpr const char kPackageInfName[] = "orva1394.inf";
constexpr const char kDriverFile[] = "orva1394.sys";

const std::string& PackageInf();

// Installs the package into the driver store (once; an unchanged copy is left alone).
bool InstallPackage();

// Records the node "1394\VUD&ORVA&<UNIT>\<serial>" of a device as setup leaves it after
// installing the driver for it. False when it cannot be written.
bool RecordInstalledDevice(const std::string& unit, const std::string& serial);

}  // namespace devhost::ieee1394
