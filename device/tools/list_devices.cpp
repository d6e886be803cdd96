// orva-list-devices: one block per scanner the manager lists: product, device type, interface,
// device path, serial number and, where the model tells it, the power state.
#include <cstdio>
#include <exception>
#include <string>

#include "device/EnumNames.h"
#include "device/IDevice.h"
#include "device/Manager.h"

namespace {

const char* interfaceName(int32_t type) {
  switch (type) {
    case 1:
      return "IEEE 1394";
    case 2:
      return "USB";
    case 3:
      return "emulator";
    default:
      return "unknown";
  }
}

std::string powerText(ORVA::IManager* manager, int32_t index) {
  ORVA::IDevice* device = nullptr;
  if (manager->CreateDevice(&device, static_cast<uint32_t>(index)) < 0 || !device) return "n/a";
  int32_t on = 0;
  ORVA::StatusCode code = device->GetPowerState(&on);
  manager->ReleaseDevice(&device);
  if (code != ORVA::STATUS_OK) return "n/a (" + std::to_string(code) + ")";
  return on ? "on" : "standby";
}

}  // namespace

int main() {
  try {
    ORVA::IManager* manager = ORVA::InitManager();
    int32_t count = manager->GetDeviceCount();
    std::printf("%d scanner(s)\n", count);
    for (int32_t i = 0; i < count; ++i) {
      ORVA::DeviceInfo info;
      ORVA::StatusCode code = manager->GetDeviceInfo(i, &info);
      std::printf("[%d] %s\n", i, info.productName.c_str());
      std::printf("    device type: %s (%d)\n", ORVA::DeviceTypeToString(info.deviceType).c_str(),
                  info.deviceType);
      std::printf("    interface:   %s\n", interfaceName(info.interfaceType));
      std::printf("    path:        %s\n", info.devicePath.c_str());
      std::printf("    serial:      %s\n", info.serialNumber.c_str());
      if (code != ORVA::STATUS_OK) std::printf("    information: incomplete (%d)\n", code);
      std::printf("    power:       %s\n", powerText(manager, i).c_str());
    }
    ORVA::ExitManager();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-list-devices: %s\n", e.what());
    return 1;
  }
}
