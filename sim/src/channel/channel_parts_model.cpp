// The channel parts each model's firmware offers, from its channel configurations: commands,
// register-block values and the channel regions of its flash.
#include "sim/channel_parts.h"

#include "../models/model_tables.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// Temperatures of about 30 degrees, the heater idle and enabled.
HeaterRegisters heater(uint8_t t1, uint8_t t2, uint8_t t3, uint8_t state, uint8_t mask) {
  // Heaters share the enable register 0xF1 and differ there only by their mask bit.
  return {{t1, t2, t3}, state, 0xF1, mask};
}

ChannelPartsModel ka1ka2() {
  ChannelPartsModel m;
  m.illuminationCommands = {"fli", "pli"};
  // Listing "fsh" here makes that shared command drive a shutter; where it is not listed,
  // shutterIndex finds nothing and the command is left to the frame rate.
  m.shutters = {{"fsh", 230, 231, 800}, {"psh", 226, 227, 500}};
  // The version entry holds command and argument together, so "kr 0" matches only the command "kr"
  // with the argument "0".
  m.cameras = {{"fgn", "", "", "kr 0", 2}, {"pgn", "", "pofs", "cr 0", 4}};
  m.heaters = {heater(0xF7, 0xF6, 0xF9, 0xFB, 0x20), heater(0xF5, 0xF4, 0xF8, 0xFA, 0x40)};
  m.leds = m.lineAnalyzer = m.hardwareLut = m.scanTable = true;
  m.lutDefaultLower = 512;
  m.lutDefaultUpper = 1920;
  m.lutHighest = 2047;
  m.regions = {{0x28000000, 0x4000, 0, "FPTAB"}, {0x28800000, 0x4000, 0, "GEOPARAM"}};
  return m;
}

// Base for the models with one shutter and one camera. It sets no flash regions, so each caller
// adds its own; sensors is the highest sensor channel number, not the count.
ChannelPartsModel common(const char* secondGain, const char* fpga, uint8_t sensors, uint16_t lutUpper) {
  ChannelPartsModel m;
  m.illuminationCommands = {"pli"};
  m.shutters = {{"psh", 226, 227, 300}};
  m.cameras = {{"pgn", secondGain, "pofs", fpga, sensors}};
  m.heaters = {heater(0xF5, 0xF4, 0xF8, 0xFA, 0x40)};
  m.leds = m.lineAnalyzer = m.hardwareLut = true;
  m.lutDefaultLower = 512;
  m.lutDefaultUpper = lutUpper;
  m.lutHighest = 2047;
  return m;
}

ChannelPartsModel ka3() {
  ChannelPartsModel m = common("", "", 4, 1920);
  m.regions = {{0x28000000, 0x4000, 0, "FPTAB"}};
  return m;
}

ChannelPartsModel r5b() {
  ChannelPartsModel m = common("dgn", "", 1, 1792);
  m.regions = {{0x28000000, 0x20000, 1, "FPTAB"}, {0x28800000, 0x10000, 1, "GEOPARAM"}};
  return m;
}

ChannelPartsModel r5a() {
  ChannelPartsModel m = common("", "", 4, 1792);
  m.regions = {{0x28800000, 0x6000, 1, "GEOPARAM"}};
  return m;
}

// No line analyzer; only the B model has a heater.
ChannelPartsModel halvik(bool withHeater) {
  ChannelPartsModel m = common("", "", 1, 1792);
  m.lineAnalyzer = false;
  // common() has already put in a heater; with the list emptied, StartChannelParts presets no
  // heater registers.
  if (!withHeater) m.heaters.clear();
  m.regions = {{0x28000000, 0x20000, 1, "FPTAB"}, {0x28800000, 0x10000, 1, "GEOPARAM"}};
  return m;
}

// The host applies the LUT; no heater, camera commands or line analyzer.
ChannelPartsModel q4() {
  ChannelPartsModel m;
  m.shutters = {{"fsh", 230, 231, 600}};
  m.leds = true;
  return m;
}

}  // namespace

