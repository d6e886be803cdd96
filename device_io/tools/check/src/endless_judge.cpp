#include "capture_check/endless_judge.h"

#include <algorithm>
#include <chrono>

#include "capture_check/frame_marks.h"

namespace capture_check {

namespace {

// Frame times within which a frame that repeats the one before it cannot be a whole turn of the
// image numbers later (the sensor takes at least kImageNumbers - 1 of them for that, a few frame
// times kept for its own delays): on a bus that loses frames only that tells a replaced frame.
constexpr int kRepeatFrames = kImageNumbers - 4;

}  // namespace

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int JudgedRingSize(int asked, int atDriver, int frameTimeMs) {
  const int still = frameTimeMs > 0 ? (kStillMs + frameTimeMs - 1) / frameTimeMs : kMinStillFrames;
  return std::max(asked, atDriver + 1 + std::max(still, kMinStillFrames));
}

EndlessJudge::EndlessJudge(RingView& ring, const EndlessRing& shape, FrameCheck check, MsClock now)
    : ring_(ring),
      shape_(shape),
      check_(std::move(check)),
      now_(std::move(now)),
      judged_(static_cast<size_t>(std::max(shape.buffers, 0)), -1) {
  // No frame of the capture is at the driver before the judge exists.
  looks_.push_back({-1, now_()});
}

void EndlessJudge::failed(int frame, int buffer, const std::string& why) {
  ++failed_;
  if (firstFailure_.empty())
    firstFailure_ = "frame " + std::to_string(frame) + " (buffer " + std::to_string(buffer) + "): " + why;
}

// The frame before `frame` went to the driver only once the frames before it were counted; the
// latest look that saw fewer of them bounds when it came, and `seen` when frame came.
bool EndlessJudge::cameSoonAfter(int frame, int64_t seen) const {
  const int before = frame - shape_.atDriver;
  int64_t from = 0;
  bool found = false;
  for (const Look& look : looks_)
    if (look.came < before) {
      from = look.at;
      found = true;
    }
  return found && seen - from < int64_t(kRepeatFrames) * shape_.frameTimeMs;
}

// The transport hands a buffer back to the driver only when its count of completed frames has come
// round to it: a frame and the one before it lie still while fewer than `still` frames have been
// counted after it. The count is known modulo the ring only; a judgement shorter than still - 1
// frame times cannot have missed a whole turn of it, since the driver has at most atDriver frames
// ready and the sensor delivers no faster than its frame time. A turn missed between two frame
// ends leaves the frames of that turn uncounted, never misjudged.
void EndlessJudge::FrameEnded() {
  const int count = shape_.buffers;
  const int64_t start = now_();
  const int next = ring_.NextBuffer();
  const int64_t seen = now_();
  if (count <= 0 || next < 0) return;
  const int fresh = (next - next_ + count) % count;
  next_ = next;
  came_ += fresh;
  looks_.push_back({came_, start});
  while (looks_.size() > static_cast<size_t>(2 * count + shape_.atDriver)) looks_.pop_front();
  const int still = count - shape_.atDriver - 1;
  const int64_t bound = int64_t(still - 1) * shape_.frameTimeMs;
  for (int age = 0; age < std::min(came_, still) && bound > 0; ++age) {
    const int frame = came_ - 1 - age;
    const int buffer = ((next - 1 - age) % count + count) % count;
    // Judged at an earlier frame end; one left then for want of time is taken now.
    if (judged_[static_cast<size_t>(buffer)] == frame) continue;
    const uint8_t* previous = frame > 0 ? ring_.Buffer((buffer + count - 1) % count) : nullptr;
    const FrameFault fault = check_(ring_.Buffer(buffer), previous);
    const int now = ring_.NextBuffer();
    if (now < 0 || age + (now - next + count) % count >= still || now_() - start >= bound) return;
    judged_[static_cast<size_t>(buffer)] = frame;
    // Frames lost in between can make a new frame carry the image number of the one before.
    if (fault.again && shape_.framesMayBeLost && !cameSoonAfter(frame, seen)) continue;
    ++checked_;
    if (!fault.Good()) failed(frame, buffer, fault.why);
  }
}

}  // namespace capture_check
