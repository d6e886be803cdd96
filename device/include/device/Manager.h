/*
 * Keeps the list of attached scanners and turns an entry of it into an IDevice for the client.
 * Manager is both the client's interface and the watcher of its own device list, so list changes
 * arrive at its On... methods and go out through the two registered callbacks. Registration and
 * notification happen on different threads and share the callback fields under one lock.
 */
#pragma once
// The process-wide entry point: the live list of scanners, their identity, device creation.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/IDevice.h"
#include "device_io/DeviceList.h"
#include "foundation/TraceChannel.h"
#include "scanner/StatusCode.h"

namespace ORVA {

struct DeviceInfo {
  std::string productName;
  int32_t interfaceType = 0;  // 1 IEEE 1394, 2 USB, 3 emulator
  int32_t deviceType = 0;
  std::string devicePath;
  std::string serialNumber;  // "BOOT MODE" while the scanner runs its boot firmware
  int32_t deviceNumber = 0;
};

using DeviceCountCallback = void (*)(int32_t count, void* user);
using DeviceRemovedCallback = void (*)(const std::string& devicePath, void* user);

class IManager {
 public:
  virtual StatusCode RegisterCallbackDeviceCount(DeviceCountCallback callback, void* user) = 0;
  virtual StatusCode RegisterCallbackDeviceRemoved(DeviceRemovedCallback callback, void* user) = 0;
  virtual int32_t GetDeviceCount() = 0;
  virtual StatusCode GetDeviceInfo(int32_t index, DeviceInfo* info) = 0;
  // Selects by type and serial number, which stay with a scanner, whereas the index form depends
  // on the live list, whose positions can change between GetDeviceInfo and the call.
  virtual StatusCode CreateDevice(IDevice** device, int32_t deviceType, const std::string& serialNumber) = 0;
  virtual StatusCode CreateDevice(IDevice** device, uint32_t index) = 0;
  virtual StatusCode ReleaseDevice(IDevice** device) = 0;

 protected:
  // Protected and non-virtual, so a client cannot delete the manager through this interface.
  ~IManager() = default;
};

class Manager : public IManager, public device_io::DeviceListWatcher {
 public:
  Manager();
  ~Manager() override;

  StatusCode RegisterCallbackDeviceCount(DeviceCountCallback callback, void* user) override;
  StatusCode RegisterCallbackDeviceRemoved(DeviceRemovedCallback callback, void* user) override;
  int32_t GetDeviceCount() override;
  StatusCode GetDeviceInfo(int32_t index, DeviceInfo* info) override;
  StatusCode CreateDevice(IDevice** device, int32_t deviceType, const std::string& serialNumber) override;
  StatusCode CreateDevice(IDevice** device, uint32_t index) override;
  StatusCode ReleaseDevice(IDevice** device) override;

  void OnDeviceRemoved(const std::string& devicePath) override;
  void OnDeviceListChanged() override;

 private:
  device_io::Device* transportAt(uint32_t index);
  IDevice* makeDevice(const DeviceInfo& info, uint32_t index);

  TraceChannel trace_;
  // Raw pointers, which the vector does not delete when it is destroyed. Being declared before
  // list_, it is destroyed after it.
  std::vector<device_io::DeviceFilter*> filters_;
  device_io::DeviceList list_;
  // Registered from the client's thread, called on the notification thread.
  std::mutex callbackLock_;
  // Each callback and its user pointer form a pair that must be written and read together under
  // callbackLock_, or a function could be called with another registration's pointer.
  DeviceCountCallback countCallback_ = nullptr;
  void* countUser_ = nullptr;
  DeviceRemovedCallback removedCallback_ = nullptr;
  void* removedUser_ = nullptr;
};

IManager* InitManager();
IManager* GetManager();
void ExitManager();

}  // namespace ORVA
