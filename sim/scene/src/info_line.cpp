/*
 * Stamps metadata into the tail bytes of each row of an 8-bit frame that already holds its
 * picture. One writer measures the row's dark pixels before it overwrites the tail; the other sets
 * two mark bytes and leaves the rest of the row alone. Both work in place, keep no state and
 * change nothing when rows are narrower than 8 bytes.
 */
#include <cstring>

#include "sim/scene_generator.h"

namespace sim {
namespace scene {
namespace {

void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

void WriteInfoLine(uint8_t* frame, uint32_t width, uint32_t height, uint32_t infoWidth,
                   const InfoLine& info) {
  if (width < 8 || infoWidth < 8 || infoWidth > width) return;
  const uint32_t content = width - infoWidth;
  // Rows 0..3 carry the section position bytes, row 15 the BIV state.
  const uint8_t tagged[4] = {
      static_cast<uint8_t>(info.sectionX & 0xFF), static_cast<uint8_t>(info.sectionX >> 8),
      static_cast<uint8_t>(info.sectionY & 0xFF), static_cast<uint8_t>(info.sectionY >> 8)};
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = frame + size_t(y) * width;
    uint32_t occupied = 0;
    uint64_t positions = 0;
    for (uint32_t x = 0; x < content; ++x)
      if (row[x] < kObjectThreshold) {
        ++occupied;
        positions += x;
      }
    // Clears only after the measurement; tail bytes that no branch below sets stay 0.
    std::memset(row + content, 0, infoWidth);
    uint8_t* tail = row + width - 8;
    // In a narrower info line these writes would land on picture content.
    if (infoWidth >= 12) {
      Put16(tail - 4, info.sectionX);
      Put16(tail - 2, info.sectionY);
    }
    tail[0] = static_cast<uint8_t>(info.imageNumber & 0x0F);
    if (info.rowNumbers) tail[3] = static_cast<uint8_t>(y & 0xFF);
    if (info.biv && y < 16) {
      tail[1] = y < 4 ? tagged[y] : (y == 15 ? info.bivState : 0);
      tail[3] = static_cast<uint8_t>(y);
    }
    Put16(tail + 4, occupied > 0xFFFF ? 0xFFFF : occupied);
    // Dark pixels at columns 300 and 500 sum to 800 and give 3; larger results clamp at 0xFFFF
    // instead of wrapping.
    const uint64_t sum = positions / 256;
    Put16(tail + 6, sum > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(sum));
  }
}

void WriteRowMarks(uint8_t* frame, uint32_t width, uint32_t height, uint32_t imageNumber) {
  if (width < 8) return;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* tail = frame + size_t(y) * width + width - 8;
    tail[0] = static_cast<uint8_t>(imageNumber & 0x0F);
    tail[3] = static_cast<uint8_t>(y & 0xFF);
  }
}

}  // namespace scene
}  // namespace sim
