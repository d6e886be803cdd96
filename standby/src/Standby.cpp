/*
 * Switches the power state of one device found by its path. Run checks the argument count, tries
 * for a limited time to get a named lock, and then lets switchDevice do the work between
 * InitManager and ExitManager. The lock is given back on the normal path and after a
 * std::exception, but only if it was obtained.
 */
#include "standby/Standby.h"

#include <strings.h>

#include <chrono>
#include <exception>
#include <sstream>
#include <string>
#include <thread>

#include "device/Manager.h"
#include "platform/named_mutex.h"

namespace standby {

const char kInstanceLockName[] = "HalvikStandby_{6E3B0A52-94C1-4F7D-B2A8-1D5C7E90F3A4}";

namespace {

constexpr int kLockWaitMs = 10000;

bool isStandbyFamily(int32_t type) {
  return type == ORVA::DEVICE_HALVIK_12 || type == ORVA::DEVICE_HALVIK_OEM || type == ORVA::DEVICE_HALVIK_2 ||
         type == ORVA::DEVICE_HALVIK_3;
}

// Tries at once, then yields until the deadline; the run goes on without the lock after it.
bool lockWithDeadline(platform::NamedMutex& mutex) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  // The loop tests the deadline at its end, so at least one attempt is made. An abandoned mutex
  // counts as obtained: its last holder ended without releasing it, and ownership passes to this
  // wait.
  do {
    platform::WaitResult r = mutex.Wait(0);
    if (r == platform::WaitResult::Signalled || r == platform::WaitResult::Abandoned) return true;
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void switchDevice(const std::string& wantedPath, bool powerOn) {
  ORVA::InitManager();
  ORVA::IManager* manager = ORVA::GetManager();
  int32_t count = manager->GetDeviceCount();
  ORVA::DeviceInfo info;
  for (int32_t index = 0; index < count; ++index) {
    manager->GetDeviceInfo(index, &info);
    // Paths are compared without regard to case. After the first match every way out is a break,
    // since a path names one device; no match, or a device of another family, changes nothing and
    // raises no error.
    if (strcasecmp(info.devicePath.c_str(), wantedPath.c_str()) != 0) continue;
    if (!isStandbyFamily(info.deviceType)) break;
    ORVA::IDevice* device = nullptr;
    if (manager->CreateDevice(&device, info.deviceType, info.serialNumber) != 0) break;
    // -1 is neither on (1) nor standby (0). The state is set only when it differs from the wanted
    // one.
    int32_t state = -1;
    if (device->GetPowerState(&state) == 0) {
      if (powerOn && state != 1) device->SetPowerState(1);
      if (!powerOn && state != 0) device->SetPowerState(0);
    }
    manager->ReleaseDevice(&device);
    break;
  }
  ORVA::ExitManager();
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // argc counts the program name, so 3 means that a path and a state were given.
  if (argc < 3) {
    err << "HalvikStandby is an internal program, exiting." << std::endl;
    return 1;
  }
  std::ostringstream wanted;
  wanted << argv[1];
  std::string state = argv[2];
  // Only the exact text "power_on" switches on; any other word, such as "Power_On", means standby.
  bool powerOn = state != "power_off" && state == "power_on";

  platform::NamedMutex instance = platform::NamedMutex::Create(kInstanceLockName, false);
  bool locked = instance.IsValid() && lockWithDeadline(instance);
  try {
    switchDevice(wanted.str(), powerOn);
  } catch (const std::exception& e) {
    out << e.what() << std::endl;
    if (locked) instance.Release();
    instance.Close();
    return -1;
  }
  if (locked) instance.Release();
  instance.Close();
  return 0;
}

}  // namespace standby
