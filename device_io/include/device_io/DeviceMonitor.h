#pragma once
// Connects the device list to the monitor service client: registers the scanner classes,
// starts the client and turns its callbacks into calls of the list's DeviceMonitorClient.
#include "device_io/DeviceMonitorClient.h"

namespace device_io {

class DeviceMonitor_private;

class DeviceMonitor {
 public:
  explicit DeviceMonitor(DeviceMonitorClient* client);
  virtual ~DeviceMonitor();
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  // Exceptions of the monitor client pass through unchanged.
  void Start();
  void Stop();
  // The stop at process exit (see IUnifiedDeviceMonitorConnector::stopWithin): false when the
  // client's thread was left running; its connector is then kept until the process ends.
  bool StopWithin(int timeoutMs);

 private:
  DeviceMonitor_private* m_private;
};

}  // namespace device_io
