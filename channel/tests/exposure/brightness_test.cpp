// The brightness search over a table of brightness models: reachable at once, through the
// two-point estimate, through the search, and out of reach (too dark, too bright).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "channel/BrightnessOptimization.h"

namespace ORVA {
namespace {

// Maximum grey as a function of the value set; records every value set and every measurement.
struct Model : IBrightnessControl {
  std::function<int(int32_t)> gray;
  int32_t value = 0;
  // Highest shutter value the search may set. The estimate and the steps are both clamped to it.
  int32_t upper = 1000;
  std::vector<int32_t> sets;
  int measures = 0;
  StatusCode failMeasure = 0;

  // The call is counted before it can fail, so a failing measurement shows up in measures too. The
  // grey is clamped before the cast: 1.2 x 300 = 360 reads as 255, where a bare cast would wrap to
  // 104.
  StatusCode MeasureMaxGray(uint8_t* g) override {
    ++measures;
    if (failMeasure) return failMeasure;
    *g = static_cast<uint8_t>(std::min(255, std::max(0, gray(value))));
    return 0;
  }
  StatusCode GetBrightness(int32_t, int32_t* v) override {
    *v = value;
    return 0;
  }
  StatusCode SetBrightness(int32_t, int32_t v) override {
    value = v;
    sets.push_back(v);
    return 0;
  }
  int32_t ShutterUpperLimit() override { return upper; }
};

// A shutter search first tries a third and a sixth of the start, then the line through both. For x
// * x / 1000 from 300, the greys 10 at 100 and 2 at 50 lead past the top, so 1000 is tried and is
// too bright. The search returns to 300 and steps by 500, 250, 125 and 62, up or down by the grey,
// to 487, which reads 237. Illumination skips the estimate.
TEST(BrightnessOptimization, ConvergesOrReportsAModelOutOfReach) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t start;
    std::function<int(int32_t)> gray;
    StatusCode result;
    std::vector<int32_t> sets;  // every value written, in order
  } cases[] = {
      {"shutter line hit by the estimate", 1, 300, [](int32_t x) { return int(1.2 * x); }, 0, {100, 50, 187}},
      {"shutter already right after the first third", 1, 600, [](int32_t x) { return x + 30; }, 0, {200}},
      {"shutter curve found by the search",
       1,
       300,
       [](int32_t x) { return x * x / 1000; },
       0,
       {100, 50, 1000, 300, 800, 550, 425, 487}},
      {"shutter too dark: stuck at the top",
       1,
       300,
       [](int32_t x) { return x / 10; },
       ERR_BRIGHTNESS_NOT_REACHED,
       {100, 50, 1000, 300, 800, 1000}},
      {"illumination reached at its top", 2, 128, [](int32_t x) { return x; }, 0, {224}},
      {"illumination too bright: stuck at the bottom",
       2,
       128,
       [](int32_t) { return 255; },
       ERR_BRIGHTNESS_NOT_REACHED,
       {32}},
      {"illumination in the window at once", 2, 128, [](int32_t) { return 230; }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.gray = c.gray;
    m.value = c.start;
    EXPECT_EQ(c.result, OptimizeBrightness(m, c.type, nullptr));
    // The order matters as well as the last value. A search stuck at a limit ends without writing
    // that limit a second time.
    EXPECT_EQ(c.sets, m.sets);
  }
}

// The model jumps from 100 to 255 and has no value inside the window, so only the iteration limit
// of 10 ends the search. Each round measures and then sets, so the tenth value set is not
// measured.
TEST(BrightnessOptimization, ASearchThatNeverSettlesEndsAfterItsIterations) {
  Model m;
  m.value = 128;
  m.gray = [](int32_t x) { return x > 130 ? 255 : 100; };
  EXPECT_EQ(ERR_BRIGHTNESS_NOT_REACHED, OptimizeBrightness(m, 2, nullptr));
  EXPECT_EQ(10u, m.sets.size());
  EXPECT_EQ(10, m.measures);
}

TEST(BrightnessOptimization, EqualEstimatePointsSkipTheLine) {
  // A shutter of 2: a third and a sixth of it are both 0, so no slope can be taken.
  Model m;
  m.value = 2;
  m.gray = [](int32_t x) { return 20 * x; };
  EXPECT_EQ(0, OptimizeBrightness(m, 1, nullptr));
  ASSERT_GE(m.sets.size(), 2u);
  EXPECT_EQ(0, m.sets[0]);
  EXPECT_EQ(2, m.sets[1]);  // back to the value found
  EXPECT_TRUE(InBrightnessWindow(static_cast<uint8_t>(std::min(255, 20 * m.value))));
}

TEST(BrightnessOptimization, EstimateIsClampedAndFlatLinesKeepTheStart) {
  BrightnessRange range{0, 550, 275};
  int32_t x3 = -1;
  // The slope is (120 - 60) / (100 - 50) = 1.2, and the result is cut to the whole number 187,
  // where such a line reads 224.
  EXPECT_TRUE(EstimateShutter(300, 100, 120, 50, 60, range, &x3));
  EXPECT_EQ(187, x3);
  // Equal greys give no slope, so the start value is returned and the call still succeeds.
  EXPECT_TRUE(EstimateShutter(300, 100, 90, 50, 90, range, &x3));
  EXPECT_EQ(300, x3);
  EXPECT_TRUE(EstimateShutter(300, 100, 2, 50, 1, range, &x3));  // far past the top
  EXPECT_EQ(550, x3);
  // Both points lie at 0, so there is no line at all, which is the only case here that returns
  // false.
  EXPECT_FALSE(EstimateShutter(2, 0, 10, 0, 10, range, &x3));
}

TEST(BrightnessOptimization, RangesAndIterationLimits) {
  BrightnessRange r;
  ASSERT_TRUE(BrightnessRangeOf(2, 0, &r));
  EXPECT_EQ(32, r.lowest);
  EXPECT_EQ(224, r.highest);
  EXPECT_EQ(128, r.firstStep);
  EXPECT_EQ(10, r.IterationLimit());
  ASSERT_TRUE(BrightnessRangeOf(1, 550, &r));
  EXPECT_EQ(275, r.firstStep);
  // 275 can be halved eight times before it reaches 1, one more than 128, and the limit is one
  // higher too.
  EXPECT_EQ(11, r.IterationLimit());
  EXPECT_FALSE(BrightnessRangeOf(3, 550, &r));
}

TEST(BrightnessOptimization, FailuresPassThrough) {
  Model m;
  m.value = 300;
  m.gray = [](int32_t) { return 0; };
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, OptimizeBrightness(m, 3, nullptr));
  // The unknown type is refused before anything is measured, so the count of 1 below belongs to
  // the second call alone.
  EXPECT_EQ(0, m.measures);
  m.failMeasure = ERR_IMG_PROCESSING;
  EXPECT_EQ(ERR_IMG_PROCESSING, OptimizeBrightness(m, 1, nullptr));
  EXPECT_EQ(1, m.measures);
}

}  // namespace
}  // namespace ORVA
