// The beeper: its loudness forms ("beep ffVV", "beep 200VV", "bvol VV") and beeps, kept in a log.
#include <cstdio>

#include "../device/stored_words.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr size_t kLogLimit = 256;

void note(ScannerContext& s, const std::string& line) {
  auto& log = s.ui.beeps;
  if (log.size() == kLogLimit) log.erase(log.begin());
  log.push_back(line);
}

CommandResult beep(ScannerContext& s, const std::string& argument) {
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad beep");
  char line[48];
  // Four digits starting "ff" and five starting "200" set the loudness; anything else beeps.
  if (argument.size() == 4 && argument.compare(0, 2, "ff") == 0) {
    s.ui.volume = value & 0xFF;
    std::snprintf(line, sizeof line, "volume %02x", s.ui.volume);
  } else if (argument.size() == 5 && argument.compare(0, 3, "200") == 0) {
    s.ui.volume = value & 0xFF;
    std::snprintf(line, sizeof line, "volume %02x", s.ui.volume);
  } else {
    std::snprintf(line, sizeof line, "beep %02x volume %02x", value, s.ui.volume);
  }
  note(s, line);
  return CommandResult{};
}

CommandResult volume(ScannerContext& s, const std::string& argument) {
  uint32_t value = 0;
  if (!ParseHex32(argument, &value) || value > 0xFF) return Refuse("bad volume");
  s.ui.volume = value;
  char line[24];
  std::snprintf(line, sizeof line, "volume %02x", value);
  note(s, line);
  return CommandResult{};
}

}  // namespace

void AddBeeperCommands(CommandTable& table) {
  table.Add({"beep", false, beep});
  table.Add({"bvol", false, volume});
}

}  // namespace sim
