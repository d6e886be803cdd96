/*
 * Feeds TouchGesture timed touch reports and checks its state and the events it gives out. Time
 * comes from Recorder::now instead of a real clock, so reports can be placed to the millisecond
 * without sleeping. at() moves that clock and passes one report on; the callback appends to
 * events, which the tests then read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/TouchGesture.h"

namespace {

using ORVA::TouchGesture;

// Both lambdas capture this, so a Recorder must stay where it was built. now and events are
// declared before gesture, so they exist before it is constructed and outlive it.
struct Recorder {
  Recorder()
      : gesture(
            [this](int32_t code, const ORVA::TouchPadEvent& e) {
              events.push_back({code, e});
            },
            [this] { return now; }) {}
  void at(int64_t ms, int32_t type, int32_t x = 0, int32_t y = 0, int32_t extra = 0) {
    now = ms;
    // The clock must be set before this call, which takes its time from it. Here extra goes before
    // x and y, unlike in at().
    gesture.ProcessGesture(type, extra, x, y);
  }
  struct Event {
    int32_t code;
    ORVA::TouchPadEvent record;
  };
  int64_t now = 1000;
  std::vector<Event> events;
  TouchGesture gesture;
};

TEST(TouchGesture, TapThenADeadTimeThatSwallowsTheNextTouch) {
  Recorder r;
  r.at(1000, TouchGesture::CONTACT, 10, 20);
  // RELEASE passes 0, 0 as its position, yet startX is 10: the event keeps the position of the
  // contact.
  r.at(1050, TouchGesture::RELEASE);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].code, TouchGesture::TAP);
  EXPECT_EQ(r.events[0].record.startX, 10);
  EXPECT_EQ(r.events[0].record.gesture, TouchGesture::TAP);
  // The tap was reported at 1050, so the dead time runs to 1550: 1400 falls inside it, 1600
  // outside.
  r.at(1400, TouchGesture::CONTACT, 30, 30);
  r.at(1500, TouchGesture::RELEASE);
  EXPECT_EQ(r.events.size(), 1u);  // within 500 ms of the report: ignored, release too
  r.at(1600, TouchGesture::CONTACT, 30, 30);
  r.at(1650, TouchGesture::RELEASE);
  EXPECT_EQ(r.events.size(), 2u);
}

TEST(TouchGesture, ReportsWithExtraBitsOrCancellationReportNothing) {
  Recorder r;
  r.at(1000, TouchGesture::CONTACT, 1, 1, 1);
  EXPECT_EQ(r.gesture.State(), 0);
  r.at(1000, TouchGesture::CONTACT, 1, 1);
  r.at(1010, TouchGesture::CANCEL);
  EXPECT_EQ(r.gesture.State(), 6);
  r.at(1020, TouchGesture::CONTACT, 5, 5);
  // A cancelled touch stays in state 6 through further contacts until the release, which returns
  // to 0.
  EXPECT_EQ(r.gesture.State(), 6);
  r.at(1030, TouchGesture::RELEASE);
  EXPECT_EQ(r.gesture.State(), 0);
  EXPECT_TRUE(r.events.empty());
}

TEST(TouchGesture, SwipeDirections) {
  struct Case {
    int32_t x0, y0, x1, y1, code;
  } cases[] = {{100, 100, 200, 120, TouchGesture::SWIPE_RIGHT},
               {100, 100, 110, 300, TouchGesture::SWIPE_DOWN},
               {100, 300, 110, 100, TouchGesture::SWIPE_UP},
               {300, 100, 100, 110, TouchGesture::SWIPE_LEFT}};
  // The axis with the longer travel decides: 100,100 to 200,120 moves 100 across and 20 down, so
  // it is a swipe to the right. y grows downwards.
  for (const auto& c : cases) {
    Recorder r;
    r.gesture.swipe = true;
    r.at(1000, TouchGesture::CONTACT, c.x0, c.y0);
    r.at(1020, TouchGesture::CONTACT, c.x1, c.y1);
    EXPECT_EQ(r.gesture.State(), 2);
    r.at(1040, TouchGesture::RELEASE);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].code, c.code) << c.x1 << "," << c.y1;
    EXPECT_EQ(r.events[0].record.currentX, c.x1);
  }
}

TEST(TouchGesture, DoubleTapOption) {
  Recorder single;
  single.gesture.doubleTap = true;
  single.at(1000, TouchGesture::CONTACT, 5, 5);
  single.at(1100, TouchGesture::RELEASE);
  single.now = 1299;
  single.gesture.TickGesture();
  EXPECT_TRUE(single.events.empty());
  // The tap is held back for 200 ms after the release at 1100, in case a second one follows. No
  // touch report arrives at its end, so it takes a TickGesture call to bring the tap out.
  single.now = 1300;
  single.gesture.TickGesture();
  ASSERT_EQ(single.events.size(), 1u);
  EXPECT_EQ(single.events[0].code, TouchGesture::TAP);

  Recorder twice;
  twice.gesture.doubleTap = true;
  twice.at(1000, TouchGesture::CONTACT, 5, 5);
  twice.at(1100, TouchGesture::RELEASE);
  twice.at(1150, TouchGesture::CONTACT, 5, 5);
  twice.at(1200, TouchGesture::RELEASE);
  // The second contact comes 50 ms after the first release, so the pair gives one event and no
  // separate TAP.
  ASSERT_EQ(twice.events.size(), 1u);
  EXPECT_EQ(twice.events[0].code, TouchGesture::DOUBLE_TAP);
}

}  // namespace
