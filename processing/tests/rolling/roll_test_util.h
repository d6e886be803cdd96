#pragma once
// Small frames for the roll tests: a light platen with dark blocks, and replayed scene rolls.
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/Img8Bit.h"
#include "sim/roll_sequence.h"

namespace rolltest {

constexpr uint8_t kLight = 240;
constexpr uint8_t kDark = 60;

inline Img8Bit Frame(int32_t w, int32_t h, uint8_t fill = kLight, uint32_t dpi = 500) {
  Img8Bit img;
  img.Alloc(SIZE{w, h}, false);
  img.Fill(fill);
  img.SetResolution(dpi, dpi);
  return img;
}

// Columns l..r and rows t..b (inclusive) set to value.
inline void Block(Img8Bit& img, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t value = kDark) {
  for (int32_t y = t; y <= b; ++y) std::memset(img.GetLine(y) + l, value, size_t(r - l + 1));
}

inline Img8Bit FromSequence(const sim::scene::SequenceFrame& f, uint32_t dpi = 500) {
  Img8Bit img = Frame(int32_t(f.width), int32_t(f.height), kLight, dpi);
  for (uint32_t y = 0; y < f.height; ++y)
    std::memcpy(img.GetLine(int32_t(y)), &f.pixels[size_t(y) * f.width], f.width);
  return img;
}

inline std::vector<Img8Bit> Replay(uint32_t ppi, sim::scene::Surface surface,
                                   const sim::scene::RollPlan& plan, uint32_t w, uint32_t h) {
  std::vector<Img8Bit> out;
  for (const auto& f : sim::scene::ExportRollSequence(ppi, surface, plan, w, h))
    out.push_back(FromSequence(f, ppi));
  return out;
}

}  // namespace rolltest
