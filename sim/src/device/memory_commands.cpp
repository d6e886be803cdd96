// The word memory of "kpr"/"kpw" and the FRAM registers of "spr"/"spw", both stored.
#include "device/stored_words.h"
#include "foundation/AccessWords.h"
#include "sim/command_table.h"
#include "sim/model_features.h"
#include "sim/r5q4_models.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

constexpr int kWordReadLevel = 1;
constexpr int kWordWriteLevel = 4;
constexpr uint32_t kErasedWord = 0xFFFFFFFFu;

// A stored word wins over the model's factory word, even when it was stored as 0xFFFFFFFF. The
// factory is asked only when nothing is stored, and an address known to neither reads as erased.
CommandResult readWord(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWordReadLevel) return Refuse("access level");
  uint32_t address = 0;
  if (!ParseHex32(argument, &address)) return Refuse("bad address");
  // The map is loaded afresh for each command, so there is no cached copy to keep in step with the
  // writers.
  WordMap words = LoadWords(s.state, "kp");
  auto it = words.find(address);
  uint32_t factory = kErasedWord;
  if (it == words.end() && FactoryWord(s.model, address, &factory)) return Answer(Hex(factory));
  return Answer(Hex(it == words.end() ? kErasedWord : it->second));
}

// The level is checked before the arguments are parsed, so a caller below level 4 gets the same
// refusal for good and bad arguments. The word goes under the key that readWord loads.
CommandResult writeWord(ScannerContext& s, const std::string& argument) {
  if (s.accessLevel < kWordWriteLevel) return Refuse("access level");
  uint32_t address = 0, value = 0;
  if (!ParseHexPair(argument, &address, &value)) return Refuse("bad arguments");
  if (!StoreWord(s.state, "kp", address, value)) return Refuse("state not written");
  return CommandResult{};
}

CommandResult readRegister(ScannerContext& s, const std::string& argument) {
  if (!FeaturesOf(s.model).fram) return Refuse("no FRAM");
  uint32_t reg = 0;
  if (!ParseHex32(argument, &reg)) return Refuse("bad register");
  WordMap fram = LoadWords(s.state, "fram");
  auto it = fram.find(reg);
  // A register that was never stored reads as 0, unlike the word memory with its 0xFFFFFFFF.
  return Answer(Hex(it == fram.end() ? 0 : it->second));
}

// "spw <guard> <register> <value>": the guard is checked before anything is written.
CommandResult writeRegister(ScannerContext& s, const std::string& argument) {
  if (!FeaturesOf(s.model).fram) return Refuse("no FRAM");
  // Only the first blank separates the guard; the rest must be a pair of its own. With a guard G,
  // "G 10 2A" stores 0x2A in register 0x10.
  size_t blank = argument.find(' ');
  if (blank == std::string::npos ||
      argument.substr(0, blank) != access_words::Get(access_words::Secret::FramGuard))
    return Refuse("write guard");
  uint32_t reg = 0, value = 0;
  if (!ParseHexPair(argument.substr(blank + 1), &reg, &value)) return Refuse("bad arguments");
  if (!StoreWord(s.state, "fram", reg, value)) return Refuse("state not written");
  return CommandResult{};
}

}  // namespace

// Must run once per table, since CommandTable::Add throws when a name is given twice.
void AddMemoryCommands(CommandTable& table) {
  table.Add({"kpr", false, readWord});
  table.Add({"kpw", false, writeWord});
  table.Add({"spr", false, readRegister});
  table.Add({"spw", true, writeRegister});
}

}  // namespace sim
