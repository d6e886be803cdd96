// The firmware look-up table: its window ("lut", "lut 42 <lower> <upper>"), the automatic-LUT
// parameters ("alp") and the automatic LUT itself ("aol").
#include <cstdio>

#include "channel/part_command.h"
#include "device/stored_words.h"

namespace sim {
namespace {

constexpr uint32_t kTable = 0x42;
// The darkest grey level of the empty platen that the automatic LUT finds.
constexpr int32_t kPlatenGrey = 20;
constexpr int32_t kRawPerGrey = 8;

bool hasLut(const ChannelPartsModel& m) {
  return m.hardwareLut;
}

std::string window(uint32_t lower, uint32_t upper) {
  char text[40];
  std::snprintf(text, sizeof text, "%x %x %x", kTable, lower, upper);
  return text;
}

CommandResult lut(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(window(s.channel.lutLower, s.channel.lutUpper));
  std::vector<uint32_t> words;
  if (!channel_commands::ParseHexWords(argument, &words) || words.size() != 3 || words[0] != kTable)
    return Refuse("bad arguments");
  if (words[1] >= words[2] || words[2] > ChannelPartsOf(s.model).lutHighest) return Refuse("bad window");
  s.channel.lutLower = words[1];
  s.channel.lutUpper = words[2];
  return CommandResult{};
}

CommandResult autoLutParam(ScannerContext& s, const std::string& argument) {
  std::vector<uint32_t> words;
  if (!channel_commands::ParseHexWords(argument, &words) || words.size() > 2) return Refuse("bad arguments");
  if (words[0] >= s.channel.autoLut.size()) return Refuse("bad index");
  if (words.size() == 1) return Answer(Hex(s.channel.autoLut[words[0]]));
  s.channel.autoLut[words[0]] = words[1];
  return CommandResult{};
}

// "aol 0" finds the window and takes it; "aol 1" only reports it. The lower bound is the platen
// grey in raw levels plus the offset of parameter 4 (a 16-bit two's complement value).
CommandResult autoLut(ScannerContext& s, const std::string& argument) {
  if (argument != "0" && argument != "1") return Refuse("bad argument");
  const auto& p = s.channel.autoLut;
  int32_t lower = kPlatenGrey * kRawPerGrey + static_cast<int16_t>(p[4] & 0xFFFF);
  if (lower < 0) lower = 0;
  uint32_t upper = p[5] ? p[5] : s.channel.lutUpper;
  if (static_cast<uint32_t>(lower) >= upper) return Refuse("no window");
  if (argument == "0") {
    s.channel.lutLower = static_cast<uint32_t>(lower);
    s.channel.lutUpper = upper;
  }
  char text[32];
  std::snprintf(text, sizeof text, " %x %x", static_cast<unsigned>(lower), upper);
  return Answer(text);
}

}  // namespace

void AddLutCommands(CommandTable& table) {
  table.Add(channel_commands::Bound("lut", hasLut, lut));
  table.Add(channel_commands::Bound("alp", hasLut, autoLutParam));
  table.Add(channel_commands::Bound("aol", hasLut, autoLut));
}

}  // namespace sim
