/*
 * Picks a register value by bits 16 to 21 of the camera features: 0x00290000 is mode 41 and gives
 * 0xD1.
 */
#include "sim/image_registers.h"

namespace sim {

uint8_t RequiredRegister0(uint32_t camFeatures) {
  const uint32_t mode = (camFeatures >> 16) & 0x3F;
  if (mode == 1) return 0xFF;
  if (mode == 8 || mode == 9 || mode == 10 || mode == 41) return 0xD1;
  return 0;
}

}  // namespace sim
