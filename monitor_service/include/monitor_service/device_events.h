#pragma once
// What the service asks of the system for devices: registrations for device-interface events of
// a class (delivered to its control handler) and the present interfaces of a class.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/ipc_errors.h"

namespace monitor_service {

class DeviceEvents {
 public:
  virtual ~DeviceEvents() = default;
  virtual platform::ErrorCode Register(const platform::GuidBytes& cls, std::uintptr_t& handle) = 0;
  virtual platform::ErrorCode Unregister(std::uintptr_t handle) = 0;
  // Paths of the present, active interfaces of the class.
  virtual platform::ErrorCode PresentInterfaces(const platform::GuidBytes& cls,
                                                std::vector<std::u16string>& paths) = 0;
};

// The service host's registrations on its status handle, and devhost's enumeration.
class SystemDeviceEvents : public DeviceEvents {
 public:
  explicit SystemDeviceEvents(std::uintptr_t statusHandle) : status_(statusHandle) {}
  platform::ErrorCode Register(const platform::GuidBytes& cls, std::uintptr_t& handle) override;
  platform::ErrorCode Unregister(std::uintptr_t handle) override;
  platform::ErrorCode PresentInterfaces(const platform::GuidBytes& cls,
                                        std::vector<std::u16string>& paths) override;

 private:
  std::uintptr_t status_;
};

}  // namespace monitor_service
