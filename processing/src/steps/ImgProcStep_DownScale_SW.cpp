/*
 * Shrinks an image by whole factors in x and y by extracting one frame from a scan table that is
 * built once in the constructor. The resolution is divided by the same factors, so physical
 * dimensions still match.
 */
#include "processing/ImgProcStep_DownScale_SW.h"

#include <vector>

namespace ORVA {

namespace {

ScanTable* PhaseGrid(int32_t factorX, int32_t factorY, POINT phase) {
  const int32_t steps[2] = {factorX, factorY};
  const int32_t shift[2] = {0, 0};
  // One entry for each cell of the factorX by factorY grid, with the same phase in each. A factor
  // of 0 counts as 1 here so that the list isn't empty; Execute_Impl rejects it later.
  const size_t count =
      static_cast<size_t>(factorX > 0 ? factorX : 1) * static_cast<size_t>(factorY > 0 ? factorY : 1);
  std::vector<uint64_t> positions(count, MicroScanGrid::PackPosition(phase.x, phase.y));
  return new ScanTable(positions, steps, shift);
}

}  // namespace

ImgProcStep_DownScale_SW::ImgProcStep_DownScale_SW(uint16_t factorX, uint16_t factorY, POINT phase,
                                                   bool postProcessing)
    : FrameShapingStep(IMGPROCSTEP_DOWN_SCALE, true, false, postProcessing, false),
      factorX_(factorX),
      factorY_(factorY),
      scanTable_(PhaseGrid(factorX, factorY, phase)) {}

ImgProcStep_DownScale_SW::ImgProcStep_DownScale_SW(uint16_t factor, bool postProcessing)
    : ImgProcStep_DownScale_SW(factor, factor, POINT{0, 0}, postProcessing) {}

ImgProcStep_DownScale_SW::~ImgProcStep_DownScale_SW() {
  // Gives back the reference that came with creating the table.
  scanTable_->Release();
}

StatusCode ImgProcStep_DownScale_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                  ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (factorX_ <= 0 || factorY_ <= 0) return ERR_INVALID_PARAM_VALUE;
  const int16_t rc = scanTable_->ExtractFrame(*src, *dst, 0);
  if (rc < 0) return rc;
  dst->SetResolution(src->GetXResolution() / static_cast<uint32_t>(factorX_),
                     src->GetYResolution() / static_cast<uint32_t>(factorY_));
  return rc;
}

// A factor of 0 has no result size (and would divide by zero).
StatusCode ImgProcStep_DownScale_SW::GetResultImageSize_Impl(const SIZE* in, SIZE* out) {
  // The division below drops an incomplete cell: 1001 columns at factor 2 give 500.
  if (factorX_ <= 0 || factorY_ <= 0) return ERR_INVALID_PARAM_VALUE;
  *out = SIZE{in->cx / factorX_, in->cy / factorY_};
  return STATUS_OK;
}

}  // namespace ORVA
