#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sim/scene_generator.h"

namespace {

using namespace sim::scene;

// Dark-to-bright crossings along the middle row of a still finger: one per ridge.
double RidgesPerMm(uint32_t ppi) {
  const uint32_t w = ppi, h = ppi;  // one inch square
  std::vector<uint8_t> frame(size_t(w) * h);
  SceneGenerator scene(Kind::kStillFinger, ppi);
  scene.Render(frame.data(), w, h, 16, 0);
  const uint8_t* row = frame.data() + size_t(h / 2) * w;
  int crossings = 0, first = -1, last = -1;
  for (uint32_t x = 1; x < w - 16; ++x)
    if (row[x - 1] < 115 && row[x] >= 115 && row[x] < kObjectThreshold) {
      ++crossings;
      if (first < 0) first = int(x);
      last = int(x);
    }
  return crossings > 1 ? (crossings - 1) / ((last - first) * 25.4 / ppi) : 0.0;
}

TEST(SceneGenerator, RidgeFrequencyOfAFingerAtBothResolutions) {
  // Fingerprints carry about two ridges per millimetre.
  for (uint32_t ppi : {500u, 1000u}) {
    SCOPED_TRACE(ppi);
    double f = RidgesPerMm(ppi);
    EXPECT_GT(f, 1.6);
    EXPECT_LT(f, 2.8);
  }
}

// The mean grey step from row y - 1 to row y over the pixels that lie on an object in both.
std::vector<double> RowSteps(const std::vector<uint8_t>& frame, uint32_t w, uint32_t h) {
  std::vector<double> steps(h, 0.0);
  for (uint32_t y = 1; y < h; ++y) {
    const uint8_t* above = frame.data() + size_t(y - 1) * w;
    const uint8_t* row = above + w;
    double sum = 0.0;
    int n = 0;
    for (uint32_t x = 0; x < w; ++x)
      if (row[x] < kObjectThreshold && above[x] < kObjectThreshold) {
        sum += std::abs(int(row[x]) - int(above[x]));
        ++n;
      }
    steps[y] = n >= 32 ? sum / n : 0.0;
  }
  return steps;
}

// How far the step of one row stands out from those of the rows 3 to 12 away from it: where the
// ridges run on, neighbouring rows step alike; at a seam the rows on either side are out of phase.
double WorstSeam(const std::vector<double>& steps) {
  double worst = 0.0;
  for (size_t y = 12; y + 12 < steps.size(); ++y) {
    double around = 0.0;
    for (size_t d = 3; d <= 12; ++d) around = std::max({around, steps[y - d], steps[y + d]});
    if (around > 0.0) worst = std::max(worst, steps[y] / around);
  }
  return worst;
}

TEST(SceneGenerator, RidgesRunOnThroughTheCoreRow) {
  const struct {
    const char* name;
    Kind kind;
    uint32_t ppi, width, height, frame;
  } cases[] = {{"still finger, 500 ppi", Kind::kStillFinger, 500, 800, 750, 0},
               {"still finger, 1000 ppi", Kind::kStillFinger, 1000, 1600, 1500, 0},
               {"rolling finger in mid-roll", Kind::kRollingFinger, 500, 1500, 1103, 90},
               {"hand", Kind::kHand, 500, 1600, 1500, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneGenerator scene(c.kind, c.ppi);
    if (c.kind == Kind::kRollingFinger) scene.SetRollPlan(ScannerRollPlan());
    std::vector<uint8_t> frame(size_t(c.width) * c.height);
    scene.Render(frame.data(), c.width, c.height, 0, c.frame);
    EXPECT_LT(WorstSeam(RowSteps(frame, c.width, c.height)), 1.5);
  }
}

TEST(SceneGenerator, InfoLineMeasuresTheRow) {
  const uint32_t w = 64, h = 20;
  std::vector<uint8_t> frame(size_t(w) * h, kBackground);
  for (uint32_t x = 10; x < 30; ++x) frame[size_t(5) * w + x] = 100;  // row 5: 20 object pixels
  InfoLine info;
  info.sectionX = 0x1234;
  info.imageNumber = 21;
  info.biv = true;
  info.bivState = 2;
  WriteInfoLine(frame.data(), w, h, 16, info);
  const uint8_t* r5 = frame.data() + size_t(5) * w;
  EXPECT_EQ(r5[w - 4] | (r5[w - 3] << 8), 20);
  EXPECT_EQ(r5[w - 2] | (r5[w - 1] << 8), (10 + 29) * 20 / 2 / 256);
  EXPECT_EQ(r5[w - 8], 21 % 16);
  EXPECT_EQ(r5[w - 12] | (r5[w - 11] << 8), 0x1234);
  const uint8_t* r1 = frame.data() + size_t(1) * w;
  EXPECT_EQ(r1[w - 7], 0x12);  // tagged row 1: high byte of the section x
  EXPECT_EQ(r1[w - 5], 1);
  const uint8_t* r15 = frame.data() + size_t(15) * w;
  EXPECT_EQ(r15[w - 7], 2);
  EXPECT_EQ(r15[w - 5], 15);
}

TEST(SceneGenerator, EmptyPlatenAndKindNames) {
  std::vector<uint8_t> frame(size_t(64) * 8, 0);
  SceneGenerator scene(Kind::kEmpty, 500);
  scene.Render(frame.data(), 64, 8, 16, 0);
  EXPECT_EQ(frame[0], kBackground);
  EXPECT_EQ(frame[63], 0);
  for (const char* name : {"empty", "finger", "roll", "hand"}) {
    Kind k;
    ASSERT_TRUE(ParseKind(name, &k));
    EXPECT_STREQ(KindName(k), name);
  }
  Kind k;
  EXPECT_FALSE(ParseKind("palm", &k));
}

}  // namespace
