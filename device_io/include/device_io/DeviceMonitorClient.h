#pragma once
#include <string>

#include "device_io/DeviceInfo.h"

namespace device_io {

// What the device monitor calls on the device list, on the monitor client's notification thread.
class DeviceMonitorClient {
 public:
  virtual ~DeviceMonitorClient() = default;
  virtual void OnDeviceArrival(const std::string& devicePath, const DeviceInfo& info) = 0;
  virtual void OnDeviceRemoval(const std::string& devicePath) = 0;
  virtual void OnPowerSuspend() = 0;
  virtual void OnPowerResume() = 0;
  virtual void OnMonitorConnected() = 0;
  // The first enumeration failed; OnMonitorConnected still follows.
  virtual void OnMonitorStartFailed(const std::string& reason) {}
};

}  // namespace device_io
