// The identity commands: link speed, firmware version, serial number and access levels.
#include "foundation/AccessWords.h"
#include "sim/command_table.h"
#include "sim/model_features.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr size_t kMaxSerialLength = 20;
constexpr int kSerialLevel = 4;

CommandResult answer(const std::string& text) {
  CommandResult r;
  r.answer = text;
  return r;
}

bool printableSerial(const std::string& s) {
  if (s.empty() || s.size() > kMaxSerialLength) return false;
  for (char c : s)
    if (c <= ' ' || c > '~') return false;
  return true;
}

CommandResult serialNumber(ScannerContext& scanner, const std::string& argument) {
  if (argument.empty()) return answer(scanner.SerialNumber());
  if (scanner.accessLevel < kSerialLevel) return Refuse("access level");
  if (!printableSerial(argument)) return Refuse("bad serial number");
  if (!scanner.state.SetText("sn", argument)) return Refuse("state not written");
  return CommandResult{};
}

CommandResult accessLevel(ScannerContext& scanner, const std::string& argument) {
  if (argument.empty()) {
    scanner.accessLevel = 0;
    return CommandResult{};
  }
  for (int level = 1; level <= 4; ++level) {
    if (argument == access_words::LevelWord(level)) {
      scanner.accessLevel = level;
      return CommandResult{};
    }
  }
  // A wrong word drops any level held, so a failed attempt never leaves the scanner open.
  scanner.accessLevel = 0;
  return Refuse("access word");
}

}  // namespace

void AddIdentityCommands(CommandTable& table) {
  // The simulated link is always high speed.
  table.Add({"usb", false, [](ScannerContext&, const std::string&) { return answer("2 HS"); }});
  table.Add({"v", false, [](ScannerContext& s, const std::string&) {
               // The boot firmware is never reprogrammed: its version stays the factory's.
               return answer(s.device.bootFirmware ? BootVersion(s.model) : s.device.normalVersion);
             }});
  table.Add({"sn", false, serialNumber});
  // The write-command style of some models puts "!" in front of writers.
  table.Add({"!sn", false, serialNumber});
  table.Add({"pw", true, accessLevel});
}

}  // namespace sim
