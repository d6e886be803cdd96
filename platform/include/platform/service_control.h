#pragma once
// The service control stand-in, client side: installed services live in <runtime>/services
// (one configuration file and one status file each); starting a service runs its program as a
// process of its own, whose service host (service_host.h) reports its status and takes controls.
#include <sys/types.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/ipc_errors.h"

namespace platform::svc {

// Service states and controls, with the system's values.
constexpr std::uint32_t kStopped = 1;
constexpr std::uint32_t kStartPending = 2;
constexpr std::uint32_t kStopPending = 3;
constexpr std::uint32_t kRunning = 4;

constexpr std::uint32_t kControlStop = 1;
constexpr std::uint32_t kControlPause = 2;
constexpr std::uint32_t kControlContinue = 3;
constexpr std::uint32_t kControlInterrogate = 4;
constexpr std::uint32_t kControlShutdown = 5;
constexpr std::uint32_t kControlDeviceEvent = 11;
constexpr std::uint32_t kControlPowerEvent = 13;

constexpr std::uint32_t kAcceptStop = 0x1;
constexpr std::uint32_t kAcceptPowerEvent = 0x40;

constexpr std::uint32_t kWin32OwnProcess = 0x10;
constexpr std::uint32_t kDemandStart = 3;
constexpr std::uint32_t kErrorNormal = 1;

// Device type of a device-interface broadcast (DBT_DEVTYP_DEVICEINTERFACE).
constexpr std::uint32_t kDevTypDeviceInterface = 5;

struct ServiceStatus {
  std::uint32_t serviceType = kWin32OwnProcess;
  std::uint32_t currentState = kStopped;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
  pid_t processId = 0;
};

struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::uint32_t serviceType = kWin32OwnProcess;
  std::uint32_t startType = kDemandStart;
  std::uint32_t errorControl = kErrorNormal;
  // The program and its arguments, never a shell line.
  std::vector<std::string> command;
  std::vector<std::string> dependencies;
  // The user the service runs as: the user who installed it.
  uid_t accountUid = 0;
};

class Service;

// The control manager's handle (OpenSCManager).
class ServiceManager {
 public:
  static ErrorCode Open(std::unique_ptr<ServiceManager>& out);

  // err::kServiceExists when a service of that name is installed.
  ErrorCode CreateService(const ServiceConfig& config, std::unique_ptr<Service>& out);
  // err::kServiceDoesNotExist when it is not installed.
  ErrorCode OpenService(const std::string& name, std::unique_ptr<Service>& out);

 private:
  ServiceManager() = default;
};

// One installed service (OpenService).
class Service {
 public:
  const std::string& Name() const { return name_; }
  ErrorCode QueryConfig(ServiceConfig& out) const;
  // The status as the service last reported it; a process that ended without reporting
  // kStopped shows as stopped.
  ErrorCode QueryStatus(ServiceStatus& out) const;
  // Runs the service's program; err::kServiceAlreadyRunning when it is not stopped.
  ErrorCode Start(const std::vector<std::string>& arguments = {});
  // Sends a control and answers the status after it (err::kServiceNotActive when not running,
  // err::kServiceCannotAcceptCtrl when the service does not accept it).
  ErrorCode Control(std::uint32_t control, ServiceStatus& out);
  // Uninstalls (a running service keeps running until it stops).
  ErrorCode Delete();

 private:
  friend class ServiceManager;
  explicit Service(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Event sources (and tests) hand events to a running service's control handler, as the system
// does for its registrations: a device-interface broadcast reaches it only for a class it
// registered (service_host.h), a power broadcast only when it accepts power events.
// eventData is the broadcast's bytes (DeviceInterfaceBroadcastBytes for device events).
ErrorCode SendServiceEvent(const std::string& serviceName, std::uint32_t control, std::uint32_t eventType,
                           const std::vector<std::uint8_t>& eventData);

// The DEV_BROADCAST_DEVICEINTERFACE_W record: size, device type, reserved, class GUID (16 bytes,
// in memory order), UTF-16LE name with its NUL.
std::vector<std::uint8_t> DeviceInterfaceBroadcastBytes(std::uint32_t deviceType, const GuidBytes& guid,
                                                        const std::u16string& name);

}  // namespace platform::svc
