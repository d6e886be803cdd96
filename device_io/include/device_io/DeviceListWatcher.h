#pragma once
#include <string>

namespace device_io {

// Told of list changes on the monitor's notification thread while the list lock is held.
class DeviceListWatcher {
 public:
  virtual ~DeviceListWatcher() = default;
  virtual void OnDeviceRemoved(const std::string& devicePath) {}
  virtual void OnDeviceAdded(const std::string& devicePath) {}
  virtual void OnDeviceListChanged() {}
};

}  // namespace device_io
