// orva-list-devices: one block per scanner the manager lists: product, device type, interface,
// device path, serial number, firmware version and revision (and the display's version where it has
// one) and, where the model tells it, the power state. Exits 1, with the reasons on standard error,
// when a scanner could not be read. With no scanner listed because orva-devhost is not running,
// it says so on standard error (that is no failure of the listing).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "device/IDevice.h"
#include "device/Manager.h"
#include "platform/device_interface.h"
#include "scanner/EnumNames.h"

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

// Counts a failed reading and says which on standard error.
int gFailures = 0;
void failed(int32_t index, const char* what, ORVA::StatusCode code) {
  ++gFailures;
  std::fprintf(stderr, "orva-list-devices: scanner [%d]: could not read the %s (status %d)\n", index, what,
               code);
}

// What a device object of the scanner reads: its versions and, where the model tells it, the power.
void printDeviceReadings(ORVA::IManager* manager, int32_t index) {
  ORVA::IDevice* device = nullptr;
  ORVA::StatusCode created = manager->CreateDevice(&device, static_cast<uint32_t>(index));
  if (created < 0 || !device) {
    std::printf("    device:      n/a (%d)\n", created);
    failed(index, "device", created);
    return;
  }
  auto text = [index](ORVA::StatusCode code, const std::string& value, const char* what) {
    if (code == ORVA::STATUS_OK) return value;
    // A model without the reading is no failure.
    if (code != ORVA::ERR_NOT_SUPPORTED) failed(index, what, code);
    return "n/a (" + std::to_string(code) + ")";
  };
  std::string firmware, revision, display;
  ORVA::StatusCode code = device->GetFirmwareVersion(firmware);
  std::printf("    firmware:    %s\n", text(code, firmware, "firmware version").c_str());
  code = device->GetRevision(revision);
  std::printf("    revision:    %s\n", text(code, revision, "revision").c_str());
  // Only scanners with a display know the display command.
  if (device->GetDisplayVersion(display) == ORVA::STATUS_OK)
    std::printf("    display:     %s\n", display.c_str());
  int32_t on = 0;
  code = device->GetPowerState(&on);
  std::printf("    power:       %s\n", text(code, on ? "on" : "standby", "power state").c_str());
  manager->ReleaseDevice(&device);
}

const char kUsage[] =
    "usage: orva-list-devices\n"
    "Lists the scanners the device manager sees, with their device information, versions and power\n"
    "state. Exits 1 when a scanner could not be read (the reasons go to standard error).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    ORVA::IManager* manager = ORVA::InitManager();
    int32_t count = manager->GetDeviceCount();
    std::printf("%d scanner(s)\n", count);
    if (count == 0 && !platform::DevhostRunning())
      std::fputs("orva-list-devices: orva-devhost is not running: no scanner can be seen\n", stderr);
    for (int32_t i = 0; i < count; ++i) {
      ORVA::DeviceInfo info;
      ORVA::StatusCode code = manager->GetDeviceInfo(i, &info);
      std::printf("[%d] %s\n", i, info.productName.c_str());
      std::printf("    device type: %s (%d)\n", ORVA::DeviceTypeToString(info.deviceType).c_str(),
                  info.deviceType);
      std::printf("    interface:   %s\n", interfaceName(info.interfaceType));
      std::printf("    path:        %s\n", info.devicePath.c_str());
      std::printf("    serial:      %s\n", info.serialNumber.c_str());
      if (code != ORVA::STATUS_OK) {
        std::printf("    information: incomplete (%d)\n", code);
        failed(i, "device information", code);
      }
      printDeviceReadings(manager, i);
    }
    ORVA::ExitManager();
    return gFailures ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-list-devices: %s\n", e.what());
    return 1;
  }
}
