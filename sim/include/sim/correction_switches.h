#pragma once
// The firmware's own image corrections as their switches leave them: defect-pixel correction
// ("fpc"), MTF filter ("mtf"), vertical offset ("oy0"), stripe mode and positions ("jm", "js").
// Volatile: a replug starts them afresh.
#include <array>
#include <cstdint>

namespace sim {

struct CorrectionSwitches {
  uint32_t defectCorrection = 0;              // "fpc": bit 0 on
  uint32_t mtfFilter = 0;                     // "mtf": 0xF all stages on
  uint32_t rowOffset = 0;                     // "oy0": rows the firmware shifts by
  uint32_t stripeMode = 0;                    // "jm": 0 or 1
  std::array<uint32_t, 4> stripePositions{};  // "js"
};

}  // namespace sim
