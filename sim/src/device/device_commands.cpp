// The device's own commands: product name, revision, display version, power, status register,
// device identifier, production and service dates, initialisation flags.
#include <cstdio>

#include "device/stored_words.h"
#include "sim/command_table.h"
#include "sim/model_features.h"
#include "sim/scanner_context.h"
#include "sim/update_faults.h"

namespace sim {
namespace {

constexpr int kPowerLevel = 1;
constexpr int kWriteLevel = 4;

// Only on or off is kept: any nonzero word switches on, and a read answers the model's
// powerOnValue, not the word written. Reading needs no access level.
CommandResult power(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) {
    if (HasUpdateFault(s.usbSerial, UpdateFault::PowerReadFails)) return Refuse("power state not read");
    return Answer(Hex(s.device.powered ? FeaturesOf(s.model).powerOnValue : 0));
  }
  if (s.accessLevel < kPowerLevel) return Refuse("access level");
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad power value");
  bool on = value != 0;
  // Power-on starts with a cleared status register, as after a reset.
  if (on && !s.device.powered) s.device.statusRegister = 0;
  // Set after the test above, which needs the old state: a nonzero word sent while already on
  // leaves the status register alone.
  s.device.powered = on;
  return CommandResult{};
}

CommandResult statusRegister(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(Hex(s.device.statusRegister));
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad status value");
  s.device.statusRegister = value;
  return CommandResult{};
}

CommandResult deviceId(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) {
    auto stored = s.state.GetText("did");
    return Answer(stored ? *stored : "00000000");
  }
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad device id");
  char text[16];
  // Eight digits with leading zeros, the width of the default above: 1A is stored as 0000001a.
  // Text and terminator take 9 of the 16 bytes.
  std::snprintf(text, sizeof text, "%08x", value);
  if (!s.state.SetText("did", text)) return Refuse("state not written");
  return CommandResult{};
}

// Checks the form only: ten ASCII digits, with no calendar test.
bool dateText(const std::string& text) {
  if (text.size() != 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "mda" / "sda" read; the writer is "!mda x" on models with that style and "mda x" on the others.
CommandResult date(ScannerContext& s, const std::string& key, bool bang, const std::string& argument) {
  if (argument.empty()) {
    // Only the plain name reads, on models of either style.
    if (bang) return Refuse("unknown command");
    auto stored = s.state.GetText(key);
    return Answer(stored ? *stored : "0000000000");
  }
  // addDate adds both names for every model, so the wrong style is refused here, ahead of the
  // level check, and looks unknown at any access level. With bangWriters set, "!mda 2025060112"
  // can be stored while "mda 2025060112" is refused.
  if (bang != FeaturesOf(s.model).bangWriters) return Refuse("unknown command");
  if (s.accessLevel < kWriteLevel) return Refuse("access level");
  if (!dateText(argument)) return Refuse("bad date");
  if (!s.state.SetText(key, argument)) return Refuse("state not written");
  return CommandResult{};
}

// Reads and writes at any access level. The value is stored as Hex writes it, so a read answers
// that form and not the text received.
CommandResult initFlags(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) {
    auto stored = s.state.GetText("ini1");
    return Answer(stored ? *stored : "0");
  }
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad value");
  if (!s.state.SetText("ini1", Hex(value))) return Refuse("state not written");
  return CommandResult{};
}

// Both entries pass the name without "!" as the state key, so "mda" reads what "!mda" wrote. The
// lambdas copy the name because they outlive this call.
void addDate(CommandTable& table, const std::string& name) {
  table.Add(
      {name, false, [name](ScannerContext& s, const std::string& a) { return date(s, name, false, a); }});
  table.Add({"!" + name, false,
             [name](ScannerContext& s, const std::string& a) { return date(s, name, true, a); }});
}

}  // namespace

void AddDeviceCommands(CommandTable& table) {
  table.Add({"pn", false, [](ScannerContext& s, const std::string&) { return Answer(s.model.productName); }});
  table.Add({"rev", false, [](ScannerContext& s, const std::string&) {
               // A revision found for this USB serial takes precedence over the model's own.
               return Answer(RevisionOf(s.usbSerial).value_or(FeaturesOf(s.model).revision));
             }});
  table.Add({"tft12", false, [](ScannerContext& s, const std::string&) {
               return FeaturesOf(s.model).display ? Answer("TFT 1.12") : Refuse("no display");
             }});
  table.Add({"pow", false, power});
  table.Add({"ds", false, statusRegister});
  table.Add({"did", false, deviceId});
  addDate(table, "mda");
  addDate(table, "sda");
  table.Add({"ini1", false, initFlags});
}

}  // namespace sim
