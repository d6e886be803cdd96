#pragma once
// The frame check of an endless capture, as the capture tools run it: after each frame end the
// frames that came are judged while their buffers are still theirs.
#include <cstdint>
#include <functional>
#include <string>

#include "capture_check/ring_view.h"

namespace capture_check {

// The ring an endless capture fills, as far as a judgement needs it.
struct EndlessRing {
  int buffers = 0;      // in the ring
  int atDriver = 0;     // the most buffers the transport has at the driver at once
  int frameTimeMs = 0;  // the sensor's time per frame
};

// What a check says of one frame: empty when it is good, else why not. previous: the frame
// before it in the ring, null when it has none.
using FrameCheck = std::function<std::string(const uint8_t* frame, const uint8_t* previous)>;
// Milliseconds of a steady clock.
using MsClock = std::function<int64_t()>;
int64_t SteadyMs();

class EndlessJudge {
 public:
  EndlessJudge(RingView& ring, const EndlessRing& shape, FrameCheck check, MsClock now = SteadyMs);

  // After each frame end the caller waited for.
  void FrameEnded();

  int Came() const { return came_; }
  int Checked() const { return checked_; }
  int Failed() const { return failed_; }
  // The first failed frame and why, empty while none failed.
  const std::string& FirstFailure() const { return firstFailure_; }

 private:
  void failed(int buffer, const std::string& why);

  RingView& ring_;
  EndlessRing shape_;
  FrameCheck check_;
  MsClock now_;
  int came_ = 0;
  int checked_ = 0;
  int failed_ = 0;
  std::string firstFailure_;
};

}  // namespace capture_check
