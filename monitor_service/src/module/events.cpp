// Device and power events from the control handler, forwarded to the clients.
#include <memory>

#include "monitor_service/dev_mon_module.h"
#include "monitor_service/monitor_message.h"
#include "platform/device_notify.h"

namespace monitor_service {

namespace svc = platform::svc;

namespace {

// Only A to Z change, each by adding 32 (A, 65, becomes a, 97); characters outside ASCII pass
// through untouched.
std::u16string lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

}  // namespace

// Stop, pause, continue, interrogate and shutdown go on to Handler, which acts on stop alone; the
// rest are just answered with success. Device and power events are answered with success even when
// their event type is one this switch does nothing with. Only an unlisted control gets
// kCallNotImplemented.
std::uint32_t CVLM_DevMonModule::HandlerEx(std::uint32_t control, std::uint32_t eventType,
                                           const void* eventData) {
  switch (control) {
    case svc::kControlStop:
    case svc::kControlPause:
    case svc::kControlContinue:
    case svc::kControlInterrogate:
    case svc::kControlShutdown:
      Handler(control);
      return platform::err::kSuccess;
    case svc::kControlDeviceEvent:
      Log("Wardmon got device event");
      if (eventType == platform::kDeviceArrival) {
        if (eventData) OnDeviceEvent(*static_cast<const svc::DeviceInterfaceBroadcast*>(eventData));
      } else if (eventType == platform::kDeviceRemoveComplete) {
        Log("Device removal complete event");
        auto* b = static_cast<const svc::DeviceInterfaceBroadcast*>(eventData);
        // The class and path are read only for interface broadcasts; a null or other kind of event
        // data ends here without a message to clients.
        if (b && b->deviceType == svc::kDevTypDeviceInterface) NotifyClients(false, b->classGuid, b->name);
      }
      return platform::err::kSuccess;
    case svc::kControlPowerEvent:
      Log("**Wardmon got power event");
      if (eventType == platform::kPowerSuspend) {
        Log("****Wardmon got power-sleep event");
        BroadcastPower(true);
      } else if (eventType == platform::kPowerResumeAutomatic) {
        Log("****Wardmon got power-resume event");
        BroadcastPower(false);
      }
      return platform::err::kSuccess;
    default:
      return platform::err::kCallNotImplemented;
  }
}

// Rule commands run before the clients hear of the device, and each may hold this thread for up to
// ruleCommandWaitMs, so matching rules delay the arrival message.
void CVLM_DevMonModule::OnDeviceEvent(const svc::DeviceInterfaceBroadcast& broadcast) {
  Log("Device arrival event");
  if (broadcast.deviceType != svc::kDevTypDeviceInterface) return;
  for (const auto& rule : rules_) {
    if (!DevMonRule::Matches(broadcast.name, rule)) continue;
    platform::GuidBytes cls;
    if (!RuleClass(rule, cls)) {
      Log("Rule with unreadable guid skipped: " + rule.guid);
      continue;
    }
    // Only the rules of the arriving class run; vid and pid alone would also match another class.
    if (cls != broadcast.classGuid) {
      Log("Rule of another class not run: guid=" + rule.guid + " run=" + Narrow(rule.run) +
          " device=" + Narrow(broadcast.name));
      continue;
    }
    RunRuleCommand(rule, broadcast.name);
  }
  NotifyClients(true, broadcast.classGuid, broadcast.name);
}

// The text is only queued here; each client's own NotificationThread writes it to the pipe, so a
// slow client does not block this loop. clientsLock_ is held throughout, which keeps the map's
// entries in place while they are visited.
void CVLM_DevMonModule::NotifyClients(bool arrival, const platform::GuidBytes& cls,
                                      const std::u16string& devicePath) {
  std::u16string classText = lower(platform::GuidToString(cls));
  std::u16string path = lower(devicePath);
  std::lock_guard<std::mutex> g(clientsLock_);
  for (auto& entry : clients_) {
    DevMonClient& client = *entry.second;
    bool holds = false;
    for (const auto& c : client.classes) holds = holds || c == cls;
    // threadId stays zero until the client's thread has made its message queue, so a client that
    // is still starting is passed over.
    if (!holds || !client.threadId) continue;
    // The shared pointer travels as the message payload and keeps the text alive until the
    // receiving thread has finished with it.
    auto text = std::make_shared<const std::u16string>(arrival ? MonitorMessage::Arrival(classText, path)
                                                               : MonitorMessage::Removal(classText, path));
    platform::PostThreadMessage(client.threadId, platform::kWmApp, 0, text);
  }
}

// Power messages go to every client that has a thread, whatever classes it registered. One const
// string serves them all, since the receivers only read it.
void CVLM_DevMonModule::BroadcastPower(bool suspend) {
  auto text =
      std::make_shared<const std::u16string>(suspend ? MonitorMessage::Suspend() : MonitorMessage::Resume());
  std::lock_guard<std::mutex> g(clientsLock_);
  for (auto& entry : clients_)
    if (platform::ThreadId t = entry.second->threadId)
      platform::PostThreadMessage(t, platform::kWmApp, 0, text);
}

}  // namespace monitor_service
