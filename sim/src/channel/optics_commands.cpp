// The illumination LEDs ("led"), the illumination level and the shutter, by the names the
// model's channels give them. A level or shutter value stored as default survives a replug.
#include "channel/part_command.h"
#include "device/stored_words.h"

namespace sim {
namespace {

using channel_commands::IsGuard;

constexpr int kLevelPrivileged = 4;
constexpr uint32_t kMaxIllumination = 0xFF;
constexpr uint32_t kShutterStoredBit = 0x80000;  // of "ini1"

bool hasLeds(const ChannelPartsModel& m) {
  return m.leds;
}
bool any(const ChannelPartsModel&) {
  return true;
}

CommandResult leds(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(Hex(s.channel.leds));
  uint32_t mask = 0;
  if (!ParseHex32(argument, &mask)) return Refuse("bad mask");
  s.channel.leds = mask;
  return CommandResult{};
}

bool names(const std::vector<std::string>& list, const std::string& name) {
  for (const auto& n : list)
    if (n == name) return true;
  return false;
}

// Read and set at level 4; a value whose upper half is the guard stores its lower half.
CommandResult illumination(ScannerContext& s, const std::string& name, const std::string& argument) {
  if (!names(ChannelPartsOf(s.model).illuminationCommands, name)) return channel_commands::Unknown();
  if (s.accessLevel < kLevelPrivileged) return Refuse("access level");
  if (argument.empty()) return Answer(Hex(s.channel.illuminationLevel));
  uint32_t value = 0;
  if (!ParseHex32(argument, &value)) return Refuse("bad level");
  const uint32_t upper = value >> 16, level = value & 0xFFFF;
  if (upper != 0 && upper != channel_commands::GuardValue(0)) return Refuse("store guard");
  if (level > kMaxIllumination) return Refuse("bad level");
  if (upper != 0 && !s.state.SetText("illumination", Hex(level))) return Refuse("state not written");
  s.channel.illuminationLevel = level;
  return CommandResult{};
}

int shutterIndex(const ScannerContext& s, const std::string& name) {
  const auto& shutters = ChannelPartsOf(s.model).shutters;
  for (size_t i = 0; i < shutters.size(); ++i)
    if (shutters[i].command == name) return static_cast<int>(i);
  return -1;
}

// Set without a level; the guarded store takes level 4 and the stored flag of "ini1" set before.
CommandResult shutter(ScannerContext& s, const std::string& name, const std::string& argument) {
  const int i = shutterIndex(s, name);
  if (i < 0) return channel_commands::Unknown();
  uint32_t& value = s.channel.shutter[static_cast<size_t>(i)];
  if (argument.empty()) return Answer(Hex(value));
  if (IsGuard(argument, 1)) {
    if (s.accessLevel < kLevelPrivileged) return Refuse("access level");
    uint32_t flags = 0;
    auto stored = s.state.GetText("ini1");
    if (!stored || !ParseHex32(*stored, &flags) || !(flags & kShutterStoredBit)) return Refuse("not armed");
    if (!s.state.SetText("shutter." + name, Hex(value))) return Refuse("state not written");
    const ShutterBinding& b = ChannelPartsOf(s.model).shutters[static_cast<size_t>(i)];
    s.registers[b.defaultLow] = static_cast<uint8_t>(value);
    s.registers[b.defaultHigh] = static_cast<uint8_t>(value >> 8);
    return CommandResult{};
  }
  uint32_t wanted = 0;
  if (!ParseHex32(argument, &wanted) || wanted > 0xFFFF) return Refuse("bad value");
  value = wanted;
  return CommandResult{};
}

void addNamed(CommandTable& table, const std::string& name,
              CommandResult (*run)(ScannerContext&, const std::string&, const std::string&)) {
  table.Add(channel_commands::Bound(name, any, [name, run](ScannerContext& s, const std::string& argument) {
    return run(s, name, argument);
  }));
}

}  // namespace

void AddOpticsCommands(CommandTable& table) {
  table.Add(channel_commands::Bound("led", hasLeds, leds));
  for (const char* name : {"pli", "fli"}) addNamed(table, name, illumination);
  addNamed(table, "psh", shutter);
  // "fsh" is the front shutter where the channel has one, else the sensor's frame rate.
  table.AddShared(channel_commands::Bound("fsh", any,
                                          [](ScannerContext& s, const std::string& argument) {
                                            return shutter(s, "fsh", argument);
                                          }),
                  [](ScannerContext& s, const std::string&) { return shutterIndex(s, "fsh") >= 0; });
}

}  // namespace sim
