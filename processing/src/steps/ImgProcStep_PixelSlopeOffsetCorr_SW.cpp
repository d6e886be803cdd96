/*
 * Repairs single pixels listed in a parameter set, using either a slope and offset or the median
 * of the surroundings. Parameters arrive through an archive and are checked by ReadChecked before
 * they replace the current list. Execute_Impl copies the source, computes a median image and lets
 * the list correct its pixels in dst. Init empties the list, so parameters have to be set after
 * it.
 */
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"

#include "image/RankFilter.h"

namespace ORVA {

ImgProcStep_PixelSlopeOffsetCorr_SW::ImgProcStep_PixelSlopeOffsetCorr_SW(uint8_t radius)
    : ImgProcStep(IMGPROCSTEP_PIXELSLOPEOFFSETCORR, true, false, false, false), radius_(radius) {}

ImgProcStep_PixelSlopeOffsetCorr_SW::~ImgProcStep_PixelSlopeOffsetCorr_SW() = default;

StatusCode ImgProcStep_PixelSlopeOffsetCorr_SW::Init_Impl() {
  params_.Entries().clear();
  return STATUS_OK;
}

// A zero slope with an offset would divide by zero; slope and offset both 0 select the median.
StatusCode ImgProcStep_PixelSlopeOffsetCorr_SW::ReadChecked(IReadableArchive& archive,
                                                            PixelSlopeOffsetCorr_Params& read,
                                                            ParameterVerificationDetails* details) {
  if (read.Read(archive) < 0) return ERR_IMG_PROCESSING;
  StatusCode rc = STATUS_OK;
  for (const PixelSlopeOffsetCorrEntry& e : read.Entries()) {
    // The loop goes on after a bad entry, so that details lists each invalid pixel and not just
    // the first.
    if (e.SLOPE == 0.0 && !e.UsesMedian()) {
      rc = ERR_IMG_PROCESSING;
      if (details) details->AddInvalidPixel(e.XPOS, e.YPOS);
    }
  }
  return rc;
}

StatusCode ImgProcStep_PixelSlopeOffsetCorr_SW::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  PixelSlopeOffsetCorr_Params read;
  const StatusCode rc = ReadChecked(params, read, nullptr);
  if (rc < 0) return rc;
  // Reached when the whole list has passed, so a rejected archive leaves the current parameters as
  // they were. A dry run stops short of the change.
  if (!dryRun) params_.Entries() = read.Entries();
  return STATUS_OK;
}

StatusCode ImgProcStep_PixelSlopeOffsetCorr_SW::GetParameters_Impl(IWritableArchive& params) {
  return params_.Write(params) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

StatusCode ImgProcStep_PixelSlopeOffsetCorr_SW::VerifyParameters_Impl(IReadableArchive& params,
                                                                      IWritableArchive& details) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  PixelSlopeOffsetCorr_Params read;
  ParameterVerificationDetails result;
  const StatusCode rc = ReadChecked(params, read, &result);
  // The result is written on failure too, since that is when the caller needs the pixel list.
  result.SetErrorCode(rc);
  result.Write(details);
  return rc;
}

StatusCode ImgProcStep_PixelSlopeOffsetCorr_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                             ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  StatusCode rc = CopyUnlessSame(src, dst);
  if (rc != STATUS_OK) return rc;
  // With nothing to correct the copy is the result, and the cost of the median filter is saved.
  if (params_.Entries().empty()) return STATUS_OK;
  Img8Bit median;
  if (median.Alloc(SIZE{src->GetWidth(), src->GetHeight()}, src->IsBottomUp()) != 0) return ERR_MEM_ALLOC;
  const int32_t window = 2 * radius_ + 1;
  // The last argument is the middle rank: radius 1 gives a window of 3 and 9 / 2 = 4, the centre
  // of ranks 0 to 8.
  RankFilter filter(SIZE{radius_, radius_}, window * window / 2);
  if (filter.Filter(*src, median) < 0) return ERR_IMG_PROCESSING;
  return params_.Apply(*src, median, *dst) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

}  // namespace ORVA
