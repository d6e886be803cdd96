// Touch reports ("tr", one per read, oldest first, empty when none) and the keys: the mask of
// "km" and the key state of "fk".
#include "../device/stored_words.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

CommandResult touch(ScannerContext& s, const std::string&) {
  if (s.ui.touchReports.empty()) return CommandResult{};
  std::string report = s.ui.touchReports.front();
  s.ui.touchReports.pop_front();
  return Answer(report);
}

CommandResult keyMask(ScannerContext& s, const std::string& argument) {
  uint32_t value = 0;
  if (!ParseHex32(argument, &value) || value > 0xFF) return Refuse("bad key mask");
  s.ui.keyMask = static_cast<uint8_t>(value);
  return CommandResult{};
}

CommandResult keys(ScannerContext& s, const std::string&) {
  return Answer(Hex(s.ui.keys));
}

}  // namespace

void AddInputCommands(CommandTable& table) {
  table.Add({"tr", false, touch});
  table.Add({"km", false, keyMask});
  table.Add({"fk", false, keys});
}

void ScannerContext::PressKeys(uint8_t down) {
  ui.keys = down;
  registers[0xF0] = down;
}

}  // namespace sim
