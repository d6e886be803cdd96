// The camera's mode ("cam"), its sensor windows ("pvm"), the start of a micro-scan ("ss") and the
// single-shot status ("ios").
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "channel/part_command.h"
#include "device/stored_words.h"

namespace sim {
namespace {

bool hasScanTable(const ChannelPartsModel& m) {
  return m.scanTable;
}

// The mode's window: the one "pvm" set, else the mode's own frame.
SensorWindow windowOf(const ScannerContext& s, const CameraMode& m) {
  auto it = s.camera.windows.find(m.camMode);
  if (it != s.camera.windows.end()) return it->second;
  const uint32_t info = CameraModelOf(s.model).infoWidth;
  return {m.offsX, m.offsY, m.width > info ? m.width - info : 0, m.height};
}

CommandResult camera(ScannerContext& s, const std::string& argument) {
  if (argument.empty()) return Answer(Hex(s.camera.mode.camMode));
  uint32_t value = 0;
  CameraMode m;
  if (!ParseHex32(argument, &value) || !FindCameraMode(s.model, value, &m)) return Refuse("bad camera mode");
  s.camera.mode = WindowedMode(s.camera, s.model, m);
  // The next frame is the shot of this mode; a micro-scan under way ends.
  s.camera.shotPending = true;
  s.camera.scanWords.clear();
  s.camera.scanNext = 0;
  s.stream.CameraModeChanged(s.camera.mode);
  return CommandResult{};
}

// Decimal numbers separated by single blanks.
bool parseDecimals(const std::string& text, std::vector<long>* out) {
  std::istringstream in(text);
  long v;
  while (in >> v) out->push_back(v);
  return in.eof();
}

// "pvm M" answers "x y width height maxWidth maxHeight"; "pvm M x y width height" sets the window.
CommandResult window(ScannerContext& s, const std::string& argument) {
  const size_t blank = argument.find(' ');
  uint32_t value = 0;
  CameraMode m;
  if (!ParseHex32(argument.substr(0, blank), &value) || !FindCameraMode(s.model, value, &m))
    return Refuse("bad camera mode");
  if (blank == std::string::npos) {
    const SensorWindow w = windowOf(s, m);
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %u %u %u %u", w.x, w.y, w.width, w.height, m.maxWidth,
                  m.maxHeight);
    return Answer(text);
  }
  std::vector<long> v;
  if (!parseDecimals(argument.substr(blank + 1), &v) || v.size() != 4) return Refuse("bad window");
  // A row keeps room for the transport's marks.
  if (v[0] < 0 || v[1] < 0 || v[2] < 8 || v[3] < 1 || v[0] + v[2] > long(m.maxWidth) ||
      v[1] + v[3] > long(m.maxHeight))
    return Refuse("window outside the sensor");
  s.camera.windows[value] = {int32_t(v[0]), int32_t(v[1]), uint32_t(v[2]), uint32_t(v[3])};
  if (s.camera.mode.camMode == value) s.camera.mode = WindowedMode(s.camera, s.model, m);
  return CommandResult{};
}

// The frames from the next on are the sub-frames of the scan table, one per word.
CommandResult startScan(ScannerContext& s, const std::string& argument) {
  if (!argument.empty()) return Refuse("bad argument");
  s.camera.scanWords = StoredScanTable(s.state);
  s.camera.scanNext = 0;
  s.stream.ScanStarted();
  return CommandResult{};
}

// 0 while the shot of the mode set last has not started, 1 once it has.
CommandResult shotStatus(ScannerContext& s, const std::string& argument) {
  if (!argument.empty()) return Refuse("bad argument");
  return Answer(Hex(s.camera.shotPending ? 0 : 1));
}

}  // namespace

void AddCameraModeCommands(CommandTable& table) {
  table.Add({"cam", false, camera});
  table.Add({"pvm", false, window});
  table.Add(channel_commands::Bound("ss", hasScanTable, startScan));
  table.Add({"ios", false, shotStatus});
}

}  // namespace sim
