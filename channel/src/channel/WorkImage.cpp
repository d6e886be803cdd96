/*
 * Gets an image ready as a bottom-up buffer of the wanted size: a fitting image keeps its pixels,
 * row order changed where needed, any other is reallocated.
 */
#include "channel/WorkImage.h"

namespace ORVA {

StatusCode PrepareWorkImage(Img8Bit& image, const SIZE& size) {
  if (image.IsAllocated() && image.GetWidth() == size.cx && image.GetHeight() == size.cy) {
    if (image.IsBottomUp()) return STATUS_OK;
    Img8Bit bottomUp;
    if (bottomUp.CopyFrom(image, true, true) < 0) return ERR_MEM_ALLOC;
    image = bottomUp;
    return image.IsAllocated() && image.IsBottomUp() ? STATUS_OK : ERR_MEM_ALLOC;
  }
  image.Free();
  return image.Alloc(size, true) < 0 ? ERR_MEM_ALLOC : STATUS_OK;
}

}  // namespace ORVA
