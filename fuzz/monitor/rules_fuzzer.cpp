// A "*.winrules" file: parsed into rules, each matched against a path and turned into a command.
// The bytes after the first zero, when there is one, are the device path (each byte one unit): the
// path comes from the device's enumeration, and its serial part from the device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor_service/dev_mon_rule.h"
#include "platform/utf16_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::u16string path = u"\\\\?\\usb#vid_7a2e&pid_0103#sn1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) {
    path = platform::WidenText(text.substr(zero + 1));
    text.resize(zero);
  }
  std::vector<monitor_service::DevMonRule> rules;
  try {
    rules = monitor_service::ParseRules(text);
  } catch (const monitor_service::RulesParseError&) {
    return 0;
  }
  for (const auto& r : rules) {
    monitor_service::DevMonRule::Matches(path, r);
    platform::GuidBytes g;
    monitor_service::RuleClass(r, g);
    std::vector<std::string> argv;
    std::string reason;
    if (monitor_service::RuleCommandArguments(r, "/svc/", path, argv, reason)) {
      // A command that may run is a plain file in the folder and never carries a quotation mark.
      if (argv.size() < 2 || argv[0].rfind("/svc/", 0) != 0 || argv[0].find('/', 5) != std::string::npos)
        __builtin_trap();
      for (const auto& a : argv)
        if (a.find('"') != std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
