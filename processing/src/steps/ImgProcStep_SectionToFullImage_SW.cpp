/*
 * Places a partial image into a full-size frame at the position the line analyzer reads from it,
 * and fills the rest with 255. The analyzer's info columns at the right of the source aren't
 * copied.
 */
#include "processing/ImgProcStep_SectionToFullImage_SW.h"

#include <algorithm>
#include <cstring>

namespace ORVA {

ImgProcStep_SectionToFullImage_SW::ImgProcStep_SectionToFullImage_SW(ILineAnalyzerInfo* analyzer,
                                                                     const SIZE& fullSize)
    : FrameShapingStep(IMGPROCSTEP_SECTION_TO_FULL_IMAGE, true, false, false, false),
      analyzer_(analyzer),
      fullSize_(fullSize) {}

ImgProcStep_SectionToFullImage_SW::~ImgProcStep_SectionToFullImage_SW() = default;

StatusCode ImgProcStep_SectionToFullImage_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                           ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!analyzer_) return ERR_IMG_PROCESSING;
  int32_t x = 0, y = 0;
  if (analyzer_->GetSectionPosition(*src, &x, &y) < 0) return ERR_IMG_PROCESSING;
  // A negative place would write before the image; the analyzer cannot have read it.
  if (x < 0 || y < 0) return ERR_IMG_PROCESSING;
  // A position past the image falls back to 0. One equal to the width is kept and leaves nothing
  // to copy.
  if (x > dst->GetWidth()) x = 0;
  if (y > dst->GetHeight()) y = 0;
  // Clipped at the right border: in a dst 1000 wide, x = 800 leaves 200 columns, even if the
  // source offers 392.
  const int32_t width = std::min(dst->GetWidth() - x, src->GetWidth() - analyzer_->GetInfoWidth());
  const int32_t rows = std::min(dst->GetHeight() - y, src->GetHeight());
  if (width < 0 || rows < 0) return ERR_IMG_PROCESSING;
  // Filled after the checks and before the copy, so a frame with a bad position leaves dst
  // untouched.
  if (dst->Fill(255) < 0) return ERR_IMG_PROCESSING;
  for (int32_t i = 0; i < rows; ++i)
    std::memcpy(dst->GetLine(y + i) + x, src->GetLine(i), static_cast<size_t>(width));
  return STATUS_OK;
}

StatusCode ImgProcStep_SectionToFullImage_SW::GetResultImageSize_Impl(const SIZE*, SIZE* out) {
  *out = fullSize_;
  return STATUS_OK;
}

}  // namespace ORVA
