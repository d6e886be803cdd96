/*
 * Fetches frames until one copy proves whole, and gives up after a run of overwritten ones.
 */
#include "exposure/WholeRingFrame.h"

#include "channel/RingFrameKeeper.h"
#include "foundation/TraceChannel.h"

namespace ORVA {

StatusCode WholeRingFrame::operator()(Img8Bit** frame) {
  for (int32_t lost = 0;;) {
    Img8Bit* ring = nullptr;
    uint64_t sequence = 0;
    const StatusCode code = next_(&ring, &sequence);
    if (code != STATUS_OK || !ring || sequence == 0) {
      *frame = ring;
      return code;
    }
    // The copy comes before the question to intact_; asked the other way round, an overwrite
    // during the copy would go unnoticed.
    if (copy_.CopyFrom(*ring, true, ring->IsBottomUp()) != 0) return ERR_IMG_PROCESSING;
    if (intact_(sequence)) {
      *frame = &copy_;
      return STATUS_OK;
    }
    // The count starts anew with each call. A limit of 3, for example, allows two dropped frames
    // and fails on the third.
    if (++lost >= RingFrameKeeper::kMaxLostInARow) {
      if (logger_) logger_->Error("%s: frames overwritten in the ring", what_);
      return ERR_CAPTURE;
    }
    if (logger_) logger_->Print(TRACE_INTERNAL, "%s: frame overwritten, dropped", what_);
  }
}

}  // namespace ORVA
