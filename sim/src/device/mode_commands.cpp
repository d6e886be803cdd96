// "hwr": the restart into the boot firmware (11h) or the normal firmware (10h, 55h).
#include "device/stored_words.h"
#include "sim/command_table.h"
#include "sim/firmware_version.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr int kRestartLevel = 4;

CommandResult restart(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kRestartLevel) return Refuse("access level");
  uint32_t value = 0;
  if (!ParseHex32(argument, &value) || (value != 0x11 && value != 0x10 && value != 0x55))
    return Refuse("bad restart value");
  bool boot = value == 0x11;
  // The restarted firmware starts at level 0 with its power on.
  s.accessLevel = 0;
  if (s.device.restart) {
    s.device.restart(boot);
  } else {
    s.device.bootFirmware = boot;
    if (!boot) s.device.normalVersion = ReadFirmwareVersion(s);
    s.device.powered = true;
    s.device.statusRegister = 0;
  }
  return CommandResult{};
}

}  // namespace

void AddModeCommands(CommandTable& table) {
  table.Add({"hwr", false, restart});
}

}  // namespace sim
