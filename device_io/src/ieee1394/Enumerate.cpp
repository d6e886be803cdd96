// The IEEE 1394 scanner list of the process and the interface information of one scanner.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Context.h"
#include "device_io/Device_Usb.h"
#include "device_io/DriverInformation.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "platform/device_interface.h"
#include "platform/setup_api.h"
#include "platform/setup_store.h"

namespace device_io {

namespace {

// The process-wide lists: device paths and their driver files, filled by each enumeration.
struct DeviceLists {
  // Guards both vectors. They run in step: driverFiles[i] belongs to paths[i].
  std::mutex lock;
  std::vector<std::string> paths;
  std::vector<std::string> driverFiles;
};
// Allocated once and never deleted, so the lists stay usable while other static objects are
// destroyed at process exit.
DeviceLists& Lists() {
  static DeviceLists* lists = new DeviceLists;
  return *lists;
}

// Compares without regard to case. The casts matter because tolower is undefined for negative char
// values.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The driver file of the device behind an interface path, as the driver lookup finds it.
std::string driverFileOf(platform::setup::DeviceInfoSet& set, const std::string& path) {
  auto instance = platform::setup::InstanceIdFromInterfacePath(path);
  if (!instance) return {};
  platform::setup::DeviceInfoData device;
  // The position in this set is also the index for the driver lookup, so both must use the same
  // set. A device that is not found gives an empty string.
  for (uint32_t i = 0; set.EnumDeviceInfo(i, &device) == 0; ++i)
    if (sameText(device.instanceId, *instance)) return GetDriverFileByIndex(set, i);
  return {};
}

// Fills the lists; called with their lock held.
int enumerateLocked(DeviceLists& lists) {
  // Cleared first, so a failed enumeration leaves empty lists instead of old entries.
  lists.paths.clear();
  lists.driverFiles.clear();
  std::vector<std::string> paths;
  if (platform::EnumerateDeviceInterfaces(kIeee1394ScannerInterfaceClass, &paths) != 0)
    return OV1394_ERR_ENUMERATION;
  std::unique_ptr<platform::setup::DeviceInfoSet> set;
  if (platform::setup::DeviceInfoSet::GetClassDevices(
          kIeee1394ScannerInterfaceClass,
          platform::setup::kDigcfPresent | platform::setup::kDigcfDeviceInterface, &set) != 0)
    return OV1394_ERR_ENUMERATION;
  for (const auto& p : paths) {
    lists.paths.push_back(p);
    // Pushed even when empty, to keep the two lists the same length.
    lists.driverFiles.push_back(driverFileOf(*set, p));
  }
  return 0;
}

}  // namespace

// Enumerates afresh, and this order is what OV1394_GetDevicePath indexes. On failure the count is
// set to 0 along with the error.
int OV1394_GetDeviceCount(uint32_t* count) {
  UsbDebugPrint("Enter OV1394_GetDeviceCount\n");
  DeviceLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.lock);
  int result = enumerateLocked(lists);
  if (count) *count = static_cast<uint32_t>(lists.paths.size());
  return result;
}

// Reads the list of the latest enumeration without renewing it, so OV1394_GetDeviceCount has to
// come first. An index past the end gives an empty path.
std::string OV1394_GetDevicePath(uint32_t index) {
  UsbDebugPrint("Enter OV1394_GetDevicePath\n");
  DeviceLists& lists = Lists();
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lists.lock);
    if (index < lists.paths.size()) path = lists.paths[index];
  }
  UsbDebugPrint("Exit OV1394_GetDevicePath\n");
  return path;
}

int OV1394_GetInterfaceInfo(OV1394_Context*, const std::string& devicePath, OV1394_DriverRecord* record) {
  // The caller's record must carry its own size, which is checked before anything is written.
  if (!record || record->size != sizeof(OV1394_DriverRecord)) return OV1394_ERR_ARGUMENT;
  // {8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604} in its binary form.
  static const uint8_t kClass[16] = {0x21, 0x6a, 0x3f, 0x8d, 0x7e, 0x4c, 0x95, 0x4b,
                                     0xa0, 0xd2, 0x5e, 0x19, 0xc7, 0xb3, 0xf6, 0x04};
  std::memcpy(record->interfaceClass, kClass, sizeof kClass);
  DeviceLists& lists = Lists();
  std::lock_guard<std::mutex> guard(lists.lock);
  // This replaces the shared lists as well, so an index obtained from an earlier count may then
  // name another device.
  int result = enumerateLocked(lists);
  if (result != 0) return result;
  // A path that is not listed is no error: the driver path stays as the caller had it and the
  // result is 0.
  for (size_t i = 0; i < lists.paths.size(); ++i)
    if (sameText(lists.paths[i], devicePath)) {
      std::snprintf(record->driverPath, sizeof record->driverPath, "%s", lists.driverFiles[i].c_str());
      break;
    }
  return 0;
}

}  // namespace device_io
