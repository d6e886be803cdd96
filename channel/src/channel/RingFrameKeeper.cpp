/*
 * Protects processing from frames that the capture overwrites: Take hands out the frame itself or,
 * once a frame was lost in place, a private copy, and Check, called after processing, tells
 * whether a frame used in place survived.
 */
#include "channel/RingFrameKeeper.h"

#include "channel/AcquisitionWorker.h"
#include "foundation/TraceChannel.h"

namespace ORVA {

RingFrameKeeper::State RingFrameKeeper::Take(Img8Bit** frame, uint64_t sequence) {
  inPlace_ = sequence;
  if (sequence == 0 || !copying_) return State::Intact;
  // Without memory for the copy the frame is processed in place and checked afterwards.
  if (copy_.CopyFrom(**frame, true, (*frame)->IsBottomUp()) != 0) return State::Intact;
  inPlace_ = 0;
  // Tested after copying, since an overwrite during the copy would mix two frames.
  if (!worker_.IsFrameIntact(sequence)) return lost("before it was copied");
  *frame = &copy_;
  return State::Intact;
}

RingFrameKeeper::State RingFrameKeeper::Check() {
  if (inPlace_ != 0 && !worker_.IsFrameIntact(inPlace_)) {
    copying_ = true;
    return lost("while processed");
  }
  lostInARow_ = 0;
  return State::Intact;
}

RingFrameKeeper::State RingFrameKeeper::lost(const char* when) {
  inPlace_ = 0;
  // A successful Check resets this count.
  if (++lostInARow_ < kMaxLostInARow) {
    if (logger_) logger_->Print(TRACE_INTERNAL, "_CaptureWorker: frame overwritten %s, dropped", when);
    return State::Lost;
  }
  if (logger_) logger_->Error("_CaptureWorker: %d frames in a row overwritten, capture ended", lostInARow_);
  return State::LostTooOften;
}

}  // namespace ORVA
