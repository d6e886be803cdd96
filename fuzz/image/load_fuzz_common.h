#pragma once
// Runs one loader over fuzz bytes through an in-memory stream, into fresh images of both row
// orders, into an image that already holds memory and into one whose memory is lent by the
// caller, so every path of the loader meets them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/Img24Bit.h"
#include "image/Img8Bit.h"

template <class Load8, class Load24>
int RunLoaders(const uint8_t* data, size_t size, Load8 load8, Load24 load24) {
  if (!data || size == 0) return 0;
  for (int variant = 0; variant < 4; ++variant) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    uint8_t lent[12 * 3] = {};
    Img8Bit img;
    if (variant == 2) img.Alloc(12, 3, false);
    if (variant == 3) img.SetMemPtr(lent, true, 12, 3);
    load8(file, img, variant == 1);
    if (img.GetMemPtr()) {
      // Touch every row the image claims to have.
      volatile uint8_t sink = 0;
      for (int32_t r = 0; r < img.GetHeight(); ++r) sink = sink + img.GetLine(r)[img.GetWidth() - 1];
    }
    std::fclose(file);
  }
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  Img24Bit img24;
  load24(file, img24, true);
  std::fclose(file);
  return 0;
}
