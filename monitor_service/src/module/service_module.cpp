// The service's life: dispatcher, service main, control handler, start-up and stop.
#include "monitor_service/dev_mon_module.h"

namespace monitor_service {

namespace svc = platform::svc;

// Returns the dispatcher's own error if it could not run; otherwise the exit code that ServiceMain
// left in status_.
std::uint32_t CVLM_DevMonModule::Start() {
  platform::ErrorCode e = svc::StartServiceCtrlDispatcher(
      options_.serviceName, [this](const std::vector<std::string>& args) { ServiceMain(args); });
  if (e != platform::err::kSuccess) {
    std::lock_guard<std::mutex> g(statusLock_);
    status_.win32ExitCode = e;
    return e;
  }
  std::lock_guard<std::mutex> g(statusLock_);
  return status_.win32ExitCode;
}

// Copies status_ under the lock and sends the copy after releasing it, so callers must not hold
// statusLock_. Without a status handle nothing is sent.
void CVLM_DevMonModule::ReportStatus() {
  svc::ServiceStatus s;
  {
    std::lock_guard<std::mutex> g(statusLock_);
    s = status_;
  }
  if (statusHandle_) svc::SetServiceStatus(statusHandle_, s);
}

void CVLM_DevMonModule::ServiceMain(const std::vector<std::string>&) {
  {
    std::lock_guard<std::mutex> g(statusLock_);
    status_.serviceType = svc::kWin32OwnProcess;
    status_.controlsAccepted = svc::kAcceptStop | svc::kAcceptPowerEvent;
    status_.currentState = svc::kStartPending;
  }
  // Queue and thread id must exist before the handler is installed, because a stop may arrive at
  // once and Handler posts its quit message to this thread.
  platform::EnsureMessageQueue();
  serviceThread_ = platform::CurrentThreadId();
  if (svc::RegisterServiceCtrlHandlerEx(
          options_.serviceName,
          [this](std::uint32_t c, std::uint32_t t, const void* d) { return HandlerEx(c, t, d); },
          statusHandle_) != platform::err::kSuccess) {
    Log("Handler not installed");
    return;
  }
  {
    std::lock_guard<std::mutex> g(statusLock_);
    status_.waitHint = 10000;
    status_.win32ExitCode = 0;
    status_.checkPoint = 0;
    status_.currentState = svc::kStartPending;
  }
  ReportStatus();

  std::int32_t result = PreMessageLoop();
  if (result >= 0) {
    bool report = false;
    {
      std::lock_guard<std::mutex> g(statusLock_);
      // A stop that came after start-up last wrote StartPending has already set StopPending, and
      // Running must not replace it. The quit message is then already queued, so the loop below
      // ends straight away.
      if (status_.currentState == svc::kStartPending) {
        status_.currentState = svc::kRunning;
        status_.checkPoint = 0;
        status_.waitHint = 0;
        report = true;
      }
    }
    if (report) {
      Log("Service started/resumed");
      ReportStatus();
    }
    platform::ThreadMessage m;
    // The body is empty on purpose: this thread drops other messages and waits for the quit that
    // Handler posts.
    while (platform::GetMessage(m) != platform::GetMessageResult::Quit) {
    }
    std::int32_t post = PostMessageLoop();
    result = post < 0 ? post : 0;
  } else {
    // A start-up that failed half-way still takes down what it built.
    PostMessageLoop();
  }
  {
    std::lock_guard<std::mutex> g(statusLock_);
    // A failed start carries its code as a negative number so that the sign test above works; the
    // cast back restores the same 32 bits, so -1 would be reported as 4294967295.
    status_.win32ExitCode = static_cast<std::uint32_t>(result);
    status_.currentState = svc::kStopped;
    status_.checkPoint = 0;
    status_.waitHint = 0;
    status_.controlsAccepted = 0;
  }
  ReportStatus();
  Log("Service stopped");
}

// Reports StopPending first and then wakes the service thread, which does the actual teardown; the
// control call itself does not wait for it. With a stop deadline of 5000 ms the wait hint is 15000
// ms.
void CVLM_DevMonModule::Handler(std::uint32_t control) {
  if (control != svc::kControlStop) return;
  {
    std::lock_guard<std::mutex> g(statusLock_);
    status_.currentState = svc::kStopPending;
    status_.checkPoint = 1;
    status_.waitHint = static_cast<std::uint32_t>(options_.stopDeadlineMs) + 10000;
  }
  ReportStatus();
  platform::PostThreadMessage(serviceThread_, platform::kWmQuit);
}

// Each stage raises the checkpoint to show progress. A negative result sends ServiceMain straight
// to PostMessageLoop, which is how a command pipe already started is closed again when the rules
// fail to load.
std::int32_t CVLM_DevMonModule::PreMessageLoop() {
  {
    std::lock_guard<std::mutex> g(statusLock_);
    ++status_.checkPoint;
    status_.waitHint = 10000;
    status_.currentState = svc::kStartPending;
  }
  ReportStatus();
  // Needs the statusHandle_ filled in by the handler registration in ServiceMain. The module keeps
  // ownership; StartServer gets a plain pointer.
  systemDevices_ = std::make_unique<SystemDeviceEvents>(statusHandle_);
  if (!StartServer(systemDevices_.get())) {
    Log("Starting the command pipe failed");
    return static_cast<std::int32_t>(kEFail);
  }
  {
    std::lock_guard<std::mutex> g(statusLock_);
    ++status_.checkPoint;
    status_.currentState = svc::kStartPending;
  }
  ReportStatus();
  if (!LoadRules()) {
    Log("Parsing of rules failed");
    return static_cast<std::int32_t>(kEFail);
  }
  // Problems in single rules are only logged, so they do not fail the start.
  RunStartupRules();
  return 0;
}

// Also runs after a failed start, when there may be no rule registrations yet; the rule list is
// then simply empty.
std::int32_t CVLM_DevMonModule::PostMessageLoop() {
  StopServer();
  UnregisterRuleClasses();
  return 0;
}

}  // namespace monitor_service
