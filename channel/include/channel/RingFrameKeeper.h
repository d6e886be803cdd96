#pragma once
// Keeps the frames a capture takes from the acquisition ring intact while they are processed. A
// ring frame wraps a transport buffer, which the transport fills again once it has come round
// the ring: a frame overwritten while it was processed is dropped, and from then on each frame
// of the capture is copied out of the ring before it is processed. A step that keeps what it read
// of a frame (the roll merges it) cannot drop it afterwards: its frames are copied from the first
// one. A run of frames lost even so ends the capture rather than dropping every frame for ever.
#include <cstdint>

#include "image/Img8Bit.h"

class TraceChannel;

namespace ORVA {

class AcquisitionWorker;

class RingFrameKeeper {
 public:
  enum class State { Intact, Lost, LostTooOften };
  static constexpr int32_t kMaxLostInARow = 32;

  // copyAlways: every frame is copied before it is processed, from the first one on.
  RingFrameKeeper(AcquisitionWorker& worker, TraceChannel* logger, bool copyAlways)
      : worker_(worker), logger_(logger), copying_(copyAlways) {}

  // Before processing a frame handed out with this sequence number (0: not a ring frame): frame
  // becomes the copy when frames are being copied. Lost when the frame was overwritten already.
  State Take(Img8Bit** frame, uint64_t sequence);
  // After processing: Lost when the ring frame processed in place was overwritten meanwhile.
  State Check();

 private:
  State lost(const char* when);

  AcquisitionWorker& worker_;
  TraceChannel* logger_;
  bool copying_;
  uint64_t inPlace_ = 0;  // sequence number of the ring frame being processed in place
  int32_t lostInARow_ = 0;
  Img8Bit copy_;
};

}  // namespace ORVA
