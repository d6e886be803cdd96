#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "processing/rolling/RollTracker.h"
#include "roll_test_util.h"

namespace rolltest {
namespace {

using sim::scene::RollPlan;
using sim::scene::Surface;

// A finger block 41 columns wide centred on x (x may end in .5), rows 50..249 of a 1000 x 300 frame.
Img8Bit FingerAt(double x, int32_t w = 1000, int32_t h = 300) {
  Img8Bit f = Frame(w, h);
  const int32_t l = int32_t(x - 20.0 + 0.25), r = int32_t(x * 2) - l;
  Block(f, l, 50, r, 249);
  return f;
}

int32_t Feed(RollTracker& t, Img8Bit& f, double time = 0.0) {
  const RECT roi{0, 0, f.GetWidth(), f.GetHeight()};
  return t.AnalyzeFrame(&f, &roi, time);
}

TEST(RollTracker, RestingFingerWaitsForeverWithTheTimeoutOff) {
  RollTracker_LanaSW_Horz t{RollTrackerParams()};
  t.Init(ROLL_DIR_NONE);
  Img8Bit f = FingerAt(300);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Feed(t, f, i * 10.0), 0);
  EXPECT_EQ(t.GetState(), ROLL_STATE_WAITING);
  EXPECT_DOUBLE_EQ(t.GetPosition(), 300.0);
}

TEST(RollTracker, TimeoutEndsAWaitWhenSet) {
  RollTrackerParams p;
  p.noFingerTimeout = 1.0;
  RollTracker_LanaSW_Horz t{p};
  t.Init(ROLL_DIR_NONE);
  Img8Bit f = Frame(200, 100);
  EXPECT_EQ(Feed(t, f, 0.5), 0);
  EXPECT_EQ(Feed(t, f, 1.5), 3);
}

TEST(RollTracker, StartDecisionsByStartAreaAndDirection) {
  struct Case {
    bool restrict;
    double from, to;
    int32_t state, direction;
  } cases[] = {
      {true, 600, 601, ROLL_STATE_WAITING, ROLL_DIR_NONE},          // 600 is not left of the middle
      {true, 400, 401, ROLL_STATE_ROLLING, ROLL_DIR_INCREASING},    // from the left half towards larger x
      {true, 600, 599, ROLL_STATE_ROLLING, ROLL_DIR_DECREASING},    // from the right half towards smaller x
      {true, 400, 399, ROLL_STATE_WAITING, ROLL_DIR_NONE},          // would roll away from its own side
      {true, 400, 400.5, ROLL_STATE_ROLLING, ROLL_DIR_INCREASING},  // 0.5 > minStartMove 0.3
      {false, 600, 599.5, ROLL_STATE_ROLLING, ROLL_DIR_DECREASING},
      {false, 600, 601, ROLL_STATE_ROLLING, ROLL_DIR_INCREASING},
      {false, 600, 600, ROLL_STATE_WAITING, ROLL_DIR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.restrict << " " << c.from << " -> " << c.to);
    RollTrackerParams p;
    p.restrictStartPos = c.restrict;
    RollTracker_LanaSW_Horz t{p};
    t.Init(ROLL_DIR_NONE);
    Img8Bit a = FingerAt(c.from), b = FingerAt(c.to);
    Feed(t, a);
    ASSERT_DOUBLE_EQ(t.GetPosition(), c.from);
    Feed(t, b);
    ASSERT_DOUBLE_EQ(t.GetPosition(), c.to);
    EXPECT_EQ(t.GetState(), c.state);
    EXPECT_EQ(t.GetRollDirection(), c.direction);
  }
}

TEST(RollTracker, EndAfterSummedBackMovesAndResetByAForwardMove) {
  struct Case {
    std::vector<double> xs;
    size_t endsAt;  // index of the frame that ends the roll; size() = never
  } cases[] = {
      {{300, 310, 320, 318, 316, 314}, 5},                 // -2 -2 -2: -6 < -5 at the third
      {{300, 310, 320, 318, 316, 317, 315, 313, 311}, 8},  // the forward step resets the sum
      {{300, 310, 320, 315.5}, 4},                         // -4.5 is not below -5
      {{300, 310, 320, 314}, 3},                           // -6 at once
  };
  for (const Case& c : cases) {
    RollTracker_LanaSW_Horz t{RollTrackerParams()};
    t.Init(ROLL_DIR_NONE);
    size_t endedAt = c.xs.size();
    for (size_t i = 0; i < c.xs.size(); ++i) {
      Img8Bit f = FingerAt(c.xs[i]);
      Feed(t, f);
      if (t.GetState() == ROLL_STATE_ENDED && endedAt == c.xs.size()) endedAt = i;
    }
    EXPECT_EQ(endedAt, c.endsAt) << c.xs.size();
  }
}

TEST(RollTracker, LiftWhileRollingEndsTheRollAndClearsThePlaten) {
  RollTracker_LanaSW_Horz t{RollTrackerParams()};
  t.Init(ROLL_DIR_NONE);
  for (double x : {300.0, 310.0}) {
    Img8Bit f = FingerAt(x);
    Feed(t, f);
  }
  ASSERT_EQ(t.GetState(), ROLL_STATE_ROLLING);
  Img8Bit empty = Frame(1000, 300);
  Feed(t, empty);
  EXPECT_EQ(t.GetState(), ROLL_STATE_ENDED);
  ImgProps props;
  const int32_t res[2] = {500, 500};
  t.UpdateMetaInfo(props, res);
  bool cleared = false;
  ASSERT_TRUE(ImgProps_GetBool(props, cleared, "PlatenCleared"));
  EXPECT_TRUE(cleared);
  int32_t v = 0;
  EXPECT_FALSE(ImgProps_GetInt(props, v, "TotalBoundsL"));  // empty bounds are not reported
}

TEST(RollTracker, FingerShorterThanTheRowRunHasNoPosition) {
  RollTracker_LanaSW_Horz t{RollTrackerParams()};
  t.Init(ROLL_DIR_NONE);
  Img8Bit f = Frame(400, 200);
  Block(f, 100, 50, 200, 54);  // 5 rows < minRowRun 6
  Feed(t, f);
  EXPECT_EQ(t.GetPosition(), 0.0);
  const RECT b = t.GetBounds();
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 0);
}

