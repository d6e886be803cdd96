// The illumination control switch ("aic"), the row of the window the illumination is measured in
// ("ily0") and the scanner's status text ("ist"). The host sends "ily0" only to the HALVIK and
// MOSKEL channels and the other two to any channel; the firmware of every model answers all
// three, the plain choice where the host leaves it open.
#include "device/stored_words.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

// "aic" answers the switch as a decimal 0 or 1; "aic 0" and "aic 1" set it.
CommandResult illuminationControl(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(s.channel.illuminationControl ? "1" : "0");
  if (argument != "0" && argument != "1") return Refuse("bad switch");
  s.channel.illuminationControl = argument == "1";
  return CommandResult{};
}

// "ily0 %x" places the window at a row; "ily0" answers the row in hexadecimal. A row that does
// not fit 32 bits (a negative number written unsigned in 64) is refused.
CommandResult illuminationWindow(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(Hex(s.channel.illuminationWindow));
  uint32_t row = 0;
  if (!ParseHex32(argument, &row)) return Refuse("bad window row");
  s.channel.illuminationWindow = row;
  return CommandResult{};
}

// "ist %x" with a channel mask (the host sends ff, every channel): the state the firmware runs
// in, "boot" in the boot firmware, else "standby" while powered off and "ready" while on.
CommandResult statusText(ScannerContext& s, const std::string& argument) {
  uint32_t mask = 0;
  if (!ParseHex32(argument, &mask) || mask > 0xFF) return Refuse("bad channel mask");
  if (s.device.bootFirmware) return Answer("boot");
  return Answer(s.device.powered ? "ready" : "standby");
}

}  // namespace

void AddIlluminationControlCommands(CommandTable& table) {
  table.Add({"aic", false, illuminationControl});
  table.Add({"ily0", false, illuminationWindow});
  table.Add({"ist", false, statusText});
}

}  // namespace sim
