#pragma once
// The touch pad's gesture recogniser: touch reports in, gesture notifications out.
#include <cstdint>
#include <functional>

#include "device/ITouchPad.h"

namespace ORVA {

class TouchGesture {
 public:
  enum Type : int32_t { RELEASE = 0, CONTACT = 1, CANCEL = 2 };
  enum Code : int32_t {
    TAP = 1,
    DOUBLE_TAP = 2,
    SWIPE_UP = 3,
    SWIPE_DOWN = 4,
    SWIPE_LEFT = 5,
    SWIPE_RIGHT = 6
  };

  using Clock = std::function<int64_t()>;  // milliseconds
  using Target = std::function<void(int32_t code, const TouchPadEvent& event)>;

  // Without a clock the millisecond clock of the trace time stamps is used.
  explicit TouchGesture(Target target, Clock clock = Clock());

  void ProcessGesture(int32_t type, int32_t extra, int32_t x, int32_t y);
  void TickGesture();

  // Both off in the scanners' use.
  bool doubleTap = false;
  bool swipe = false;

  int32_t State() const { return state_; }
  int32_t LastGesture() const { return lastGesture_; }

  static constexpr int64_t kTapMs = 300;
  static constexpr int32_t kDeadMs = 500;

 private:
  void notify(int32_t code);
  int32_t swipeCode() const;

  Target target_;
  Clock clock_;
  int32_t state_ = 0;
  int32_t startX_ = 0, startY_ = 0, currentX_ = 0, currentY_ = 0;
  int64_t lastContact_ = 0;
  int32_t lastGesture_ = 0;
  int32_t lastNotify_ = 0;
};

}  // namespace ORVA
