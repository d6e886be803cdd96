// Rules files beside the service, their start-up pass and their commands.
#include <fstream>
#include <sstream>

#include "monitor_service/dev_mon_module.h"
#include "monitor_service/monitor_message.h"
#include "platform/process.h"

namespace monitor_service {

// Files are appended in the order ListRulesFiles gives them, and that is also the order in which
// rules run. The first file that cannot be opened or parsed ends the load with false, which makes
// PreMessageLoop fail the start; rules read before it stay in rules_. With no files the result is
// true and an empty rule set.
bool CVLM_DevMonModule::LoadRules() {
  rules_.clear();
  for (const auto& file : ListRulesFiles(options_.serviceFolder)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    try {
      auto rules = ParseRules(text.str());
      rules_.insert(rules_.end(), rules.begin(), rules.end());
    } catch (const RulesParseError&) {
      return false;
    }
  }
  return true;
}

// A refused command or a failed launch is logged and goes no further, so one bad rule stops
// neither the remaining rules nor the service.
void CVLM_DevMonModule::RunRuleCommand(const DevMonRule& rule, const std::u16string& devicePath) {
  std::vector<std::string> argv;
  std::string reason;
  if (!RuleCommandArguments(rule, options_.serviceFolder, devicePath, argv, reason)) {
    Log("Rule command refused (" + reason +
        "): " + Narrow(RuleCommandLine(rule, Widen(options_.serviceFolder), devicePath)));
    return;
  }
  std::unique_ptr<platform::Process> process;
  platform::ErrorCode e = platform::Process::Create(argv, process);
  if (e != platform::err::kSuccess) {
    Log("Could not execute run command. GetLastError= " + std::to_string(e));
    return;
  }
  process->Wait(options_.ruleCommandWaitMs);  // a program still running goes on by itself
}

// For each rule, runs its command for the matching devices already present, then registers its
// class so that later arrivals reach HandlerEx.
void CVLM_DevMonModule::RunStartupRules() {
  std::vector<platform::GuidBytes> registered;
  for (const auto& rule : rules_) {
    platform::GuidBytes cls;
    if (!RuleClass(rule, cls)) {
      Log("Rule with unreadable guid skipped: " + rule.guid);
      continue;
    }
    std::vector<std::u16string> paths;
    platform::ErrorCode e =
        devices_ ? devices_->PresentInterfaces(cls, paths) : platform::err::kInvalidHandle;
    if (e != platform::err::kSuccess) {
      Log("SetupDiGetClassDevs failed. GetLastError= " + std::to_string(e));
      // A failed enumeration leaves no paths to run, but the class is still registered below.
      paths.clear();
    }
    for (const auto& path : paths) {
      if (!DevMonRule::Matches(path, rule)) continue;
      RunRuleCommand(rule, path);
      // Each command may take its full wait; keep the clients' wait for the start alive.
      {
        // The lock must be released before ReportStatus, which takes the same non-recursive mutex.
        // With a command wait of 5000 ms the hint becomes 15000 ms.
        std::lock_guard<std::mutex> g(statusLock_);
        ++status_.checkPoint;
        status_.waitHint = static_cast<std::uint32_t>(options_.ruleCommandWaitMs) + 10000;
      }
      ReportStatus();
    }
    // Two rules of one class share a single registration. The class is noted before Register is
    // tried, so a failure is logged once and not tried again for a later rule.
    bool known = false;
    for (const auto& r : registered) known = known || r == cls;
    if (known) continue;
    registered.push_back(cls);
    std::uintptr_t handle = 0;
    if (devices_ && devices_->Register(cls, handle) == platform::err::kSuccess) {
      ruleRegistrations_.push_back(handle);
    } else {
      Log("RegisterDeviceNotification failed");
    }
  }
}

// The list is emptied even when some calls fail, so a second call finds nothing to do.
void CVLM_DevMonModule::UnregisterRuleClasses() {
  for (auto handle : ruleRegistrations_)
    if (!devices_ || devices_->Unregister(handle) != platform::err::kSuccess)
      Log("UnregisterDeviceNotification failed");
  ruleRegistrations_.clear();
}

}  // namespace monitor_service
