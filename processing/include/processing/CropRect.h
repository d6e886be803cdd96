#pragma once
// The rectangle checks of the cropping steps.
#include "image/Img8Bit.h"
#include "scanner/StatusCode.h"

namespace ORVA {

// True when r is a rectangle of at least one pixel inside a width x height image.
bool RectInsideImage(const RECT& r, int32_t width, int32_t height);

// dst = the rectangle r of src, when r lies inside src and fits dst; else -660 with dst
// untouched.
StatusCode CropChecked(const Img8Bit& src, Img8Bit& dst, const RECT& r);

}  // namespace ORVA
