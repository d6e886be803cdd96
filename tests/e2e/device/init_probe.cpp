// Takes one scanner into use from a process of its own:
//   e2e_init_probe SERIAL
// prints the result of Init (then exits the device again when it succeeded); exit code 0, or 2
// when the scanner is not listed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "device/Manager.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SERIAL\n", argv[0]);
    return 2;
  }
  ORVA::InitManager();
  ORVA::IManager* manager = ORVA::GetManager();
  ORVA::IDevice* device = nullptr;
  for (int i = 0; i < 500 && !device; ++i) {
    for (int32_t index = 0; index < manager->GetDeviceCount() && !device; ++index) {
      ORVA::DeviceInfo info;
      if (manager->GetDeviceInfo(index, &info) == 0 && info.serialNumber == argv[1])
        manager->CreateDevice(&device, static_cast<uint32_t>(index));
    }
    if (!device) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!device) {
    ORVA::ExitManager();
    return 2;
  }
  int32_t result = device->Init(false, false);
  std::printf("%d\n", result);
  if (result >= 0) device->Exit();
  manager->ReleaseDevice(&device);
  ORVA::ExitManager();
  return 0;
}
