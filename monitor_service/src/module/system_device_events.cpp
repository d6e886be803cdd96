/*
 * Passes device registration calls to the platform service functions, using the service's status
 * handle, and lists the interfaces of a class that are present now.
 */
#include "monitor_service/device_events.h"
#include "monitor_service/monitor_message.h"
#include "platform/device_interface.h"
#include "platform/service_host.h"

namespace monitor_service {

platform::ErrorCode SystemDeviceEvents::Register(const platform::GuidBytes& cls, std::uintptr_t& handle) {
  return platform::svc::RegisterDeviceNotification(status_, cls, handle);
}

platform::ErrorCode SystemDeviceEvents::Unregister(std::uintptr_t handle) {
  return platform::svc::UnregisterDeviceNotification(handle);
}

// Replaces whatever paths held, even on an error, and returns the enumeration's code unchanged, so
// callers must check it.
platform::ErrorCode SystemDeviceEvents::PresentInterfaces(const platform::GuidBytes& cls,
                                                          std::vector<std::u16string>& paths) {
  std::vector<std::string> found;
  std::uint32_t e = platform::EnumerateDeviceInterfaces(platform::GuidToLowerText(cls), &found);
  paths.clear();
  for (const auto& p : found) paths.push_back(Widen(p));
  return e;
}

}  // namespace monitor_service
