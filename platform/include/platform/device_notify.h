#pragma once
// Device-interface arrival and removal notifications and power broadcasts from the kernel
// stand-in (what RegisterDeviceNotification and the power broadcasts give). A registration
// delivers its events, in order, on a thread of its own; it keeps working across devhost
// restarts: when devhost goes away every interface it had reported is reported removed, and
// interfaces present after it comes back are reported as arrivals.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Event types, with the values the system gives them.
constexpr uint32_t kDeviceArrival = 0x8000;         // DBT_DEVICEARRIVAL
constexpr uint32_t kDeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE
constexpr uint32_t kPowerSuspend = 4;               // PBT_APMSUSPEND
constexpr uint32_t kPowerResumeSuspend = 7;         // PBT_APMRESUMESUSPEND
constexpr uint32_t kPowerResumeAutomatic = 18;      // PBT_APMRESUMEAUTOMATIC

struct DeviceInterfaceEvent {
  uint32_t type = 0;           // kDeviceArrival or kDeviceRemoveComplete
  std::string interfaceClass;  // registry form, lower case: "{a5dcbf10-...}"
  std::string path;            // the interface path as enumeration gives it
};

struct PowerEvent {
  uint32_t type = 0;  // kPowerSuspend, kPowerResumeAutomatic, kPowerResumeSuspend
};

// One registration; destroying it unregisters, and no callback runs once the destructor has
// returned (it must not be destroyed from inside its own callback).
class DeviceNotification {
 public:
  using InterfaceCallback = std::function<void(const DeviceInterfaceEvent&)>;
  using PowerCallback = std::function<void(const PowerEvent&)>;

  // Arrivals and removals of the interfaces of one class (compared without regard to case).
  // Interfaces already present are not reported; the registration is active when this returns
  // (when devhost runs; otherwise from the moment it starts).
  static std::unique_ptr<DeviceNotification> ForInterfaceClass(const std::string& interfaceClass,
                                                               InterfaceCallback callback);
  // Suspend and resume broadcasts.
  static std::unique_ptr<DeviceNotification> ForPower(PowerCallback callback);

  ~DeviceNotification();
  DeviceNotification(const DeviceNotification&) = delete;
  DeviceNotification& operator=(const DeviceNotification&) = delete;

  // True while connected to devhost (for tests that must not race a registration).
  bool Connected() const;

  struct Impl;

 private:
  explicit DeviceNotification(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
