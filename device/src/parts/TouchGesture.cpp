/*
 * Turns a stream of contact, release and cancel events into taps, double taps and swipes by means
 * of a small state machine. ProcessGesture moves the state with each event, TickGesture covers the
 * one change that time alone brings, and both report through notify, which calls the target on the
 * caller's thread. After a report, events are ignored for a dead time.
 */
#include "device/TouchGesture.h"

#include <cstdlib>
#include <memory>

#include "foundation/TraceChannel.h"

namespace ORVA {
namespace {

enum State : int32_t { IDLE = 0, TOUCHED, SWIPING, RELEASED, NOTIFIED, SECOND_TOUCH, CANCELLED };

TouchGesture::Clock traceClock() {
  // Shared ownership lets copies of the returned function use one channel and keep it alive.
  auto channel = std::make_shared<TraceChannel>();  // never opened: only its clock is used
  return [channel] {
    int64_t frequency = channel->GetTickFrequency();
    return frequency > 0 ? channel->GetTimestamp() * 1000 / frequency : 0;
  };
}

}  // namespace

TouchGesture::TouchGesture(Target target, Clock clock)
    : target_(std::move(target)), clock_(clock ? std::move(clock) : traceClock()) {}

void TouchGesture::notify(int32_t code) {
  lastGesture_ = code;
  // Set before the target is called, so events it might feed back already meet the dead time.
  state_ = NOTIFIED;
  lastNotify_ = static_cast<int32_t>(clock_());
  TouchPadEvent event;
  event.startX = startX_;
  event.startY = startY_;
  event.currentX = currentX_;
  event.currentY = currentY_;
  event.gesture = code;
  if (target_) target_(code, event);
}

void TouchGesture::TickGesture() {
  // With doubleTap on, a single tap is held back for a possible second touch; if no event follows,
  // only a regular call of this reports it.
  if (state_ == RELEASED && clock_() - lastContact_ >= kTapMs) notify(TAP);
}

int32_t TouchGesture::swipeCode() const {
  const int32_t dx = currentX_ - startX_, dy = currentY_ - startY_;
  // Vertical wins above about two thirds of the horizontal way: dx 100 gives h 66, so dy -70 is
  // SWIPE_UP while dy 60 is SWIPE_RIGHT.
  const auto h = static_cast<int32_t>(static_cast<float>(std::abs(dx)) * 0.66f);
  if (dy < 0 && h < -dy) return SWIPE_UP;
  if (dy >= 0 && h < dy) return SWIPE_DOWN;
  return dx > 0 ? SWIPE_RIGHT : SWIPE_LEFT;
}

void TouchGesture::ProcessGesture(int32_t type, int32_t extra, int32_t x, int32_t y) {
  if (extra != 0) return;
  const int64_t now = clock_();
  if (state_ == NOTIFIED) {
    // 32-bit millisecond arithmetic, wrapping as the clock does.
    const auto since = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(lastNotify_));
    // Releases and cancels are dropped here too; the first event after the dead time is handled as
    // if idle.
    if (since <= kDeadMs) return;
    state_ = IDLE;
  }
  if (type == CANCEL && state_ != CANCELLED) {
    state_ = CANCELLED;
    return;
  }
  switch (state_) {
    case IDLE:
      if (type == CONTACT) {
        startX_ = currentX_ = x;
        startY_ = currentY_ = y;
        lastContact_ = now;
        state_ = TOUCHED;
      } else if (type != RELEASE) {
        state_ = IDLE;
      }
      break;
    case TOUCHED:
      if (type == RELEASE) {
        if (!doubleTap) {
          notify(TAP);
        } else {
          state_ = RELEASED;
          if (now - lastContact_ >= kTapMs) notify(TAP);
        }
      } else if (type == CONTACT) {
        currentX_ = x;
        currentY_ = y;
        lastContact_ = now;
        const int64_t dx = currentX_ - startX_, dy = currentY_ - startY_;
        // The limit is a squared distance: 70 units straight (4900) are still a tap, 71 (5041)
        // start a swipe.
        if (swipe && dx * dx + dy * dy > 5000) state_ = SWIPING;
      } else {
        state_ = IDLE;
      }
      break;
    case SWIPING:
      if (type == RELEASE) {
        notify(swipeCode());
      } else if (type == CONTACT) {
        currentX_ = x;
        currentY_ = y;
        lastContact_ = now;
      }
      break;
    case RELEASED:
      if (type == RELEASE) {
        if (now - lastContact_ >= kTapMs) notify(TAP);
      } else if (type == CONTACT) {
        currentX_ = x;
        currentY_ = y;
        state_ = SECOND_TOUCH;
      }
      break;
    case SECOND_TOUCH:
      if (type == RELEASE) notify(DOUBLE_TAP);
      break;
    case CANCELLED:
      // Further contacts of the cancelled touch are ignored until the finger is lifted.
      if (type == RELEASE) state_ = IDLE;
      break;
    default:
      break;
  }
}

}  // namespace ORVA
