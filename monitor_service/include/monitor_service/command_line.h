#pragma once
// Wardmon's command line: "RegServer", "UnregServer", "RegServerPerUser", "UnregServerPerUser"
// and "Service", each after '/' or '-' and in any case; without a switch the program runs as the
// service (started by the control manager only).
#include <cstdint>
#include <string>
#include <vector>

namespace monitor_service {

enum class WardmonAction {
  RunService,
  RegServer,
  UnregServer,
  RegServerPerUser,
  UnregServerPerUser,
  Service,
  Invalid
};

WardmonAction ParseWardmonCommandLine(const std::vector<std::string>& args);

// The AppID of the service in registry form.
extern const char kAppId[];

// Each returns the process exit code (0 on success) and writes failure texts to stderr.
int RegisterAppId(bool perUser, bool asService);
int UnregisterAppId(bool perUser);
// Installs the service "UnifiedDeviceMonitor" for the program at programPath, unless installed.
int InstallService(const std::string& programPath);
// Stops (when running) and uninstalls the service.
int UninstallService();

}  // namespace monitor_service
