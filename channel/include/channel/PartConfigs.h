#pragma once
// The records a model configuration fills for the parts of a channel; each part keeps a copy.
#include <cstdint>
#include <string>

namespace ORVA {

// The command text of a firmware command the model lacks.
constexpr const char* NO_FW_CMD = "_NO_FW_CMD_";

struct HeaterConfig {
  uint8_t temperatureRegister1 = 0;
  uint8_t temperatureRegister2 = 0;
  uint8_t temperatureRegister3 = 0;
  uint8_t stateRegister = 0;
  uint8_t enableRegister = 0;
  uint8_t enableMask = 0;
};

struct IlluminationConfig {
  std::string command;    // reads and sets the illumination level
  uint8_t ledMask = 0;    // 0xFF: all LEDs
  int32_t storeMode = 0;  // 0: guard in the upper half of the value, 1: "!<command>"
};

// The shutter's record.
struct ChannelPartConfig {
  std::string command;  // reads and sets the shutter value
  int32_t upperLimit = 0;
  uint8_t defaultRegisterLow = 0;
  uint8_t defaultRegisterHigh = 0;
  uint8_t limitFromRegisters = 0;  // 1: the upper limit is read from the limit registers
  uint8_t limitRegisterLow = 0;
  uint8_t limitRegisterHigh = 0;
  int32_t storeMode = 0;  // 0: guard after the command, 1: "!<command>", else "ini1" once more

  ChannelPartConfig() = default;
  ChannelPartConfig(std::string command, int32_t upperLimit, uint8_t defaultLow, uint8_t defaultHigh,
                    uint8_t limitFromRegisters, uint8_t limitLow, uint8_t limitHigh, int32_t storeMode)
      : command(std::move(command)),
        upperLimit(upperLimit),
        defaultRegisterLow(defaultLow),
        defaultRegisterHigh(defaultHigh),
        limitFromRegisters(limitFromRegisters),
        limitRegisterLow(limitLow),
        limitRegisterHigh(limitHigh),
        storeMode(storeMode) {}
};

struct CameraSettingsConfig {
  uint8_t sensorChannelCount = 0;
  std::string gainCommand;
  std::string secondGainCommand;
  std::string offsetCommand;
  std::string fpgaVersionCommand;
  int32_t storeMode = 0;  // 0: guard as the value of a second command, else the same command twice
};

struct LutLimits {
  int32_t lowest = 0;
  int32_t highest = 0;
  int32_t defaultLower = 0;
  int32_t defaultUpper = 0;
  int32_t highestLower = 0;  // the largest lower bound contrast optimisation accepts
  uint8_t autoLutByteFactor = 0;
  double autoLutFraction = 0.0;
  int32_t autoLutIntFactor = 0;
};

struct LineAnalyzerConfig {
  int32_t infoWidth = 0;  // bytes at the end of each row that belong to the info line (8 or 16)
  int32_t reserved = 0;   // kept with the record; nothing reads it (256)
};

}  // namespace ORVA
