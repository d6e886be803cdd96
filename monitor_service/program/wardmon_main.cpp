// Wardmon: the device monitor service "UnifiedDeviceMonitor".
#include <cstdio>
#include <string>
#include <vector>

#include "monitor_service/command_line.h"
#include "monitor_service/dev_mon_module.h"
#include "platform/module_path.h"

// Turns the command line into one action and its result into the exit code: the registration
// actions return at once, a bad command line prints the usage and returns 1, and only RunService
// leaves the switch to run the module.
int main(int argc, char** argv) {
  using namespace monitor_service;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string self = platform::GetExecutablePath();
  switch (ParseWardmonCommandLine(args)) {
    case WardmonAction::RegServer:
      return RegisterAppId(false, false);
    case WardmonAction::RegServerPerUser:
      return RegisterAppId(true, false);
    case WardmonAction::UnregServer:
      // Bitwise or, unlike ||, runs both steps even if one reports failure; the exit code is 0
      // only when both return 0.
      return UnregisterAppId(false) | UninstallService();
    case WardmonAction::UnregServerPerUser:
      return UnregisterAppId(true);
    case WardmonAction::Service:
      return RegisterAppId(false, true) | InstallService(self);
    case WardmonAction::Invalid:
      std::fprintf(stderr,
                   "Usage: Wardmon [/RegServer | /UnregServer | /RegServerPerUser | /UnregServerPerUser | "
                   "/Service]\n");
      return 1;
    case WardmonAction::RunService:
      break;
  }
  ModuleOptions options;
  options.serviceFolder = platform::DirectoryOf(self);
  // The module copies the options, so the folder must be set before this line. Being static, it is
  // destroyed after main returns, and its destructor calls StopServer.
  static CVLM_DevMonModule module(options);
  return static_cast<int>(module.Start());
}
