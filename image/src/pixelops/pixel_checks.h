#pragma once
// Checks shared by the pixel operations: an operation on images that are not allocated, or
// smaller than the extent it walks, returns -1 instead of touching memory it does not have.
#include "image/Img.h"

namespace image_detail {

inline bool Covers(const Img& img, int32_t width, int32_t height) {
  return img.IsAllocated() && img.GetWidth() >= width && img.GetHeight() >= height;
}

// r lies inside a width x height image (right and bottom exclusive) and is not inverted.
inline bool RectInside(const RECT& r, int32_t width, int32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= width &&
         r.bottom <= height;
}

}  // namespace image_detail
