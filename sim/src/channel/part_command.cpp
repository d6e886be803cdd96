/*
 * Wraps and registers the channel-part commands. Bound ties a handler to a test on the model's
 * parts and gives the entry its argument masking, while NeedsLevel puts a level check before a
 * handler. The guard helpers look the words up at each call. AddChannelPartCommands fills the
 * table from the separate command sets.
 */
#include "channel/part_command.h"

#include <cstdlib>

#include "device/stored_words.h"
#include "foundation/AccessWords.h"

namespace sim {
namespace channel_commands {
namespace {

// IsGuard and GuardValue take an index into this array, so its order is part of their contract and
// which must be 0 to 2.
const access_words::Secret kGuards[] = {access_words::Secret::IlluminationStoreGuard,
                                        access_words::Secret::ShutterStoreGuard,
                                        access_words::Secret::CameraStoreGuard};

}  // namespace

CommandResult Unknown() {
  return Refuse("unknown command");
}

CommandResult NeedsLevel(ScannerContext& s, int level, const Handler& run, const std::string& argument) {
  if (s.accessLevel < level) return Refuse("access level");
  return run(s, argument);
}

CommandEntry Bound(const std::string& name, bool (*has)(const ChannelPartsModel&), Handler run) {
  CommandEntry e;
  e.name = name;
  // The model is looked up when the command runs, not when it is added, so the entry follows the
  // scanner it is called for.
  e.run = [has, run](ScannerContext& s, const std::string& argument) {
    if (!has(ChannelPartsOf(s.model))) return Unknown();
    return run(s, argument);
  };
  e.maskArgument = MaskGuards;
  return e;
}

std::string MaskGuards(const std::string& argument) {
  std::string out = argument;
  for (access_words::Secret which : kGuards) {
    const std::string guard = access_words::Get(which);
    // An empty guard would match at every position and the loop below would never end.
    if (guard.empty()) continue;
    for (size_t at = out.find(guard); at != std::string::npos; at = out.find(guard, at + 4))
      out.replace(at, guard.size(), "****");
  }
  return out;
}

bool IsGuard(const std::string& text, int which) {
  return text == access_words::Get(kGuards[which]);
}

uint32_t GuardValue(int which) {
  return static_cast<uint32_t>(std::strtoul(access_words::Get(kGuards[which]).c_str(), nullptr, 16));
}

// On false, words may still hold what was read before the bad piece; StoredScanTable drops it and
// returns the factory table.
bool ParseHexWords(const std::string& text, std::vector<uint32_t>* words) {
  words->clear();
  size_t start = 0;
  while (true) {
    size_t blank = text.find(' ', start);
    uint32_t value = 0;
    if (!ParseHex32(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start),
                    &value))
      return false;
    words->push_back(value);
    if (blank == std::string::npos) return true;
    start = blank + 1;
  }
}

}  // namespace channel_commands

void AddChannelPartCommands(CommandTable& table) {
  AddLineAnalyzerCommands(table);
  AddOpticsCommands(table);
  AddCameraCommands(table);
  AddLutCommands(table);
  AddScanTableCommands(table);
}

}  // namespace sim
