// The R5B family's factory vertical shift and the QUORL factory calibration block.
#include <array>
#include <cstring>
#include <string>

#include "sim/r5q4_models.h"

namespace sim {
namespace {

bool isR5B(const Model& m) {
  return m.name == "ORVAR5B" || m.name == "ORVAR5B_V96" || m.name == "ORVAHALVIK_USB" ||
         m.name == "ORVAHALVIK_C";
}

bool isQuorl(const Model& m) {
  return m.name == "QUORL_Q4" || m.name == "QUORL_Q4B" || m.name == "QUORL_Q4C";
}

// The glass offset the factory adjusted the firmware to (hexadecimal 40).
constexpr uint32_t kFactoryRowOffset = 0x40;

// The calibration block of the QUORL: 512 bytes, one a word, with the linear-resolution model
// of the optics as little-endian floats at the offsets the host reads.
constexpr uint32_t kCalibrationBytes = 512;

void putFloat(std::array<uint8_t, kCalibrationBytes>& block, size_t offset, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

const std::array<uint8_t, kCalibrationBytes>& calibrationBlock() {
  static const std::array<uint8_t, kCalibrationBytes> block = [] {
    std::array<uint8_t, kCalibrationBytes> b{};
    putFloat(b, 84, -65.880119f);    // slope y
    putFloat(b, 88, 607.60297f);     // interception y
    putFloat(b, 92, -47.682659f);    // slope x
    putFloat(b, 96, 808.82568f);     // interception x
    putFloat(b, 266, -0.80000001f);  // offset x
    putFloat(b, 270, 0.14f);         // offset y
    return b;
  }();
  return block;
}

}  // namespace

uint32_t StartRowOffset(const Model& model) {
  return isR5B(model) ? kFactoryRowOffset : 0;
}

bool FactoryWord(const Model& model, uint32_t address, uint32_t* value) {
  if (!isQuorl(model) || address >= kCalibrationBytes) return false;
  *value = calibrationBlock()[address];
  return true;
}

}  // namespace sim
