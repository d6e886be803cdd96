#include <functional>
// Sensor amplifier gain and offset per sensor channel, the second gain and the camera FPGA
// version, by the names the model's channels give them.
#include "channel/part_command.h"
#include "device/stored_words.h"

namespace sim {
namespace {

constexpr int kLevelPrivileged = 4;

bool any(const ChannelPartsModel&) {
  return true;
}

// The camera binding whose command of that kind has the name; -1 when none.
int cameraIndex(const ScannerContext& s, std::string CameraBinding::*kind, const std::string& name) {
  const auto& cameras = ChannelPartsOf(s.model).cameras;
  for (size_t i = 0; i < cameras.size(); ++i)
    if (cameras[i].*kind == name) return static_cast<int>(i);
  return -1;
}

// "<name> <channel>" reads, "<name> <channel> <value>" sets at level 4, "<name> <channel> <guard>"
// stores the value set (kept with the plug).
CommandResult perChannel(ScannerContext& s, std::string CameraBinding::*kind,
                         std::vector<std::vector<uint32_t>> ChannelPartsState::*values,
                         const std::string& name, const std::string& argument) {
  const int i = cameraIndex(s, kind, name);
  if (i < 0) return channel_commands::Unknown();
  std::vector<uint32_t> words;
  if (!channel_commands::ParseHexWords(argument, &words) || words.size() > 2) return Refuse("bad arguments");
  std::vector<uint32_t>& channels = (s.channel.*values)[static_cast<size_t>(i)];
  if (words[0] >= channels.size()) return Refuse("bad channel");
  if (words.size() == 1) return Answer(Hex(channels[words[0]]));
  if (s.accessLevel < kLevelPrivileged) return Refuse("access level");
  const std::string value = argument.substr(argument.find(' ') + 1);
  if (channel_commands::IsGuard(value, 2)) {
    const std::string key = "camera." + name + "." + Hex(words[0]);
    return s.state.SetText(key, Hex(channels[words[0]])) ? CommandResult{} : Refuse("state not written");
  }
  if (words[1] > 0xFFFF) return Refuse("bad value");
  channels[words[0]] = words[1];
  return CommandResult{};
}

void addPerChannel(CommandTable& table, const std::string& name, std::string CameraBinding::*kind,
                   std::vector<std::vector<uint32_t>> ChannelPartsState::*values) {
  table.Add(channel_commands::Bound(name, any, [=](ScannerContext& s, const std::string& argument) {
    return perChannel(s, kind, values, name, argument);
  }));
}

}  // namespace

void AddCameraCommands(CommandTable& table) {
  for (const char* name : {"pgn", "fgn"})
    addPerChannel(table, name, &CameraBinding::gain, &ChannelPartsState::gain);
  addPerChannel(table, "pofs", &CameraBinding::offset, &ChannelPartsState::offset);
  table.Add(channel_commands::Bound("dgn", any, [](ScannerContext& s, const std::string& argument) {
    if (!argument.empty() || cameraIndex(s, &CameraBinding::secondGain, "dgn") < 0)
      return channel_commands::Unknown();
    return Answer(Hex(0x20));
  }));
  // The version commands carry their argument in the name the channel gives ("kr 0").
  for (const char* name : {"kr", "cr"}) {
    const std::string command = name;
    // "cr" is also the register read of the image stream: what is not a version query goes there.
    const auto isVersionQuery = [command](ScannerContext& s, const std::string& argument) {
      return cameraIndex(s, &CameraBinding::fpgaVersion, command + " " + argument) >= 0;
    };
    table.AddShared(channel_commands::Bound(command, any,
                                            [isVersionQuery](ScannerContext& s, const std::string& argument) {
                                              if (!isVersionQuery(s, argument))
                                                return channel_commands::Unknown();
                                              return Answer("FPGA 3.07");
                                            }),
                    isVersionQuery);
  }
}

}  // namespace sim
