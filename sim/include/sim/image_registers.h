#pragma once
// The sensor registers the image stream depends on: register 0 must suit the sensor mode (bits
// 16-21 of the geometry's features), else frames come out shifted; register 0x11 holds 0x83 once
// the frame rate was switched down.
#include <cstdint>

namespace sim {

constexpr uint8_t kFrameRateRegister = 0x11;
constexpr uint8_t kReducedRateMark = 0x83;

// The value register 0 needs for the geometry's sensor mode (0 for modes without a rule).
uint8_t RequiredRegister0(uint32_t camFeatures);

}  // namespace sim
