// orva-sc: start, stop, query and delete installed services; hand a running service a device
// or power event as the system would.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/guid.h"
#include "platform/service_control.h"

namespace svc = platform::svc;

namespace {

// States without a case here, such as paused ones, come out as UNKNOWN; print shows the number
// beside the name, so nothing is lost.
const char* stateName(std::uint32_t s) {
  switch (s) {
    case svc::kStopped:
      return "STOPPED";
    case svc::kStartPending:
      return "START_PENDING";
    case svc::kStopPending:
      return "STOP_PENDING";
    case svc::kRunning:
      return "RUNNING";
    default:
      return "UNKNOWN";
  }
}

// Asked for (--help): standard output and 0; after a bad command line: standard error and 2.
int usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: orva-sc start NAME [ARG...] | stop NAME | query NAME | delete NAME\n"
               "       orva-sc device-event NAME arrival|removal CLASS PATH [DEVICE_TYPE]\n"
               "       orva-sc power-event NAME suspend|resume|NUMBER\n");
  return asked ? 0 : 2;
}

// Returns 1 so that main can end with return report(...); scripts can tell a failed operation (1)
// from a bad command line (2).
int report(const char* what, platform::ErrorCode e) {
  std::fprintf(stderr, "orva-sc: %s failed: %u\n", what, e);
  return 1;
}

void print(const svc::ServiceStatus& s) {
  std::printf("STATE: %u %s\nCHECKPOINT: %u\nWAIT_HINT: %u\nEXIT_CODE: %u\nPID: %ld\n", s.currentState,
              stateName(s.currentState), s.checkPoint, s.waitHint, s.win32ExitCode,
              static_cast<long>(s.processId));
}

// Waits until the service leaves its pending state (or the wait hint runs out without progress).
svc::ServiceStatus settle(svc::Service& service, std::uint32_t pending) {
  svc::ServiceStatus s;
  service.QueryStatus(s);
  // The steady clock keeps the time limit unaffected by changes to the system time.
  auto last = std::chrono::steady_clock::now();
  std::uint32_t checkPoint = s.checkPoint;
  while (s.currentState == pending) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A failed query ends the wait, and the caller then judges the state left in s.
    if (service.QueryStatus(s) != platform::err::kSuccess) break;
    // A new checkpoint counts as progress and restarts the clock, so a slow service may take any
    // total time. With a wait hint of 2000, the loop gives up once more than 32000 ms pass without
    // a new checkpoint.
    if (s.checkPoint != checkPoint) {
      checkPoint = s.checkPoint;
      last = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(s.waitHint + 30000)) {
      break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 1 && (a[0] == "--help" || a[0] == "-h")) return usage(true);
  // Every command needs a name after it; past this test a[0] and a[1] exist.
  if (a.size() < 2) return usage();
  static const char* const kCommands[] = {"start", "stop", "query", "delete", "device-event", "power-event"};
  bool known = false;
  // The command word is checked before the manager is opened, so a misspelt one gives the usage
  // text and 2 rather than a manager error.
  for (const char* c : kCommands) known = known || a[0] == c;
  if (!known) return usage();
  std::unique_ptr<svc::ServiceManager> manager;
  platform::ErrorCode e = svc::ServiceManager::Open(manager);
  if (e) return report("OpenSCManager", e);
  const std::string& cmd = a[0];
  const std::string& name = a[1];

  // Events are sent by service name alone and return here, before a service object is opened.
  if (cmd == "device-event" || cmd == "power-event") {
    if (cmd == "device-event") {
      if (a.size() < 5) return usage();
      // Zero marks a word that is neither arrival nor removal and is refused together with a
      // malformed class GUID.
      std::uint32_t type = a[2] == "arrival" ? 0x8000 : a[2] == "removal" ? 0x8004 : 0;
      platform::GuidBytes g{};
      if (!type || !platform::GuidFromString(a[3], g)) return usage();
      std::u16string path;
      // Each byte becomes one 16-bit unit. Going through unsigned char prevents sign extension:
      // byte 0xE9 becomes 0x00E9, not 0xFFE9.
      for (unsigned char c : a[4]) path += static_cast<char16_t>(c);
      // Base 0 lets the type be given in decimal or, with 0x, in hexadecimal.
      std::uint32_t devType = a.size() > 5
                                  ? static_cast<std::uint32_t>(std::strtoul(a[5].c_str(), nullptr, 0))
                                  : svc::kDevTypDeviceInterface;
      e = svc::SendServiceEvent(name, svc::kControlDeviceEvent, type,
                                svc::DeviceInterfaceBroadcastBytes(devType, g, path));
    } else {
      if (a.size() < 3) return usage();
      // The two words are shorthand for numbers: resume, 18 and 0x12 all send the same event type.
      std::uint32_t type = a[2] == "suspend" ? 4
                           : a[2] == "resume"
                               ? 18
                               : static_cast<std::uint32_t>(std::strtoul(a[2].c_str(), nullptr, 0));
      e = svc::SendServiceEvent(name, svc::kControlPowerEvent, type, {});
    }
    return e ? report(cmd.c_str(), e) : 0;
  }

  std::unique_ptr<svc::Service> service;
  e = manager->OpenService(name, service);
  if (e) return report("OpenService", e);
  svc::ServiceStatus s;
  if (cmd == "start") {
    // Words after the name become the service's own arguments: "start NAME x y" passes x and y,
    // and "start NAME" passes an empty list.
    e = service->Start(std::vector<std::string>(a.begin() + 2, a.end()));
    if (e) return report("StartService", e);
    s = settle(*service, svc::kStartPending);
    print(s);
    // Success means running once the wait is over; a service that has already stopped again, or is
    // still pending, has its status printed but gives 1.
    return s.currentState == svc::kRunning ? 0 : 1;
  }
  if (cmd == "stop") {
    e = service->Control(svc::kControlStop, s);
    if (e) return report("ControlService", e);
    // Accepting the stop request does not mean the service has stopped, so the state is followed
    // until it leaves STOP_PENDING.
    s = settle(*service, svc::kStopPending);
    print(s);
    return s.currentState == svc::kStopped ? 0 : 1;
  }
  if (cmd == "query") {
    e = service->QueryStatus(s);
    if (e) return report("QueryServiceStatus", e);
    print(s);
    return 0;
  }
  if (cmd == "delete") {
    e = service->Delete();
    return e ? report("DeleteService", e) : 0;
  }
  return usage();
}
