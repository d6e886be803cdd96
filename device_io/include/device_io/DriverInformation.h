#pragma once
// Which driver package the system installed for a device, and which file that package installs.
// Every failure is false (or an empty text); nothing on the system changes: files are only
// queued, never copied, and the device's install parameters are put back.
#include <cstdint>
#include <string>

#include "platform/setup_api.h"

namespace device_io {

// The entry of the device's class driver list that is the driver installed for it. On true the
// list stays built (it holds the entry); on false it has been destroyed.
bool FindInstalledDriver(platform::setup::DeviceInfoSet& set, const platform::setup::DeviceInfoData& device,
                         platform::setup::DriverInfoData* driver);

// The target path of the last file the installed driver's package would install.
bool GetDriverFileOfDevice(platform::setup::DeviceInfoSet& set, const platform::setup::DeviceInfoData& device,
                           std::string* text);

// GetDriverFileOfDevice for the set's device at that index; empty when there is none or the
// lookup fails.
std::string GetDriverFileByIndex(platform::setup::DeviceInfoSet& set, uint32_t deviceIndex);

}  // namespace device_io
