/*
 * Turns the program's first argument into an action and carries out the registration and
 * installation work behind such actions. AppID entries live in a small key=value file per hive,
 * which is read whole, changed in memory and written back. Installing and removing the service
 * goes through the service manager instead. These functions return 0 for success and 1 for
 * failure, and most failures also print a line to stderr.
 */
#include "monitor_service/command_line.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "monitor_service/dev_mon_module.h"
#include "platform/runtime_dir.h"
#include "platform/service_control.h"

namespace monitor_service {

const char kAppId[] = "{6e0b58c4-2f1d-4a7b-9c35-8d14f2e7a903}";

namespace {

namespace svc = platform::svc;

std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

void fail(const char* text) {
  std::fprintf(stderr, "%s\n", text);
}

// The class registration of the AppID: one file per hive in the runtime folder, "key=value".
std::string hivePath(bool perUser) {
  return platform::RuntimeObjectPath("registry", perUser ? "HKCU" : "HKCR");
}

// A file that cannot be opened gives an empty map, so a first registration starts from nothing.
// Each line is split at its first equals sign, so a=b=c gives key a and value b=c; lines without
// one are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> readHive(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Writes a temporary file beside the target and renames it over the old one, so a reader sees
// either the old content or the new, not a half-written file.
bool writeHive(const std::string& path, const std::map<std::string, std::string>& values) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& v : values) out << v.first << "=" << v.second << "\n";
    if (!out) return false;
  }
  // The inner block has closed the stream by now, so its buffered text is flushed before the
  // rename.
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

// Only the first argument counts, and no argument at all means running the service. The switch may
// start with a slash or a dash, in any letter case: /RegServer is looked up as regserver. A lone
// slash is invalid, and so is --service, because just one leading character is removed.
WardmonAction ParseWardmonCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return WardmonAction::RunService;
  static const std::map<std::string, WardmonAction> kSwitches = {
      {"regserver", WardmonAction::RegServer},
      {"unregserver", WardmonAction::UnregServer},
      {"regserverperuser", WardmonAction::RegServerPerUser},
      {"unregserverperuser", WardmonAction::UnregServerPerUser},
      {"service", WardmonAction::Service},
  };
  const std::string& a = args[0];
  if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return WardmonAction::Invalid;
  auto it = kSwitches.find(lowerAscii(a.substr(1)));
  return it == kSwitches.end() ? WardmonAction::Invalid : it->second;
}

// Other entries in the hive are kept, and registering again overwrites the same keys.
// LocalService, written only for asService, ties the AppID to the service name.
int RegisterAppId(bool perUser, bool asService) {
  std::string path = hivePath(perUser);
  auto values = readHive(path);
  const std::string key = std::string("AppID\\") + kAppId;
  values[key] = "VLM_DevMon";
  values["AppID\\VLM_DevMon.EXE\\AppID"] = kAppId;
  if (asService) values[key + "\\LocalService"] = kServiceName;
  if (!writeHive(path, values)) {
    fail("Could not register the AppID");
    return 1;
  }
  return 0;
}

// Erasing a missing key does nothing, so unregistering twice still succeeds as long as the file
// can be written.
int UnregisterAppId(bool perUser) {
  std::string path = hivePath(perUser);
  auto values = readHive(path);
  const std::string key = std::string("AppID\\") + kAppId;
  values.erase(key);
  values.erase(key + "\\LocalService");
  values.erase("AppID\\VLM_DevMon.EXE\\AppID");
  return writeHive(path, values) ? 0 : 1;
}

int InstallService(const std::string& programPath) {
  std::unique_ptr<svc::ServiceManager> manager;
  if (svc::ServiceManager::Open(manager) != platform::err::kSuccess) {
    fail("Could not open Service Manager");
    return 1;
  }
  std::unique_ptr<svc::Service> service;
  // An existing service keeps its configuration; programPath is not compared or updated.
  if (manager->OpenService(kServiceName, service) == platform::err::kSuccess) return 0;  // installed already
  svc::ServiceConfig config;
  config.name = kServiceName;
  config.displayName = kServiceName;
  config.serviceType = svc::kWin32OwnProcess;
  config.startType = svc::kDemandStart;
  config.errorControl = svc::kErrorNormal;
  config.command = {programPath};
  config.dependencies = {"RPCSS"};
  // The service is set to the account of the user who runs the installation.
  config.accountUid = ::getuid();
  if (manager->CreateService(config, service) != platform::err::kSuccess) {
    fail("Could not open service");
    return 1;
  }
  return 0;
}

// A service that cannot be opened counts as already removed. If the stop control is refused, for
// example because the service is not running, deletion follows at once.
int UninstallService() {
  std::unique_ptr<svc::ServiceManager> manager;
  if (svc::ServiceManager::Open(manager) != platform::err::kSuccess) {
    fail("Could not open Service Manager");
    return 1;
  }
  std::unique_ptr<svc::Service> service;
  if (manager->OpenService(kServiceName, service) != platform::err::kSuccess) return 0;  // nothing to remove
  svc::ServiceStatus status;
  if (service->Control(svc::kControlStop, status) == platform::err::kSuccess) {
    // Polls up to 300 times with 100 ms between, about 30 seconds in all. Running out of time
    // prints a message, but the deletion is still tried.
    for (int i = 0; i < 300; ++i) {
      if (service->QueryStatus(status) != platform::err::kSuccess || status.currentState == svc::kStopped)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (status.currentState != svc::kStopped) fail("Could not stop service");
  }
  if (service->Delete() != platform::err::kSuccess) {
    fail("Could not delete service");
    return 1;
  }
  return 0;
}

}  // namespace monitor_service
