// The seven event counters: read, increment, and a clear guarded by access level 4 and the guard
// text. The counters live as long as the plugged scanner (the host never relies on more).
#include "../device/stored_words.h"
#include "foundation/AccessWords.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr int kClearLevel = 4;

bool counterNumber(const std::string& text, uint32_t* n) {
  return ParseHex32(text, n) && *n < 7;
}

CommandResult read(ScannerContext& s, const std::string& argument) {
  uint32_t n = 0;
  if (!counterNumber(argument, &n)) return Refuse("bad counter");
  return Answer(Hex(s.ui.counters[n]));
}

CommandResult increment(ScannerContext& s, const std::string& argument) {
  uint32_t n = 0;
  if (!counterNumber(argument, &n)) return Refuse("bad counter");
  ++s.ui.counters[n];
  return CommandResult{};
}

CommandResult clear(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kClearLevel) return Refuse("access level");
  const std::string guard = access_words::Get(access_words::Secret::EventCounterGuard);
  if (argument.size() <= guard.size() || argument.compare(0, guard.size(), guard) != 0)
    return Refuse("guard");
  uint32_t n = 0;
  if (!counterNumber(argument.substr(guard.size()), &n)) return Refuse("bad counter");
  s.ui.counters[n] = 0;
  return CommandResult{};
}

}  // namespace

void AddCounterCommands(CommandTable& table) {
  table.Add({"rc", false, read});
  table.Add({"ic", false, increment});
  table.Add({"cc", true, clear});  // the guard is masked wherever the command is logged
}

}  // namespace sim
