#pragma once
// The channel parts of a model's firmware: which command names it answers (as its channel
// configurations name them), the parameter-block values of its register block, the channel
// regions of its flash, and the volatile state of the parts of one plugged scanner.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/models.h"
#include "sim/state_file.h"

namespace sim {

struct FlashRegion {
  uint32_t address, size;
  int eraseBeforeWrite;
  const char* name;
};

struct HeaterRegisters {
  uint8_t temperature[3];
  uint8_t state, enable, enableMask;
};

// One shutter: its command and the register pair of its default value.
struct ShutterBinding {
  std::string command;
  uint8_t defaultLow, defaultHigh;
  uint16_t defaultValue;
};

// One channel's camera commands; empty where the channel has none.
struct CameraBinding {
  std::string gain, secondGain, offset, fpgaVersion;  // fpgaVersion: the whole text ("kr 0")
  uint8_t sensorChannels = 0;
};

struct ChannelPartsModel {
  std::vector<std::string> illuminationCommands;  // "pli", "fli"
  std::vector<ShutterBinding> shutters;
  std::vector<CameraBinding> cameras;
  std::vector<HeaterRegisters> heaters;
  bool leds = false;          // "led"
  bool lineAnalyzer = false;  // "lan", "lp"
  bool hardwareLut = false;   // "lut", "alp", "aol"
  bool scanTable = false;     // "sat", "gxy", "wxy", "gat", "skd", "gkd", "svt", "shi"
  uint16_t lutDefaultLower = 0, lutDefaultUpper = 0, lutHighest = 0;
  std::vector<FlashRegion> regions;  // where the model's channel blocks differ from the shared map
  std::vector<std::pair<uint8_t, uint8_t>> registerValues;  // further parameter-block bytes at plug-in
};

// The channel parts of a model; a model none of whose channels is described here has none.
const ChannelPartsModel& ChannelPartsOf(const Model& model);

constexpr int kScanGridX = 2, kScanGridY = 2;
// Actuator units that move the image by one whole pixel.
constexpr int kScanUnitsPerPixel = 800;
// The scan table the micro-scan engine holds: the stored one, else the factory's.
std::vector<uint32_t> StoredScanTable(const StateFile& state);

// What the parts hold while the scanner is plugged; stored values live in the state file.
struct ChannelPartsState {
  uint32_t leds = 0;
  uint32_t illuminationLevel = 0x80;
  bool illuminationControl = false;  // "aic"
  uint32_t illuminationWindow = 0;   // "ily0": the row of the illumination measurement window
  std::vector<uint32_t> shutter;     // per ShutterBinding, starts at the default
  std::vector<std::vector<uint32_t>> gain, offset;
  uint32_t lineWindow = 0;
  uint32_t lineProcessing = 0x80;
  uint32_t lutLower = 0, lutUpper = 0;
  std::array<uint32_t, 10> autoLut{};
  // The scan-table engine: the table chosen by "sat", the read cursor of "gxy" and the words
  // "wxy" has taken so far (-1: the next word only primes the write).
  int selectedTable = -1;
  int readCursor = -1;
  int writeCount = -1;
  std::vector<uint32_t> pendingTable;
};

// A scanner comes onto the bus: the parts at their defaults (stored ones included) and the
// model's parameter-block values in the register block.
void StartChannelParts(const Model& model, const StateFile& state, ChannelPartsState& parts,
                       std::array<uint8_t, 256>& registers);

}  // namespace sim
