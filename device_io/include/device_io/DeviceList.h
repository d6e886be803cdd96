#pragma once
// The process's live set of attached scanners, fed by the device monitor.
#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_io/DeviceFilter.h"
#include "device_io/DeviceListWatcher.h"
#include "device_io/DeviceMonitor.h"
#include "device_io/DeviceMonitorClient.h"
#include "foundation/SyncSignal2.h"

namespace device_io {

class Device;

class DeviceList_private : public DeviceMonitorClient {
 public:
  // startMonitor false leaves the monitor idle: the events then come only from the caller.
  DeviceList_private(const std::vector<DeviceFilter*>& filters, bool startMonitor = true);
  ~DeviceList_private() override;

  void OnDeviceArrival(const std::string& devicePath, const DeviceInfo& info) override;
  void OnDeviceRemoval(const std::string& devicePath) override;
  void OnPowerSuspend() override;
  void OnPowerResume() override;
  void OnMonitorConnected() override;
  void OnMonitorStartFailed(const std::string& reason) override;
  virtual void AddWatcher(DeviceListWatcher* watcher, bool notifyExisting);
  virtual void RemoveWatcher(DeviceListWatcher* watcher);
  virtual Device* getDevice(const std::string& devicePath);
  virtual int32_t GetCount();
  virtual std::vector<std::string> GetDevicePaths();
  // Ends the deliveries: returns once the monitor's thread has ended; later calls do nothing.
  // report: a failed goodbye to the service is written to standard error.
  void StopMonitor(bool report = true);
  // The stop at process exit: from now on nothing more is delivered to the watchers, and the
  // monitor is stopped within timeoutMs (a failed goodbye is not reported). A monitor thread
  // still busy then is left running; the list must not be destroyed while it may return.
  void StopMonitorWithin(int timeoutMs);

 private:
  struct Entry {
    DeviceFilter* filter;
    Device* device;
  };
  void removeLocked(const std::string& devicePath);
  void removeAll();  // under the lock, or in a forked child's copy
  // A copy that a forked child holds of its parent's list.
  bool inherited() const;
  void letGoOfInherited();
  // Calls each watcher in turn, unless the list is closing.
  template <class Call>
  void tell(Call call);

  std::vector<DeviceFilter*> m_filters;
  std::unique_ptr<DeviceMonitor> m_monitor;
  std::map<std::string, Entry> m_devices;
  std::map<std::string, Entry> m_saved;
  std::vector<DeviceListWatcher*> m_watchers;
  std::recursive_mutex m_lock;
  vlThread::SyncSignal2 m_started;
  std::mutex m_stopLock;  // the destructor and the stop at process exit may meet
  bool m_monitorStarted = false;
  // Set by the stop at exit: a delivery still running then goes no further into the process.
  std::atomic<bool> m_closing{false};
  std::string m_startError;  // written on the notification thread before the start-up signal
  // Every transport ever created: kept for the life of the list, since device objects may
  // still hold them after a removal.
  std::vector<std::unique_ptr<Device>> m_created;
  pid_t m_owner;  // the process that made the list and its transports
};

class DeviceList {
 public:
  // Returns once the monitor's first enumeration of present devices is complete.
  explicit DeviceList(const std::vector<DeviceFilter*>& filters);
  virtual ~DeviceList();
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  virtual int32_t GetCount();
  virtual std::vector<std::string> GetDevicePaths();
  virtual void AddWatcher(DeviceListWatcher* watcher, bool notifyExisting);
  virtual void RemoveWatcher(DeviceListWatcher* watcher);
  // Throws std::logic_error for a path that is not listed.
  Device* getDevice(const std::string& devicePath);

 private:
  DeviceList_private* m_private;
};

}  // namespace device_io
