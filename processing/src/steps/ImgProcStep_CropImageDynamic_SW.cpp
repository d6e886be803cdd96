/*
 * Cuts a window of fixed size out of the frame, centred on the finger bounds in the meta
 * properties, or on the frame's middle when there are none. The Position property is then shifted
 * into the coordinates of the cut image.
 */
#include "processing/ImgProcStep_CropImageDynamic_SW.h"

#include "processing/CropRect.h"

namespace ORVA {

ImgProcStep_CropImageDynamic_SW::ImgProcStep_CropImageDynamic_SW(const SIZE& window)
    : FrameShapingStep(IMGPROCSTEP_CROP_IMAGE_DYNAMIC, true, false, false, false), window_(window) {}

ImgProcStep_CropImageDynamic_SW::~ImgProcStep_CropImageDynamic_SW() = default;

RECT ImgProcStep_CropImageDynamic_SW::WindowIn(int32_t srcWidth, const ImgProcMetaInfo* meta) const {
  const int32_t w = window_.cx;
  const int32_t half = static_cast<int32_t>(static_cast<uint32_t>(srcWidth) / 2u);
  // right = left + w, so that an odd width is cut whole.
  RECT r{half - w / 2, 0, half - w / 2 + w, window_.cy};
  int32_t boundsL = 0, boundsR = 0;
  if (meta && ImgProps_GetInt(meta->properties, boundsL, "TotalBoundsL") &&
      ImgProps_GetInt(meta->properties, boundsR, "TotalBoundsR")) {
    // The 64-bit sum can't overflow. For a source 800 wide and a window of 300, bounds 100 to 200
    // give c = 150 and a window from 0 to 300; bounds 700 to 780 give c = 740, and the right edge
    // is held at 800 with left at 500.
    const int32_t c = static_cast<int32_t>((int64_t(boundsL) + boundsR) / 2);
    if (c < half) {
      r.left = c - w / 2;
      if (r.left <= 0) r.left = 0;
      r.right = r.left + w;
    } else {
      r.right = c + w / 2;
      if (r.right >= srcWidth) r.right = srcWidth;
      r.left = r.right - w;
    }
  }
  return r;
}

StatusCode ImgProcStep_CropImageDynamic_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                         ImgProcMetaInfo* meta) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  const RECT r = WindowIn(src->GetWidth(), meta);
  // Tested before the properties are touched, so a rejected frame keeps its Position.
  if (!RectInsideImage(r, src->GetWidth(), src->GetHeight())) return ERR_IMG_PROCESSING;
  if (meta) {
    double position = 0.0;
    if (!ImgProps_GetDouble(meta->properties, position, "Position")) position = 0.0;
    position -= static_cast<double>(r.left);
    if (position <= 0.0) position = 0.0;
    if (position > static_cast<double>(window_.cx)) position = static_cast<double>(window_.cx);
    ImgProps_SetDouble(meta->properties, "Position", position);
  }
  return CropChecked(*src, *dst, r);
}

StatusCode ImgProcStep_CropImageDynamic_SW::GetResultImageSize_Impl(const SIZE*, SIZE* out) {
  *out = window_;
  return STATUS_OK;
}

}  // namespace ORVA
