#pragma once
// Files of one installed service in <runtime>/services: <name>.conf (configuration),
// <name>.status (last reported status), <name>.lock (serialises status writers and starts),
// <name>.ctl (the running host's control socket).
#include <string>

#include "platform/ipc_errors.h"
#include "platform/service_control.h"

namespace platform::svc::files {

std::string ConfigPath(const std::string& name);
std::string StatusPath(const std::string& name);
std::string LockPath(const std::string& name);
std::string ControlSocketPath(const std::string& name);

ErrorCode WriteConfig(const ServiceConfig& config);
ErrorCode ReadConfig(const std::string& name, ServiceConfig& out);

// An exclusive lock on <name>.lock for the life of the object.
class StatusLock {
 public:
  explicit StatusLock(const std::string& name);
  ~StatusLock();
  StatusLock(const StatusLock&) = delete;
  StatusLock& operator=(const StatusLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads the status as written; a missing file is a stopped service.
ServiceStatus ReadStatus(const std::string& name);
// Replaces the status file in one step (the caller holds the StatusLock).
ErrorCode WriteStatus(const std::string& name, const ServiceStatus& status);
bool ProcessAlive(pid_t pid);

// Environment entry that tells a started program which service it runs as.
constexpr char kServiceNameVariable[] = "ORVA_SERVICE_NAME";

}  // namespace platform::svc::files
