/*
 * Creates, opens, starts, queries and signals services that run as separate host processes. A
 * service exists while its configuration file does, so most calls read that file first. Start
 * spawns the command and records a start-pending status with the child's process id, which the
 * host checks before it begins serving. Control and SendServiceEvent pack a request and pass it
 * through exchange, which talks to the host's socket and brings back the handler's result with the
 * current status. Starting and creating take the service's StatusLock, so that competing processes
 * act one after another.
 */
#include "platform/service_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pipe/pipe_io.h"
#include "platform/process.h"
#include "service/control_wire.h"
#include "service/service_files.h"

namespace platform::svc {
namespace {

// Sends one request to the host's control socket and reads its answer.
ErrorCode exchange(const std::string& name, const std::vector<std::uint8_t>& request,
                   std::vector<std::uint8_t>& answer) {
  std::string path = files::ControlSocketPath(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well, hence >= and the size() + 1 copied below.
  if (path.size() >= sizeof addr.sun_path) return err::kInvalidName;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  ErrorCode e = err::kSuccess;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A failed connect is reported as an inactive service whatever errno says, since a host that
    // has ended leaves nobody listening on the path.
    e = err::kServiceNotActive;
  } else if ((e = pipe_io::WriteMessage(fd, -1, request.data(), request.size(), wire::kControlTimeoutMs)) ==
             err::kSuccess) {
    // The request has been delivered by now, so a failed wait is reported as a timeout: the
    // handler may still be running and may yet carry out the control.
    if (pipe_io::WaitFd(fd, POLLIN, -1, wire::kControlTimeoutMs) != err::kSuccess) {
      e = err::kServiceRequestTimeout;
    } else if (pipe_io::ReadMessage(fd, -1, answer) != err::kSuccess) {
      e = err::kServiceNotActive;
    }
  } else {
    e = err::kServiceNotActive;
  }
  ::close(fd);
  return e;
}

}  // namespace

// Asking for a path is enough to create the folder, so a folder that cannot be made shows up here
// and not in a later call.
ErrorCode ServiceManager::Open(std::unique_ptr<ServiceManager>& out) {
  try {
    files::ConfigPath("");  // creates the registry folder
  } catch (const std::exception&) {
    return err::kAccessDenied;
  }
  out.reset(new ServiceManager());
  return err::kSuccess;
}

ErrorCode ServiceManager::CreateService(const ServiceConfig& config, std::unique_ptr<Service>& out) {
  if (config.name.empty() || config.command.empty()) return err::kInvalidParameter;
  ServiceConfig existing;
  if (files::ReadConfig(config.name, existing) == err::kSuccess) return err::kServiceExists;
  files::StatusLock lock(config.name);
  // Another process may have created the service while this one waited for the lock, so the check
  // before the lock cannot be relied on alone.
  if (files::ReadConfig(config.name, existing) == err::kSuccess) return err::kServiceExists;
  ErrorCode e = files::WriteConfig(config);
  if (e != err::kSuccess) return e;
  out.reset(new Service(config.name));
  return err::kSuccess;
}

ErrorCode ServiceManager::OpenService(const std::string& name, std::unique_ptr<Service>& out) {
  ServiceConfig c;
  ErrorCode e = files::ReadConfig(name, c);
  if (e != err::kSuccess) return e;
  out.reset(new Service(name));
  return err::kSuccess;
}

ErrorCode Service::QueryConfig(ServiceConfig& out) const {
  return files::ReadConfig(name_, out);
}

// Corrects the stored status only in the copy it returns; the file keeps what the host last wrote.
// Other callers, Start among them, thereby see a crashed host as stopped and can start it again.
ErrorCode Service::QueryStatus(ServiceStatus& out) const {
  ServiceConfig c;
  if (files::ReadConfig(name_, c) != err::kSuccess) return err::kServiceDoesNotExist;
  ServiceStatus s = files::ReadStatus(name_);
  if (s.currentState != kStopped && s.processId != 0 && !files::ProcessAlive(s.processId)) {
    // The process ended without saying so.
    s.currentState = kStopped;
    s.controlsAccepted = 0;
    s.checkPoint = 0;
    s.waitHint = 0;
    s.processId = 0;
    // An exit code the host did report is kept; zero would look like an orderly stop, so it is
    // replaced.
    if (s.win32ExitCode == 0) s.win32ExitCode = err::kServiceNotActive;
  }
  out = s;
  return err::kSuccess;
}

ErrorCode Service::Start(const std::vector<std::string>& arguments) {
  ServiceConfig c;
  ErrorCode e = files::ReadConfig(name_, c);
  if (e != err::kSuccess) return e;
  // Held from the status check until the new status is written, so two simultaneous starts cannot
  // both find the service stopped.
  files::StatusLock lock(name_);
  if (!lock.held()) return err::kAccessDenied;
  ServiceStatus now;
  QueryStatus(now);
  if (now.currentState != kStopped) return err::kServiceAlreadyRunning;

  ProcessOptions options;
  options.newSession = true;
  // The host compares this name with its own and refuses to run as a service without it. Arguments
  // travel the same way: for {"a", "b"} the entries numbered 0 and 1 hold the values and the count
  // is 2.
  options.extraEnvironment.push_back(std::string(files::kServiceNameVariable) + "=" + name_);
  for (std::size_t i = 0; i < arguments.size(); ++i)
    options.extraEnvironment.push_back("ORVA_SERVICE_ARG" + std::to_string(i) + "=" + arguments[i]);
  options.extraEnvironment.push_back("ORVA_SERVICE_ARGC=" + std::to_string(arguments.size()));
  std::unique_ptr<Process> child;
  e = Process::Create(c.command, child, options);
  if (e != err::kSuccess) return e;
  // The host's first status report waits for this lock, so it sees its own process id here.
  ServiceStatus s;
  s.serviceType = c.serviceType;
  s.currentState = kStartPending;
  s.waitHint = 2000;
  s.processId = child->Id();
  return files::WriteStatus(name_, s);
}

// Screens the control against the last reported status before contacting the host, so a stopped
// service or a refused stop costs no round trip.
ErrorCode Service::Control(std::uint32_t control, ServiceStatus& out) {
  ServiceStatus s;
  ErrorCode e = QueryStatus(s);
  if (e != err::kSuccess) return e;
  if (s.currentState == kStopped) return err::kServiceNotActive;
  if (control == kControlStop && !(s.controlsAccepted & kAcceptStop)) return err::kServiceCannotAcceptCtrl;
  if ((control == kControlPause || control == kControlContinue || control == kControlShutdown) &&
      s.controlsAccepted == 0)
    return err::kServiceCannotAcceptCtrl;
  std::vector<std::uint8_t> request, answer;
  wire::put32(request, control);
  // Plain controls carry no event, but the host rejects requests under 8 bytes, so the event type
  // is sent as zero.
  wire::put32(request, 0);
  e = exchange(name_, request, answer);
  if (e != err::kSuccess) return e;
  std::uint32_t result = 0;
  if (!wire::DecodeStatus(answer, result, out)) return err::kServiceNotActive;
  // The handler's own result becomes the return value; out has been filled either way.
  return result == 0 ? err::kSuccess : result;
}

ErrorCode Service::Delete() {
  files::StatusLock lock(name_);
  // Removing the configuration is what deletes the service, as QueryStatus and OpenService look
  // for it first. The status and lock files stay behind.
  if (std::remove(files::ConfigPath(name_).c_str()) != 0) return err::kServiceDoesNotExist;
  return err::kSuccess;
}

ErrorCode SendServiceEvent(const std::string& serviceName, std::uint32_t control, std::uint32_t eventType,
                           const std::vector<std::uint8_t>& eventData) {
  if (control != kControlDeviceEvent && control != kControlPowerEvent) return err::kInvalidParameter;
  std::vector<std::uint8_t> request, answer;
  wire::put32(request, control);
  wire::put32(request, eventType);
  request.insert(request.end(), eventData.begin(), eventData.end());
  ErrorCode e = exchange(serviceName, request, answer);
  if (e != err::kSuccess) return e;
  std::uint32_t result = 0;
  ServiceStatus s;
  if (!wire::DecodeStatus(answer, result, s)) return err::kServiceNotActive;
  return result;
}

std::vector<std::uint8_t> DeviceInterfaceBroadcastBytes(std::uint32_t deviceType, const GuidBytes& guid,
                                                        const std::u16string& name) {
  std::vector<std::uint8_t> b;
  // Header of 4 + 4 + 4 + 16 = 28 bytes, then two bytes per character and two for the closing
  // zero: the name "ab" gives 28 + 2 * 3 = 34.
  std::uint32_t size = static_cast<std::uint32_t>(28 + 2 * (name.size() + 1));
  wire::put32(b, size);
  wire::put32(b, deviceType);
  wire::put32(b, 0);
  b.insert(b.end(), guid.begin(), guid.end());
  for (char16_t c : name) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}

}  // namespace platform::svc
