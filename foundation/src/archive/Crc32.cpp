/*
 * Computes a table-driven CRC-32 one byte at a time: Crc32Of() starts from all ones, feeds each
 * byte through Crc32Update() and inverts the result.
 */
#include "foundation/Crc32.h"

#include <array>

namespace {

std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

const std::array<uint32_t, 256>& Table() {
  static const std::array<uint32_t, 256> table = MakeTable();
  return table;
}

}  // namespace

// Works on the raw running value, so a caller feeding bytes itself must supply the start value and
// the final inversion.
uint32_t Crc32Update(uint8_t byte, uint32_t* value) {
  *value = (*value >> 8) ^ Table()[(*value ^ byte) & 0xFF];
  return *value;
}

uint32_t Crc32Of(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t value = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) Crc32Update(data[i], &value);
  return ~value;
}