// Matches the whole model name, and an unlisted model gets the default-constructed parts. The
// table is built once and stays alive, so callers may keep the reference. Handlers use positions
// in these lists as indices into the channel state.
const ChannelPartsModel& ChannelPartsOf(const Model& model) {
  static const ChannelPartsModel kNone;
  static const struct {
    const char* name;
    ChannelPartsModel parts;
  } kModels[] = {
      {"ORVAR7A", ka1ka2()},
      {"ORVAR7A_V86", ka1ka2()},
      {"ORVAR7B", ka3()},
      {"ORVAR7B_V91", ka3()},
      {"ORVAR5B", r5b()},
      {"ORVAR5B_V96", r5b()},
      {"ORVAHALVIK_USB", r5b()},
      {"ORVAHALVIK_C", r5b()},
      {"ORVAR5A", r5a()},
      {"ORVAHALVIK_A", halvik(false)},
      {"ORVAHALVIK_B", halvik(true)},
      {"ORVAHALVIK_D", halvik(false)},
      {"ORVAMOSKEL", halvik(false)},
      {"MOSKEL", halvik(false)},
      {"QUORL_Q4", q4()},
      {"QUORL_Q4B", q4()},
      {"ORVAR7C", R7CParts(false)},
      {"ORVAR7C_V1", R7CParts(false)},
      {"ORVAR7C_V2", R7CParts(false)},
      {"ORVAR7", R7CParts(true)},
      {"HALVIK_12", SingleFingerParts()},
      {"HALVIK_OEM", SingleFingerParts()},
      {"HALVIK_2", SingleFingerParts()},
      {"HALVIK_3", SingleFingerParts()},
      {"MOSKEL_ID_V2", SingleFingerParts()},
  };
  for (const auto& m : kModels)
    if (model.name == m.name) return m.parts;
  return kNone;
}

namespace {

// Reads the key that the guarded shutter store writes. The text is hexadecimal, so "1f4" gives
// 500; without a stored value the model's default applies.
uint16_t storedShutter(const StateFile& state, const ShutterBinding& s) {
  auto stored = state.GetText("shutter." + s.command);
  return stored ? static_cast<uint16_t>(std::strtoul(stored->c_str(), nullptr, 16)) : s.defaultValue;
}

}  // namespace

void StartChannelParts(const Model& model, const StateFile& state, ChannelPartsState& parts,
                       std::array<uint8_t, 256>& registers) {
  const ChannelPartsModel& m = ChannelPartsOf(model);
  uint8_t temperature = 0x1E;
  for (const HeaterRegisters& h : m.heaters) {
    // The count runs on across heaters: with two of them the six registers read 30 to 35 in list
    // order.
    for (uint8_t reg : h.temperature) registers[reg] = temperature++;
    registers[h.state] = 1;
    // Bit 7 stands for the rest of the enable register; each heater's own bit is set.
    registers[h.enable] |= static_cast<uint8_t>(0x80 | h.enableMask);
  }
  // Cleared first so that a second start does not append to old values. Entry i must belong to
  // shutter i of the model, since the commands look it up by that index.
  parts.shutter.clear();
  for (const ShutterBinding& s : m.shutters) {
    const uint16_t value = storedShutter(state, s);
    // The default is split into low and high byte: 800 is 0x320, so register 230 gets 0x20 and
    // register 231 gets 0x03.
    registers[s.defaultLow] = static_cast<uint8_t>(value);
    registers[s.defaultHigh] = static_cast<uint8_t>(value >> 8);
    parts.shutter.push_back(value);
  }
  // Without a stored level, the one already in parts stays.
  if (auto stored = state.GetText("illumination"))
    parts.illuminationLevel = static_cast<uint32_t>(std::strtoul(stored->c_str(), nullptr, 16));
  parts.gain.clear();
  parts.offset.clear();
  for (const CameraBinding& c : m.cameras) {
    // Channel numbers run from 0 up to and including sensorChannels, hence the extra entry: a
    // camera with 4 takes channels 0 to 4 and refuses 5. Gains start at 0x40, offsets at 0.
    parts.gain.emplace_back(c.sensorChannels + 1u, 0x40u);
    parts.offset.emplace_back(c.sensorChannels + 1u, 0u);
    // The key has to match the one the camera commands store under, such as "camera.pgn.2", with
    // the channel in hexadecimal. A stored value replaces the start value of that channel only.
    for (uint32_t ch = 0; ch <= c.sensorChannels; ++ch) {
      char suffix[12];
      std::snprintf(suffix, sizeof suffix, ".%x", ch);
      if (auto g = state.GetText("camera." + c.gain + suffix))
        parts.gain.back()[ch] = std::strtoul(g->c_str(), nullptr, 16);
      if (auto o = state.GetText("camera." + c.offset + suffix))
        parts.offset.back()[ch] = std::strtoul(o->c_str(), nullptr, 16);
    }
  }
  // Written last, so a model's fixed values win over the heater and shutter presets in the same
  // register.
  for (const auto& [reg, value] : m.registerValues) registers[reg] = value;
  // The look-up window is not read from the stored state: each start returns it to the model's
  // default.
  parts.lutLower = m.lutDefaultLower;
  parts.lutUpper = m.lutDefaultUpper;
}

}  // namespace sim
