#pragma once
// Frames of the running stream for a measurement, each copied out of the acquisition ring and
// taken only when it was still whole after the copy: the stream refills a ring buffer once it has
// come round the ring, and a frame read meanwhile would be partly the next one. An overwritten
// frame is dropped for the next; a run of them fails as a capture does.
#include <cstdint>
#include <functional>
#include <utility>

#include "image/Img8Bit.h"
#include "scanner/StatusCode.h"

class TraceChannel;

namespace ORVA {

class WholeRingFrame {
 public:
  // next hands out a frame and its ring number (0: not a ring frame, whole as it is); intact
  // tells whether the frame of a number is still whole.
  using Next = std::function<StatusCode(Img8Bit** frame, uint64_t* sequence)>;
  using Intact = std::function<bool(uint64_t sequence)>;

  WholeRingFrame(Next next, Intact intact, TraceChannel* logger, const char* what)
      : next_(std::move(next)), intact_(std::move(intact)), logger_(logger), what_(what) {}

  // frame: the copy (valid until the next call), or a frame that is not a ring frame.
  StatusCode operator()(Img8Bit** frame);

 private:
  Next next_;
  Intact intact_;
  TraceChannel* logger_;
  const char* what_;
  Img8Bit copy_;
};

}  // namespace ORVA
