// The line analyzer's window ("lan") and processing register ("lp").
#include "channel/part_command.h"
#include "device/stored_words.h"

namespace sim {
namespace {

bool hasLineAnalyzer(const ChannelPartsModel& m) {
  return m.lineAnalyzer;
}

// Builds one handler for either register from a member pointer. An empty argument reads; otherwise
// the text must parse as 32-bit hexadecimal, and a refused value leaves the field as it was. No
// access level is asked for.
channel_commands::Handler reg(uint32_t ChannelPartsState::*field) {
  return [field](ScannerContext& s, const std::string& argument) {
    if (argument.empty()) return Answer(Hex(s.channel.*field));
    uint32_t value = 0;
    if (!ParseHex32(argument, &value)) return Refuse("bad value");
    s.channel.*field = value;
    return CommandResult{};
  };
}

}  // namespace

// Both commands depend on the model's lineAnalyzer flag, which halvik() switches off.
void AddLineAnalyzerCommands(CommandTable& table) {
  table.Add(channel_commands::Bound("lan", hasLineAnalyzer, reg(&ChannelPartsState::lineWindow)));
  table.Add(channel_commands::Bound("lp", hasLineAnalyzer, reg(&ChannelPartsState::lineProcessing)));
}

}  // namespace sim
