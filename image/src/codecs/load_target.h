#pragma once
// The image a loader reads into: memory of the file's size is reused; lent memory of another size
// is refused; otherwise the image is freed and allocated anew in the asked row order.
#include <cstdint>

#include "image/Img.h"

namespace image_detail {

enum class TargetResult { Ready, Lent, AllocFailed };

inline TargetResult PrepareTarget(Img& image, int32_t width, int32_t height, bool lastRowFirst) {
  if (image.IsAllocated() && image.GetWidth() == width && image.GetHeight() == height)
    return TargetResult::Ready;
  if (image.HasExternalMemory()) return TargetResult::Lent;
  image.Free();
  image.iwidth = width;
  image.iheight = height;
  if (image.Alloc(lastRowFirst) != 0) {
    image.iwidth = image.iheight = 0;
    return TargetResult::AllocFailed;
  }
  return TargetResult::Ready;
}

}  // namespace image_detail
