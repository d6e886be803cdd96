// The housing LEDs ("sl") and the LED panel's two words ("sx").
#include "../device/stored_words.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

CommandResult housing(ScannerContext& s, const std::string& argument) {
  // Without an argument the command is a read and changes nothing.
  if (argument.empty()) return Answer(Hex(s.ui.leds));
  uint32_t value = 0;
  // The value goes through a local, so text that fails to parse leaves the LEDs as they were.
  if (!ParseHex32(argument, &value)) return Refuse("bad LEDs");
  s.ui.leds = value;
  return CommandResult{};
}

CommandResult panel(ScannerContext& s, const std::string& argument) {
  uint32_t first = 0, second = 0;
  // Both words must parse before either is stored, so a refused command never leaves half an
  // update.
  if (!ParseHexPair(argument, &first, &second)) return Refuse("bad panel words");
  s.ui.panel1 = first;
  s.ui.panel2 = second;
  return CommandResult{};
}

}  // namespace

void AddLedCommands(CommandTable& table) {
  table.Add({"sl", false, housing});
  table.Add({"sx", false, panel});
}

}  // namespace sim
