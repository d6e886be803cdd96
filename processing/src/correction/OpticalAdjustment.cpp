/*
 * Places four stripes, stacked in the source image, at configurable rows of a result image and
 * keeps those rows in step with the scanner. Init_Impl sets the scanner's mode and reads the
 * positions into positions_, which Execute_Impl turns into gaps for the composition. New positions
 * arrive as text through SetParameter_Impl, are checked as a whole, sent to the scanner and only
 * then stored. Positions in memory count from the result's top, while the scanner may count from
 * the other end.
 */
#include "processing/correction/ImgProcStep_OpticalAdjustment_FW.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "CorrectionSupport.h"
#include "device_io/Device.h"

namespace ORVA {

// The second flag declares that the step cannot work in place, so the base class refuses src ==
// dst while it is enabled.
ImgProcStep_OpticalAdjustment_FW::ImgProcStep_OpticalAdjustment_FW(device_io::Device* comm,
                                                                   const SIZE& resultSize, int32_t stripeMode,
                                                                   int32_t stripeCount, int32_t stripeHeight,
                                                                   bool invertPositions, uint8_t fillValue)
    : ImgProcStep(IMGPROCSTEP_OPTICAL_ADJUSTMENT, true, false, false, true),
      comm_(comm),
      resultSize_(resultSize),
      stripeMode_(stripeMode),
      stripeCount_(stripeCount),
      stripeHeight_(stripeHeight),
      invertPositions_(invertPositions),
      fillValue_(fillValue) {}

ImgProcStep_OpticalAdjustment_FW::~ImgProcStep_OpticalAdjustment_FW() = default;

// Converts between counting from the top and from the bottom. With a height of 1000 and stripes of
// 100, row 200 becomes 700 and 700 becomes 200 again, so the same function serves reading and
// writing.
int32_t ImgProcStep_OpticalAdjustment_FW::_Invert(int32_t v) const {
  return invertPositions_ ? resultSize_.cy - v - stripeHeight_ : v;
}

// Modes 1 and 2 are sent as "jm 0" and "jm 1"; other values are refused before anything is sent.
StatusCode ImgProcStep_OpticalAdjustment_FW::SetMode(int32_t mode) {
  if (mode != 1 && mode != 2) return ERR_INVALID_PARAM_VALUE;
  const StatusCode r = correction::Send(comm_, correction::Format("jm %x", mode == 1 ? 0u : 1u));
  if (r >= 0) appliedMode_ = stripeMode_;
  return r;
}

// Collects into a local list, so out changes only if every stripe could be read. The values are
// not checked here; Execute_Impl does that before it uses them.
StatusCode ImgProcStep_OpticalAdjustment_FW::ReadStripePositions(std::vector<int32_t>& out) {
  std::vector<int32_t> values;
  StatusCode r = STATUS_OK;
  for (int32_t i = 0; i < stripeCount_; ++i) {
    int32_t v = 0;
    r = correction::Send(comm_, correction::Format("js %x", static_cast<uint32_t>(i)),
                         device_io::ANSWER_HEX32, &v);
    if (r < 0) return r;
    values.push_back(_Invert(v));
  }
  out = values;
  return r;
}

// Accepts positions that run strictly up or down without overlap, the first pair setting the
// direction. With stripes of 100 in a height of 1000, {0, 100, 300, 900} and {900, 300, 200, 0}
// pass, while {0, 300, 200, 900} fails because 200 is below 300 + 100. With fewer than two
// positions ascending stays false.
bool ImgProcStep_OpticalAdjustment_FW::_CheckPositions(const std::vector<int32_t>& positions,
                                                       bool& ascending) const {
  if (positions.size() != static_cast<size_t>(stripeCount_ < 0 ? 0 : stripeCount_)) return false;
  ascending = false;
  if (positions.empty()) return true;
  const uint32_t h = static_cast<uint32_t>(stripeHeight_);
  const uint32_t top = static_cast<uint32_t>(resultSize_.cy - stripeHeight_);
  // As unsigned numbers negative positions become huge, so this one comparison refuses them as
  // well.
  for (int32_t p : positions)
    if (static_cast<uint32_t>(p) > top) return false;
  if (positions.size() == 1) return true;
  const bool up = static_cast<uint32_t>(positions[1]) > static_cast<uint32_t>(positions[0]);
  for (size_t i = 1; i < positions.size(); ++i) {
    const uint32_t prev = static_cast<uint32_t>(positions[i - 1]), cur = static_cast<uint32_t>(positions[i]);
    // Testing prev < h first keeps the unsigned prev - h from wrapping to a huge limit that any
    // row would meet.
    if (up ? cur < prev + h : (prev < h || cur > prev - h)) return false;
  }
  ascending = up;
  return true;
}

// The whole list is checked before the first command goes out. A failing command ends the loop,
// and positions_ then keeps the former list although earlier stripes have already been sent.
StatusCode ImgProcStep_OpticalAdjustment_FW::WriteStripePositions(const std::vector<int32_t>& positions) {
  bool ascending = false;
  if (!_CheckPositions(positions, ascending)) return ERR_INVALID_PARAM_VALUE;
  for (int32_t i = 0; i < stripeCount_; ++i) {
    const StatusCode r =
        correction::Send(comm_, correction::Format("js %x %x", static_cast<uint32_t>(i),
                                                   static_cast<uint32_t>(_Invert(positions[i]))));
    if (r < 0) return r;
  }
  positions_ = positions;
  return STATUS_OK;
}

// The result takes its width from the input; only the height given to the constructor stays in
// force.
StatusCode ImgProcStep_OpticalAdjustment_FW::Init_Impl() {
  resultSize_.cx = GetInputSize().cx;
  StatusCode r = SetMode(stripeMode_);
  if (r < 0) return r;
  r = ReadStripePositions(positions_);
  return r < 0 ? r : STATUS_OK;
}

// Positions are written as decimals separated by blanks, the form that SetParameter_Impl parses.
StatusCode ImgProcStep_OpticalAdjustment_FW::GetParameter_Impl(ImgProcStepParam id, std::string& value) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  switch (id) {
    case OPTICAL_ADJUSTMENT_STRIPE_COUNT:
      value = std::to_string(stripeCount_);
      return STATUS_OK;
    case OPTICAL_ADJUSTMENT_STRIPE_HEIGHT:
      value = std::to_string(stripeHeight_);
      return STATUS_OK;
    case OPTICAL_ADJUSTMENT_STRIPE_POSITIONS:
      value.clear();
      for (size_t i = 0; i < positions_.size(); ++i) {
        if (i) value += ' ';
        value += std::to_string(static_cast<uint32_t>(positions_[i]));
      }
      return STATUS_OK;
    default:
      return ERR_INVALID_PARAM_VALUE;
  }
}

