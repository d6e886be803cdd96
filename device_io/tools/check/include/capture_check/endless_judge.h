#pragma once
// The frame check of an endless capture, as the capture tools run it: after each frame end the
// frames that came are judged, but only while neither their buffer nor the one before it can have
// been refilled meanwhile.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "capture_check/frame_fault.h"
#include "capture_check/ring_view.h"

namespace capture_check {

// The ring an endless capture fills, as far as a judgement needs it.
struct EndlessRing {
  int buffers = 0;      // in the ring
  int atDriver = 0;     // the most buffers the transport has at the driver at once
  int frameTimeMs = 0;  // the sensor's time per frame: it never delivers faster
  // Frames that come while no buffer waits for them are lost (an isochronous bus; a bulk stream
  // waits for its reads instead).
  bool framesMayBeLost = false;
};

// How long the frames of an endless ring should lie still after they came, at least as many
// frames: a busy machine may keep a tool from looking for about as long.
constexpr int kStillMs = 120;
constexpr int kMinStillFrames = 6;
// The buffers an endless ring needs for that when the transport has up to atDriver of them at the
// driver; asked when that is more.
int JudgedRingSize(int asked, int atDriver, int frameTimeMs);

// Milliseconds of a steady clock.
using MsClock = std::function<int64_t()>;
int64_t SteadyMs();

class EndlessJudge {
 public:
  EndlessJudge(RingView& ring, const EndlessRing& shape, FrameCheck check, MsClock now = SteadyMs);

  // After each frame end the caller waited for: judges the frames not judged yet, newest first, as
  // far as they still lie still.
  void FrameEnded();

  // Frames the transport counted, and of them the ones judged and the ones that failed.
  int Came() const { return came_; }
  int Checked() const { return checked_; }
  int Failed() const { return failed_; }
  // The first failed frame and why, empty while none failed.
  const std::string& FirstFailure() const { return firstFailure_; }

 private:
  // A look at the transport's count: the frames counted, and the time just before the look.
  struct Look {
    int came;
    int64_t at;
  };
  bool cameSoonAfter(int frame, int64_t seen) const;
  void failed(int frame, int buffer, const std::string& why);

  RingView& ring_;
  EndlessRing shape_;
  FrameCheck check_;
  MsClock now_;
  std::deque<Look> looks_;
  std::vector<int> judged_;  // per buffer, the frame in it that was judged
  int next_ = 0;             // the transport's next buffer at the last look
  int came_ = 0;
  int checked_ = 0;
  int failed_ = 0;
  std::string firstFailure_;
};

}  // namespace capture_check
