// The switches of the firmware's own image corrections and the MTF coefficients it reports.
#include <cstdlib>
#include <map>

#include "device/stored_words.h"
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr int kSwitchLevel = 4;
constexpr uint32_t kStripes = 4;

// The coefficient table "mtp" reports where none is stored: two rows of three coefficients at
// indices 0.. and 10.., their counts at 20 and 21, the clip bounds at 22 and 23 (-1: none).
const std::map<uint32_t, int32_t>& factoryCoefficients() {
  static const std::map<uint32_t, int32_t> table = {{0, 600}, {1, 150}, {2, 50}, {10, 600}, {11, 150},
                                                    {12, 50}, {20, 3},  {21, 3}, {22, 0},   {23, -1}};
  return table;
}

// A switch read with no argument, set with one hexadecimal argument at the switch level.
CommandResult levelSwitch(ScannerContext& s, const std::string& argument, uint32_t* value) {
  if (argument.empty()) return Answer(Hex(*value));
  if (s.accessLevel < kSwitchLevel) return Refuse("access level");
  uint32_t v = 0;
  if (!ParseHex32(argument, &v)) return Refuse("bad value");
  *value = v;
  return CommandResult{};
}

CommandResult defectCorrection(ScannerContext& s, const std::string& argument) {
  return levelSwitch(s, argument, &s.corrections.defectCorrection);
}

CommandResult mtfFilter(ScannerContext& s, const std::string& argument) {
  return levelSwitch(s, argument, &s.corrections.mtfFilter);
}

// "mtp <decimal index>": one stored coefficient, in decimal.
CommandResult mtfCoefficient(ScannerContext& s, const std::string& argument) {
  char* end = nullptr;
  const long index = std::strtol(argument.c_str(), &end, 10);
  if (argument.empty() || *end != '\0' || index < 0 || index > 0xFFFF) return Refuse("bad index");
  const WordMap stored = LoadWords(s.state, "mtp");
  const auto key = static_cast<uint32_t>(index);
  if (auto it = stored.find(key); it != stored.end())
    return Answer(std::to_string(static_cast<int32_t>(it->second)));
  if (stored.empty()) {
    auto it = factoryCoefficients().find(key);
    if (it != factoryCoefficients().end()) return Answer(std::to_string(it->second));
  }
  return Answer("0");
}

CommandResult rowOffset(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(Hex(s.corrections.rowOffset));
  uint32_t v = 0;
  if (!ParseHex32(argument, &v)) return Refuse("bad offset");
  s.corrections.rowOffset = v;
  return CommandResult{};
}

CommandResult stripeMode(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(Hex(s.corrections.stripeMode));
  uint32_t v = 0;
  if (!ParseHex32(argument, &v) || v > 1) return Refuse("bad mode");
  s.corrections.stripeMode = v;
  return CommandResult{};
}

// "js <stripe>" reads a stripe's position, "js <stripe> <position>" writes it.
CommandResult stripePosition(ScannerContext& s, const std::string& argument) {
  uint32_t stripe = 0, position = 0;
  if (ParseHex32(argument, &stripe)) {
    if (stripe >= kStripes) return Refuse("bad stripe");
    return Answer(Hex(s.corrections.stripePositions[stripe]));
  }
  if (!ParseHexPair(argument, &stripe, &position) || stripe >= kStripes) return Refuse("bad stripe");
  s.corrections.stripePositions[stripe] = position;
  return CommandResult{};
}

}  // namespace

void AddCorrectionCommands(CommandTable& table) {
  table.Add({"fpc", false, defectCorrection});
  table.Add({"mtf", false, mtfFilter});
  table.Add({"mtp", false, mtfCoefficient});
  table.Add({"oy0", false, rowOffset});
  table.Add({"jm", false, stripeMode});
  table.Add({"js", false, stripePosition});
}

}  // namespace sim
