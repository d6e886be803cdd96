#include "capture_check/endless_judge.h"

#include <chrono>

namespace capture_check {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

EndlessJudge::EndlessJudge(RingView& ring, const EndlessRing& shape, FrameCheck check, MsClock now)
    : ring_(ring), shape_(shape), check_(std::move(check)), now_(std::move(now)) {}

void EndlessJudge::failed(int buffer, const std::string& why) {
  ++failed_;
  if (firstFailure_.empty()) firstFailure_ = "buffer " + std::to_string(buffer) + ": " + why;
}

// The newest frame only; a frame that fails while no newer one ended is failed.
void EndlessJudge::FrameEnded() {
  ++came_;
  const int count = shape_.buffers;
  if (count <= 1) return;
  const int next = ring_.NextBuffer();
  if (next < 0) {
    ++checked_;
    failed(-1, "no frame");
    return;
  }
  const int last = (next + count - 1) % count;
  // The buffer before the newest is being filled already when there are only two.
  const uint8_t* previous = count >= 3 ? ring_.Buffer((last + count - 1) % count) : nullptr;
  const std::string why = check_(ring_.Buffer(last), previous);
  if (why.empty()) {
    ++checked_;
    return;
  }
  if (ring_.NextBuffer() != next) return;
  ++checked_;
  failed(last, why);
}

}  // namespace capture_check
