/*
 * Paints a band along one side of the image with a constant grey value and leaves the rest as in
 * the source. BandIn turns the fill type and delta into a rectangle, which Execute_Impl fills
 * after copying the source to dst. The settings are fixed at construction and can be read back as
 * text.
 */
#include "processing/ImgProcStep_FillArea_SW.h"

#include <algorithm>

namespace ORVA {

ImgProcStep_FillArea_SW::ImgProcStep_FillArea_SW(int32_t fillType, int32_t delta, uint8_t fillValue)
    : ImgProcStep(IMGPROCSTEP_FILL_AREA, true, true, false, false),
      fillType_(fillType),
      delta_(delta),
      fillValue_(fillValue) {}

ImgProcStep_FillArea_SW::~ImgProcStep_FillArea_SW() = default;

// Starts from the whole image and moves one edge. For height 480 and delta 10, FILL_BOTTOM_ROWS
// gives top = 470; a delta beyond the height is held at the border and covers the whole image.
RECT ImgProcStep_FillArea_SW::BandIn(int32_t width, int32_t height) const {
  RECT r{0, 0, width, height};
  switch (fillType_) {
    case FILL_BOTTOM_ROWS:
      r.top = std::max(height - delta_, 0);
      break;
    case FILL_TOP_ROWS:
      r.bottom = std::min(delta_, height);
      break;
    case FILL_LEFT_COLUMNS:
      r.right = std::min(delta_, width);
      break;
    case FILL_RIGHT_COLUMNS:
      r.left = std::max(width - delta_, 0);
      break;
    // An unknown type keeps the full rectangle, so the whole image is painted.
    default:
      break;
  }
  return r;
}

StatusCode ImgProcStep_FillArea_SW::GetParameter_Impl(ImgProcStepParam id, std::string& value) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  switch (id) {
    case FILLAREA_CONFIG_FILLTYPE:
      switch (fillType_) {
        case FILL_BOTTOM_ROWS:
          value = "FILL_BOTTOM_ROWS";
          break;
        case FILL_TOP_ROWS:
          value = "FILL_TOP_ROWS";
          break;
        case FILL_LEFT_COLUMNS:
          value = "FILL_LEFT_COLUMNS";
          break;
        case FILL_RIGHT_COLUMNS:
          value = "FILL_RIGHT_COLUMNS";
          break;
        default:
          value = "FILL_TYPE_UNKOWN";
          break;
      }
      return STATUS_OK;
    case FILLAREA_CONFIG_DELTA:
      value = std::to_string(delta_);
      return STATUS_OK;
    case FILLAREA_CONFIG_FILLVALUE:
      value = std::to_string(static_cast<unsigned>(fillValue_));
      return STATUS_OK;
    default:
      return ERR_INVALID_PARAM_VALUE;
  }
}

StatusCode ImgProcStep_FillArea_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                 ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  // The copy has to come first, or it would overwrite the band.
  const StatusCode rc = CopyUnlessSame(src, dst);
  if (rc != STATUS_OK) return rc;
  // An empty band (delta 0 or below) paints nothing.
  (void)dst->FillRect(BandIn(dst->GetWidth(), dst->GetHeight()), fillValue_);
  return STATUS_OK;
}

}  // namespace ORVA
