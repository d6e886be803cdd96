// The image stream commands: geometry, start and stop of streaming, the sensor registers and the
// frame rate setting.
#include <cstdio>
#include <cstdlib>

#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {
namespace {

// A hexadecimal number without prefix (as the host writes them), at most max.
bool parseHex(const std::string& text, uint32_t max, uint32_t* value) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (!end || *end != '\0' || v > max || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

void AddImageCommands(CommandTable& table) {
  // "isc %x": the argument selects channels; every value gets the geometry of the camera mode.
  table.Add({"isc", false, [](ScannerContext& s, const std::string&) {
               CommandResult r;
               r.answer = GeometryAnswerOf(GeometryOfMode(s.model.geometry, s.camera.mode));
               return r;
             }});
  // "iss 0" (base family) and "iss 0xff" (second family) both start streaming from the start of
  // a frame.
  table.Add({"iss", false, [](ScannerContext& s, const std::string&) {
               s.stream.StartStreaming();
               return CommandResult{};
             }});
  table.Add({"isp", false, [](ScannerContext& s, const std::string&) {
               s.stream.StopStreaming();
               return CommandResult{};
             }});
  // "cr N": register N of the block, in hexadecimal.
  table.Add({"cr", false, [](ScannerContext& s, const std::string& argument) {
               uint32_t index;
               if (!parseHex(argument, 0xFF, &index)) return Refuse("bad register");
               CommandResult r;
               r.answer = hex(s.registers[index]);
               return r;
             }});
  // "cw N V": writes register N.
  table.Add({"cw", false, [](ScannerContext& s, const std::string& argument) {
               size_t blank = argument.find(' ');
               uint32_t index, value;
               if (blank == std::string::npos || !parseHex(argument.substr(0, blank), 0xFF, &index) ||
                   !parseHex(argument.substr(blank + 1), 0xFF, &value))
                 return Refuse("bad register write");
               s.registers[index] = static_cast<uint8_t>(value);
               s.stream.RegistersChanged();
               return CommandResult{};
             }});
  // "fsh" answers the frame rate setting; "fsh X" sets it. A rate of 0 would stop the sensor.
  table.Add({"fsh", false, [](ScannerContext& s, const std::string& argument) {
               CommandResult r;
               if (argument.empty()) {
                 r.answer = hex(s.stream.FrameRate());
                 return r;
               }
               uint32_t rate;
               if (!parseHex(argument, 0xFFFF, &rate) || rate == 0) return Refuse("bad frame rate");
               s.stream.SetFrameRate(rate);
               return r;
             }});
}

}  // namespace sim
