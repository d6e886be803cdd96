// A stand-in for the monitor service that misbehaves on purpose, chosen by its start argument:
//   stopped       reports a failed start (stopped, wait hint 1500 ms) and ends
//   pending       stays start-pending at check point 3 (wait hint 1500 ms)
//   stop-pending  stays stop-pending
//   wrong-pipe    runs and answers "c" with another client's pipe name
//   refuse-class  runs, answers "c" properly and every "r" with "s err"
#include <chrono>
#include <string>
#include <thread>

#include "platform/named_pipe.h"
#include "platform/service_host.h"
#include "platform/utf16_text.h"

namespace svc = platform::svc;

namespace {

svc::StatusHandle gStatus = 0;

void report(std::uint32_t state, std::uint32_t checkPoint, std::uint32_t hint) {
  svc::ServiceStatus s;
  s.currentState = state;
  s.checkPoint = checkPoint;
  s.waitHint = hint;
  s.controlsAccepted = state == svc::kRunning ? svc::kAcceptStop : 0;
  svc::SetServiceStatus(gStatus, s);
}

void serve(bool wrongPipe) {
  platform::PipeServerOptions o;
  std::unique_ptr<platform::PipeServerInstance> pipe;
  // As the real service does, the pipe exists before the service says it is running.
  if (platform::PipeServerInstance::Create("\\\\.\\pipe\\VLM_UnifiedDeviceMonitor", o, pipe) != 0) return;
  report(svc::kRunning, 0, 0);
  std::unique_ptr<platform::PipeServerInstance> notify;
  while (pipe->Connect() == 0) {
    std::vector<std::uint8_t> m;
    while (pipe->Read(m) == 0) {
      std::u16string text = platform::DecodeUtf16le(m);
      std::u16string answer;
      if (text.rfind(u"c 1 ", 0) == 0) {
        std::u16string id = text.substr(4);
        answer = u"p \\\\.\\pipe\\VLM_udev_" + (wrongPipe ? u"someone-else" : id);
        platform::PipeServerOptions n;
        n.access = platform::PipeAccess::Outbound;
        n.maxInstances = 1;
        platform::PipeServerInstance::Create(platform::Utf8Text(u"\\\\.\\pipe\\VLM_udev_" + id), n, notify);
      } else {
        answer = u"s err";
      }
      auto bytes = platform::EncodeUtf16le(answer, true);
      pipe->Write(bytes.data(), bytes.size(), 5000);
    }
    pipe->Disconnect();
  }
}

}  // namespace

int main() {
  return static_cast<int>(
      svc::StartServiceCtrlDispatcher("UnifiedDeviceMonitor", [](const std::vector<std::string>& args) {
        svc::RegisterServiceCtrlHandlerEx(
            "UnifiedDeviceMonitor", [](std::uint32_t, std::uint32_t, const void*) { return 0u; }, gStatus);
        std::string mode = args.size() > 1 ? args[1] : "stopped";
        if (mode == "stopped") {
          report(svc::kStartPending, 0, 1500);
          report(svc::kStopped, 0, 1500);
          return;
        }
        if (mode == "pending") {
          report(svc::kStartPending, 3, 1500);
        } else if (mode == "stop-pending") {
          report(svc::kStopPending, 0, 1500);
        } else {
          serve(mode == "wrong-pipe");
        }
        std::this_thread::sleep_for(std::chrono::seconds(60));
      }));
}
