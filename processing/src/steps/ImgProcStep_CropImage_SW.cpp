/*
 * Cuts a fixed rectangle, given by offset and size at construction, out of the source image. The
 * result size is the configured one, whatever the input size.
 */
#include "processing/ImgProcStep_CropImage_SW.h"

#include <cstdint>

#include "processing/CropRect.h"

namespace ORVA {

ImgProcStep_CropImage_SW::ImgProcStep_CropImage_SW(const POINT& offset, const SIZE& size)
    : FrameShapingStep(IMGPROCSTEP_CROP_IMAGE, true, false, false, false), offset_(offset), size_(size) {}

ImgProcStep_CropImage_SW::~ImgProcStep_CropImage_SW() = default;

StatusCode ImgProcStep_CropImage_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                  ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  // Summed in 64 bits, because offset plus size can exceed the range of a RECT field; such a sum
  // is rejected instead of wrapping to a negative edge.
  const int64_t right = int64_t(offset_.x) + size_.cx, bottom = int64_t(offset_.y) + size_.cy;
  if (right > INT32_MAX || bottom > INT32_MAX) return ERR_IMG_PROCESSING;
  const RECT r{offset_.x, offset_.y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
  return CropChecked(*src, *dst, r);
}

StatusCode ImgProcStep_CropImage_SW::GetResultImageSize_Impl(const SIZE*, SIZE* out) {
  *out = size_;
  return STATUS_OK;
}

}  // namespace ORVA
