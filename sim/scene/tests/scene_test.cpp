#include <gtest/gtest.h>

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
