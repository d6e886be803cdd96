/*
 * Cuts the rightmost columns_ columns off the frame by copying just the left part of each row. On
 * request the image number read from the line analyzer is stored in the meta properties.
 */
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"

#include <algorithm>
#include <cstring>

namespace ORVA {

ImgProcStep_RemoveLineAnalyzer_SW::ImgProcStep_RemoveLineAnalyzer_SW(int32_t columns,
                                                                     ILineAnalyzerInfo* analyzer,
                                                                     bool storeImageNumber)
    : ImgProcStep(IMGPROCSTEP_REMOVE_LINEANALYZER, true, false, false, false),
      columns_(columns),
      analyzer_(analyzer),
      storeImageNumber_(storeImageNumber) {}

ImgProcStep_RemoveLineAnalyzer_SW::~ImgProcStep_RemoveLineAnalyzer_SW() = default;

StatusCode ImgProcStep_RemoveLineAnalyzer_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                           ImgProcMetaInfo* meta) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  // dst is columns_ narrower than the source, so the smaller width ends the copy before the cut
  // columns.
  const int32_t n = std::min(src->GetWidth(), dst->GetWidth());
  const int32_t rows = std::min(src->GetHeight(), dst->GetHeight());
  for (int32_t i = 0; i < rows; ++i) std::memcpy(dst->GetLine(i), src->GetLine(i), static_cast<size_t>(n));
  if (storeImageNumber_ && meta) {
    int32_t number = -1;
    // Reads src, because dst lacks the cut columns. A failure is ignored and doesn't fail the
    // frame; without an analyzer the number stays -1.
    if (analyzer_) (void)analyzer_->CheckLineCopies(*src, &number);
    ImgProps_SetInt(meta->properties, "HardwareImageNumber", number);
  }
  return STATUS_OK;
}

StatusCode ImgProcStep_RemoveLineAnalyzer_SW::GetResultImageSize_Impl(const SIZE* in, SIZE* out) {
  *out = SIZE{in->cx - columns_, in->cy};
  return STATUS_OK;
}

}  // namespace ORVA
