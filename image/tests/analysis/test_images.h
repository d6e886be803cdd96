#pragma once
// Small helpers to build and read images in tests.
#include <cstdint>
#include <string>
#include <vector>

#include "image/Img16Bit.h"
#include "image/Img8Bit.h"

namespace test_images {

inline Img8Bit Make8(int w, int h, bool bottomUp = false, uint8_t value = 0) {
  Img8Bit img;
  img.Alloc(w, h, bottomUp);
  img.Fill(value);
  return img;
}

// Images of this type cannot be copied, so it is made in place.
inline void Make16(Img16Bit& img, int w, int h, bool bottomUp = false) {
  img.Free();
  img.iwidth = w;
  img.iheight = h;
  img.Alloc(bottomUp);
}

// Rows of text, '#' = 255, '.' = 0.
inline Img8Bit FromText(const std::vector<std::string>& rows, bool bottomUp = false) {
  Img8Bit img = Make8(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), bottomUp);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      img.GetLine(static_cast<int>(y))[x] = rows[y][x] == '#' ? 255 : 0;
  return img;
}

}  // namespace test_images
