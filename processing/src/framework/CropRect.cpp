/*
 * Cuts a rectangle out of an image, provided it is not empty, lies inside the source and fits
 * dst's present size; right and bottom are exclusive.
 */
#include "processing/CropRect.h"

namespace ORVA {

bool RectInsideImage(const RECT& r, int32_t width, int32_t height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
         r.bottom <= height;
}

StatusCode CropChecked(const Img8Bit& src, Img8Bit& dst, const RECT& r) {
  if (!RectInsideImage(r, src.GetWidth(), src.GetHeight())) return ERR_IMG_PROCESSING;
  if (r.right - r.left > dst.GetWidth() || r.bottom - r.top > dst.GetHeight()) return ERR_IMG_PROCESSING;
  return dst.CropFrom(src, r) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

}  // namespace ORVA
