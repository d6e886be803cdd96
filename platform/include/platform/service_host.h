#pragma once
// The service control stand-in, service side: what a service program calls to run as a service.
// StartServiceCtrlDispatcher only works in a process that Service::Start launched.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipc_errors.h"
#include "platform/service_control.h"

namespace platform::svc {

// Runs on the service thread with the start arguments (the service name first).
using ServiceMainFunction = std::function<void(const std::vector<std::string>& arguments)>;
// Runs on the dispatcher's thread, one control at a time.
using HandlerEx =
    std::function<std::uint32_t(std::uint32_t control, std::uint32_t eventType, const void* eventData)>;

// A decoded device-interface broadcast, what a device event's eventData points to.
struct DeviceInterfaceBroadcast {
  std::uint32_t size = 0;
  std::uint32_t deviceType = 0;
  GuidBytes classGuid{};
  std::u16string name;
};

using StatusHandle = std::uintptr_t;
using DeviceNotifyHandle = std::uintptr_t;

// Connects the calling thread to the control manager as the dispatcher of serviceName, starts
// the service main function on a new thread and serves controls until it has returned.
// err::kFailedServiceControllerConnect when the process was not started as that service.
ErrorCode StartServiceCtrlDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain);

ErrorCode RegisterServiceCtrlHandlerEx(const std::string& serviceName, HandlerEx handler, StatusHandle& out);
ErrorCode SetServiceStatus(StatusHandle handle, const ServiceStatus& status);

// Device-interface events of one class (16 bytes, memory order) for the service's handler.
ErrorCode RegisterDeviceNotification(StatusHandle handle, const GuidBytes& classGuid,
                                     DeviceNotifyHandle& out);
ErrorCode UnregisterDeviceNotification(DeviceNotifyHandle handle);

}  // namespace platform::svc