TEST(RollTracker, EdgeBehindARollNeverMovesBackPastThePreviousEdge) {
  RollTracker_LanaSW_Horz t{RollTrackerParams()};
  t.Init(ROLL_DIR_NONE);
  Img8Bit a = FingerAt(300), b = Frame(1000, 300);
  Feed(t, a);
  const int32_t firstLeft = t.GetBounds().left;
  EXPECT_EQ(firstLeft, 280);
  EXPECT_EQ(t.GetBounds().right, 320);
  // Rolling towards larger x, a frame that still covers the previous left edge 280 (and reaches
  // further left) keeps its left edge one step ahead of it.
  Block(b, 280, 50, 350, 249);
  Feed(t, b);
  ASSERT_EQ(t.GetState(), ROLL_STATE_ROLLING);
  ASSERT_EQ(t.GetBounds().left, firstLeft);  // the direction was not known yet
  Img8Bit c = Frame(1000, 300);
  Block(c, 270, 50, 380, 249);
  Feed(t, c);
  EXPECT_EQ(t.GetBounds().left, firstLeft + 1);
  EXPECT_EQ(t.GetBounds().right, 380);
}

TEST(RollTracker, MetaInfoInMicrometresAndDirectionPerAxis) {
  RollTracker_LanaSW_Horz t{RollTrackerParams()};
  t.Init(ROLL_DIR_NONE);
  for (double x : {300.0, 310.0, 320.0}) {
    Img8Bit f = FingerAt(x);
    Feed(t, f);
  }
  ImgProps props;
  const int32_t res[2] = {500, 500};
  t.GetFinalMetaInfo(props, res);
  int32_t v = 0;
  ASSERT_TRUE(ImgProps_GetInt(props, v, "RollDirection"));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(ImgProps_GetInt(props, v, "RollDistance"));
  EXPECT_EQ(v, int(20000 * 25.4 / 500));  // 20 pixels from the start position
  ASSERT_TRUE(ImgProps_GetInt(props, v, "RollWidth"));
  EXPECT_EQ(v, int((340 - 280) * 1000 * 25.4 / 500));
  std::ostringstream csv;
  RollTracker::WriteCsv(csv, &props);
  EXPECT_EQ(csv.str(), "1016;3048;");
  std::ostringstream header;
  RollTracker::WriteCsv(header, nullptr);
  EXPECT_EQ(header.str(), "'rdist';'rwidth';");
}

// Replayed rolls of the scene: the frame at which the roll starts and the one at which it ends.
TEST(RollTracker, ReplayedRollsStartAndEnd) {
  struct Case {
    Surface surface;
    uint8_t threshold;
    RollPlan::End end;
    bool vertical;
    int startFrame, endFrame;  // -1: never
  } cases[] = {
      // Frames 0 to 3 rest, 4 to 26 roll, 27 on lift or roll back.
      {Surface::kGlass, 192, RollPlan::End::kLift, false, 4, 27},
      {Surface::kGlass, 192, RollPlan::End::kRollBack, false, 4, 27},
      {Surface::kPad, 160, RollPlan::End::kLift, false, 4, 27},
      {Surface::kPad, 192, RollPlan::End::kLift, false, -1, -1},  // the glass threshold sees a dark platen
      {Surface::kGlass, 192, RollPlan::End::kLift, true, 4, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.surface) << " " << int(c.threshold) << " " << int(c.end) << " "
                                    << c.vertical);
    RollPlan plan;
    plan.end = c.end;
    plan.vertical = c.vertical;
    RollTrackerParams p;
    p.objectThreshold = c.threshold;
    if (c.vertical) p.startAreaLeft = p.startAreaRight = 1.0 / 3.0;
    std::vector<Img8Bit> frames = Replay(500, c.surface, plan, 480, 360);
    std::unique_ptr<RollTracker> t;
    if (c.vertical)
      t = std::make_unique<RollTracker_LanaSW_Vert>(p);
    else
      t = std::make_unique<RollTracker_LanaSW_Horz>(p);
    t->Init(ROLL_DIR_NONE);
    int started = -1, ended = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
      Feed(*t, frames[i]);
      if (started < 0 && t->GetState() == ROLL_STATE_ROLLING) started = int(i);
      if (ended < 0 && t->GetState() == ROLL_STATE_ENDED) ended = int(i);
    }
    EXPECT_EQ(started, c.startFrame);
    EXPECT_EQ(ended, c.endFrame);
    if (c.startFrame >= 0) {
      EXPECT_EQ(t->GetRollDirection(), ROLL_DIR_INCREASING);
    }
  }
}

}  // namespace
}  // namespace rolltest