// Reads at most stripeCount_ numbers and ignores text behind them. Too few numbers are caught by
// the size check in WriteStripePositions: "0 100 200" for four stripes is refused without sending
// anything.
StatusCode ImgProcStep_OpticalAdjustment_FW::SetParameter_Impl(ImgProcStepParam id,
                                                               const std::string& value) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  if (id != OPTICAL_ADJUSTMENT_STRIPE_POSITIONS) return ERR_INVALID_PARAM_VALUE;
  std::vector<int32_t> positions;
  const char* p = value.c_str();
  while (static_cast<int32_t>(positions.size()) < stripeCount_) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a value left from earlier would look
    // like an error here.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    // A number beyond 32 bits does not parse: cut to 32 bits it would name another row.
    if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) break;
    positions.push_back(static_cast<int32_t>(v));
    p = end;
  }
  return WriteStripePositions(positions);
}

StatusCode ImgProcStep_OpticalAdjustment_FW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                          ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  bool ascending = false;
  // The positions are checked again because those read by Init_Impl come unchecked from the
  // scanner.
  if (stripeCount_ != 4 || !_CheckPositions(positions_, ascending)) return ERR_IMG_PROCESSING;
  // The composition needs exactly four stripes of the stripe height, as wide as the result.
  if (src->GetHeight() != 4 * stripeHeight_ || src->GetWidth() != dst->GetWidth()) return ERR_IMG_PROCESSING;
  // Quarter k goes to row P_k in either direction: gaps[k] is the distance from the end of the
  // stripe before.
  const int32_t h = stripeHeight_;
  const int32_t* p = positions_.data();
  // With h = 100, rows 50, 200, 350, 500 and a result height of 700 the gaps are 50, 50, 50, 50
  // and 100. In descending order, 500, 350, 200, 50, they are 500, -250, -250, -250 and 550: a
  // negative gap steps back up. Gaps and the four stripes together add up to the result height.
  const int32_t gaps[5] = {p[0], p[1] - h - p[0], p[2] - h - p[1], p[3] - h - p[2],
                           dst->GetHeight() - h - p[3]};
  return dst->ComposeStripes(*src, gaps, fillValue_) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

// The size does not depend on the input size passed in, and the result size below is the same one.
StatusCode ImgProcStep_OpticalAdjustment_FW::GetEndUserImageSize_Impl(const SIZE*, SIZE* out) {
  *out = resultSize_;
  return STATUS_OK;
}

StatusCode ImgProcStep_OpticalAdjustment_FW::GetResultImageSize_Impl(const SIZE*, SIZE* out) {
  *out = resultSize_;
  return STATUS_OK;
}

}  // namespace ORVA
