#pragma once
// Noise frames and the byte-for-byte comparison of the identity tests.
#include <gtest/gtest.h>

#include <random>

#include "image/Img8Bit.h"

namespace identity_images {

// Grey levels spread over 0 .. 255; levels = 2 gives a two-level mask of 0 and 255.
inline Img8Bit Noise(int w, int h, bool bottomUp, uint32_t seed, int levels = 256) {
  Img8Bit img;
  img.Alloc(w, h, bottomUp);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.GetLine(y)[x] = static_cast<uint8_t>(rng() % levels * (255 / (levels - 1)));
  return img;
}

inline void ExpectSame(const Img8Bit& a, const Img8Bit& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  ASSERT_EQ(a.GetHeight(), b.GetHeight());
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) ASSERT_EQ(a.GetLine(y)[x], b.GetLine(y)[x]) << x << "," << y;
}

}  // namespace identity_images
