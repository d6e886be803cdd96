#pragma once
// The system's setup interface as the device layer calls it: device information sets, install
// parameters, device registry properties and driver keys, class driver lists built from the
// installed packages, driver details, file queues and the class installer's file step. Devices
// and drivers come from the kernel stand-in's stored nodes and driver store (setup_store.h).
// Every call returns a system error code; 0 is success.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_errors.h"

namespace platform::setup {

namespace error {
constexpr uint32_t kNoMoreItems = 259;
constexpr uint32_t kNoSuchDevinst = 0xE000020B;
constexpr uint32_t kNoDriverSelected = 0xE0000203;
constexpr uint32_t kInvalidClassInstaller = 0xE000020D;
}  // namespace error

// Get-class-devices flags.
constexpr uint32_t kDigcfPresent = 0x2;
constexpr uint32_t kDigcfDeviceInterface = 0x10;

// Install parameter flags.
constexpr uint32_t kDiNoVcp = 0x8;
constexpr uint32_t kDiEnumSingleInf = 0x10000;
constexpr uint32_t kDiFlagsExAllowExcludedDrvs = 0x800;

// Driver key selection.
constexpr uint32_t kDicsFlagGlobal = 1;
constexpr uint32_t kDiregDev = 1;
constexpr uint32_t kDiregDrv = 2;
constexpr uint32_t kKeyRead = 0x20019;

// Device registry properties.
constexpr uint32_t kSpdrpDeviceDesc = 0x00;
constexpr uint32_t kSpdrpHardwareId = 0x01;
constexpr uint32_t kSpdrpCompatibleIds = 0x02;
constexpr uint32_t kSpdrpDriver = 0x09;
constexpr uint32_t kSpdrpMfg = 0x0B;

constexpr uint32_t kSpditClassDriver = 1;
constexpr uint32_t kDifInstallDeviceFiles = 0x15;
constexpr uint32_t kSpqScanUseCallback = 4;

// Fixed part of a driver detail record (section, INF file, description) as the caller's buffer
// must hold it; the hardware identifiers follow as a multi-string.
constexpr uint32_t kDriverDetailFixedSize = 256 + 260 + 256 + 8;

struct DeviceInfoData {
  uint32_t index = 0;
  std::string instanceId;
};

class FileQueue;

struct InstallParams {
  uint32_t flags = 0;
  uint32_t flagsEx = 0;
  std::string driverPath;  // the INF file that kDiEnumSingleInf names
  FileQueue* fileQueue = nullptr;
};

struct DriverInfoData {
  uint32_t driverType = kSpditClassDriver;
  std::string description;
  std::string mfgName;
  std::string providerName;
  uint32_t reserved = 0;  // the entry's place in the list
};

struct DriverInfoDetail {
  std::string sectionName;
  std::string infFileName;
  std::string drvDescription;
  std::vector<std::string> hardwareIds;  // left empty when the buffer held only the fixed part
};

// An open registry key (read only).
class RegistryKeyHandle {
 public:
  virtual ~RegistryKeyHandle() = default;
  // The value's type and bytes (strings with their NUL terminator); kMoreData when it needs more
  // than maxBytes, kFileNotFound when absent.
  virtual uint32_t QueryValue(const std::string& name, uint32_t maxBytes, uint32_t* type,
                              std::string* bytes) const = 0;
};

// Files the class installer queued instead of copying.
class FileQueue {
 public:
  struct Copy {
    std::string source;
    std::string target;
  };
  // Called for each queued copy in queue order; a non-zero result ends the scan with it.
  using ScanCallback = std::function<uint32_t(const Copy& copy)>;

  static std::unique_ptr<FileQueue> Open();
  ~FileQueue() = default;

  void Add(Copy copy) { copies_.push_back(std::move(copy)); }
  const std::vector<Copy>& Copies() const { return copies_; }
  // Only kSpqScanUseCallback is offered. *result receives the callback's ending result (0 when
  // every copy was visited).
  uint32_t Scan(uint32_t flags, const ScanCallback& callback, uint32_t* result) const;

 private:
  FileQueue() = default;
  std::vector<Copy> copies_;
};

class DeviceInfoSet {
 public:
  // The devices with a present interface of the class, in interface-path order.
  static uint32_t GetClassDevices(const std::string& interfaceClass, uint32_t flags,
                                  std::unique_ptr<DeviceInfoSet>* set);
  // A set with no devices, to open devices into by instance identifier.
  static std::unique_ptr<DeviceInfoSet> CreateEmpty();
  ~DeviceInfoSet();
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  // Adds the recorded device node of that identifier; kNoSuchDevinst when none is recorded.
  uint32_t OpenDeviceInfo(const std::string& instanceId, DeviceInfoData* device);
  // kNoMoreItems past the end.
  uint32_t EnumDeviceInfo(uint32_t index, DeviceInfoData* device) const;

  uint32_t GetDeviceInstallParams(const DeviceInfoData& device, InstallParams* params) const;
  uint32_t SetDeviceInstallParams(const DeviceInfoData& device, const InstallParams& params);

  // A property as bytes (strings with terminator, multi-strings with their double terminator).
  uint32_t GetDeviceRegistryProperty(const DeviceInfoData& device, uint32_t property, uint32_t maxBytes,
                                     uint32_t* type, std::string* bytes) const;
  // Only the driver key of the global configuration can be opened, for reading.
  uint32_t OpenDevRegKey(const DeviceInfoData& device, uint32_t scope, uint32_t hwProfile, uint32_t keyType,
                         uint32_t access, std::unique_ptr<RegistryKeyHandle>* key) const;

  // The class drivers of the installed packages that fit the device's hardware or compatible
  // identifiers (only the package of the driver path with kDiEnumSingleInf; entries excluded
  // from selection only with kDiFlagsExAllowExcludedDrvs). An unreadable package fails the build.
  uint32_t BuildDriverInfoList(const DeviceInfoData& device, uint32_t driverType);
  uint32_t DestroyDriverInfoList(const DeviceInfoData& device, uint32_t driverType);
  uint32_t EnumDriverInfo(const DeviceInfoData& device, uint32_t driverType, uint32_t index,
                          DriverInfoData* driver) const;
  // With bufferSize below what *required receives but at least kDriverDetailFixedSize, the fixed
  // part is filled and the result is kInsufficientBuffer.
  uint32_t GetDriverInfoDetail(const DeviceInfoData& device, const DriverInfoData& driver,
                               uint32_t bufferSize, DriverInfoDetail* detail, uint32_t* required) const;
  uint32_t SetSelectedDriver(const DeviceInfoData& device, const DriverInfoData& driver);

  // Only kDifInstallDeviceFiles, and only queueing: the parameters must carry kDiNoVcp and a file
  // queue, into which the selected driver's install section queues its copies. Nothing is copied.
  uint32_t CallClassInstaller(uint32_t function, const DeviceInfoData& device);

  struct Impl;

 private:
  DeviceInfoSet();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::setup
