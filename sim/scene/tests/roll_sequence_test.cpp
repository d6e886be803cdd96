/*
 * Renders roll sequences and judges them by their pixels alone. The finger is found by grey level:
 * glass ridges reach at most 115 + 70 = 185, so a threshold of 192 takes in the whole contact
 * strip and leaves out the brighter background. Frame indices follow the plan's phases, rest
 * first, then the roll, then the end, so a change to the plan's defaults shifts what the fixed
 * indices and positions here refer to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "orva_test/env.h"
#include "sim/roll_sequence.h"

namespace {

using namespace sim::scene;

// Mean column of the pixels darker than threshold in row y.
double Centre(const SequenceFrame& f, uint32_t y, uint8_t threshold) {
  double sum = 0;
  int n = 0;
  for (uint32_t x = 0; x < f.width; ++x)
    if (f.pixels[size_t(y) * f.width + x] < threshold) {
      sum += x;
      ++n;
    }
  // Zero also stands for a row without a dark pixel, which the lift check below relies on.
  return n ? sum / n : 0.0;
}

TEST(RollSequence, FingerRestsRollsAndIsLifted) {
  RollPlan plan;
  const auto frames = ExportRollSequence(500, Surface::kGlass, plan, 480, 360);
  ASSERT_EQ(frames.size(), plan.FrameCount());
  EXPECT_DOUBLE_EQ(frames[5].elapsed, 5 * plan.frameInterval);
  const double rest = Centre(frames[0], 180, 192);
  EXPECT_NEAR(rest, 0.3 * 480, 2.0);
  EXPECT_DOUBLE_EQ(Centre(frames[plan.restFrames], 180, 192), rest);  // the roll's first frame
  double last = rest;
  // The step is the span divided by rollFrames - 1, so the first rolling frame still stands at the
  // start and the last one lands on the end: from column 144 to column 336 of 480.
  for (uint32_t i = plan.restFrames + 1; i < plan.restFrames + plan.rollFrames; ++i) {
    const double c = Centre(frames[i], 180, 192);
    EXPECT_GT(c, last + 5) << i;
    last = c;
  }
  EXPECT_NEAR(last, 0.7 * 480, 2.0);
  EXPECT_EQ(Centre(frames[plan.restFrames + plan.rollFrames], 180, 240), 0.0);  // lifted: empty platen
}

TEST(RollSequence, RidgesStayOnThePlatenUnlessTheSkinSlips) {
  for (double slip : {0.0, 3.0}) {
    RollPlan plan;
    plan.slipPx = slip;
    const auto frames = ExportRollSequence(500, Surface::kGlass, plan, 480, 360);
    // Between two rolling frames the strip moves on, but the ridge core moves only by slipPx. A
    // pixel at x in the first frame must therefore reappear at x + slip in the second, exactly and
    // in each of the 160 rows.
    const SequenceFrame &a = frames[10], &b = frames[11];
    // A column both frames cover, compared with and without the slip.
    const uint32_t x = uint32_t(Centre(a, 180, 192) + 20);
    int same = 0;
    for (uint32_t y = 100; y < 260; ++y)
      same += a.pixels[size_t(y) * 480 + x] == b.pixels[size_t(y) * 480 + x + uint32_t(slip)];
    EXPECT_EQ(same, 160) << slip;
  }
}

TEST(RollSequence, PadShowsDarkerThanTheGlassThreshold) {
  RollPlan plan;
  const auto pad = ExportRollSequence(500, Surface::kPad, plan, 240, 180);
  const auto glass = ExportRollSequence(500, Surface::kGlass, plan, 240, 180);
  EXPECT_EQ(pad[0].pixels[0], kPadBackground);
  EXPECT_EQ(glass[0].pixels[0], kBackground);
  const uint8_t padMax = *std::max_element(pad[5].pixels.begin(), pad[5].pixels.end());
  EXPECT_LT(padMax, 192);  // the whole pad frame is "dark" to the glass threshold
  // Pad ridges peak at 85 + 60 = 145, so 160 leaves a margin. The background is excluded because
  // it may be brighter than the ridges.
  int ridgesAboveThreshold = 0;
  for (uint8_t v : pad[5].pixels) ridgesAboveThreshold += v >= 160 && v != kPadBackground;
  EXPECT_EQ(ridgesAboveThreshold, 0);
}

TEST(RollSequence, TopLiftAndLiftOnRequest) {
  RollPlan plan;
  plan.liftTopPx = 30;
  const auto frames = ExportRollSequence(500, Surface::kGlass, plan, 480, 360);
  auto top = [](const SequenceFrame& f) {
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x)
        if (f.pixels[size_t(y) * f.width + x] < 192) return int(y);
    return -1;
  };
  // The cut follows half a sine over the roll: zero in its first frame and close to the full 30
  // rows halfway, hence the margin of 20.
  const int mid = plan.restFrames + plan.rollFrames / 2;
  EXPECT_GT(top(frames[mid]), top(frames[plan.restFrames]) + 20);

  SceneGenerator gen(Kind::kRollingFinger, 500);
  gen.SetRollPlan(RollPlan());
  std::vector<uint8_t> frame(480 * 360);
  // The lift holds from frame 8 to the end of that roll only; the next roll puts the finger down
  // again. The info width of 0 matters, since info columns are zeroed and would become the
  // minimum.
  gen.RequestLift(8);
  gen.Render(frame.data(), 480, 360, 0, 7);
  EXPECT_LT(*std::min_element(frame.begin(), frame.end()), 192);
  gen.Render(frame.data(), 480, 360, 0, 8);
  EXPECT_EQ(*std::min_element(frame.begin(), frame.end()), kBackground);
  gen.Render(frame.data(), 480, 360, 0, RollPlan().FrameCount() + 1);  // the next roll
  EXPECT_LT(*std::min_element(frame.begin(), frame.end()), 192);
}

TEST(RollSequence, FolderRoundTrip) {
  RollPlan plan;
  plan.rollFrames = 4;
  const auto frames = ExportRollSequence(500, Surface::kGlass, plan, 64, 48);
  const std::string dir = orva_test::SubDir("roll");
  ASSERT_TRUE(WriteSequence(dir, frames));
  std::vector<SequenceFrame> back;
  ASSERT_TRUE(ReadSequence(dir, &back));
  ASSERT_EQ(back.size(), frames.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].pixels, frames[i].pixels);
    EXPECT_NEAR(back[i].elapsed, frames[i].elapsed, 1e-6);
  }
  // A folder that holds no sequence has to be reported as a failure, not as an empty sequence.
  std::vector<SequenceFrame> none;
  EXPECT_FALSE(ReadSequence(orva_test::SubDir("empty"), &none));
}

}  // namespace
