/*
 * Tests the background removal of PerfectImg on synthetic fingerprint frames whose finger
 * positions are known in millimetres. Most tests build a source with synthetic::Make, run Execute
 * into a second image and compare pixels: background has to be 255, finger pixels have to equal
 * the source. Others call InitParameters alone, or follow it with FindFingerBlobs and
 * PaintBlobHulls on a hand-made mask, in that order, because painting takes the blobs and the
 * count that the search returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/PerfectImg.h"
#include "synthetic_finger.h"

namespace {

struct Counts {
  int background = 0, backgroundWhite = 0;
  int core = 0, coreKept = 0;
};

// Background: more than 3 mm outside every finger's ellipse; core: well inside one.
Counts Check(const Img8Bit& src, const Img8Bit& dst, uint32_t ppi,
             const std::vector<synthetic::Finger>& fingers) {
  Counts c;
  const double mm = 25.4 / ppi;
  for (int y = 0; y < src.GetHeight(); ++y)
    for (int x = 0; x < src.GetWidth(); ++x) {
      // The smallest value over all fingers decides, so a pixel is background only when it lies
      // outside every enlarged ellipse. With no fingers every pixel would count as background.
      double best = 1e9;
      bool core = false;
      for (const auto& f : fingers) {
        synthetic::Finger grown = f;
        // Width and height are full sizes, so adding 6 moves the rim out by 3 mm and taking 3
        // moves it in by 1.5 mm. Pixels between the two rims are in neither count, which leaves
        // room for where the contour falls.
        grown.wMm += 6;
        grown.hMm += 6;
        best = std::min(best, synthetic::EllipseValue(grown, x * mm, y * mm));
        synthetic::Finger shrunk = f;
        shrunk.wMm -= 3;
        shrunk.hMm -= 3;
        core = core || synthetic::EllipseValue(shrunk, x * mm, y * mm) < 1.0;
      }
      if (best > 1.0) {
        ++c.background;
        c.backgroundWhite += dst.GetLine(y)[x] == 255;
      }
      if (core) {
        ++c.core;
        c.coreKept += dst.GetLine(y)[x] == src.GetLine(y)[x];
      }
    }
  return c;
}

struct Frame {
  int w, h;
  uint32_t ppi;
  std::vector<synthetic::Finger> fingers;
};

class PerfectImgFrames : public ::testing::TestWithParam<Frame> {};

TEST_P(PerfectImgFrames, WhiteBackgroundFingerKept) {
  const Frame& f = GetParam();
  Img8Bit src = synthetic::Make(f.w, f.h, f.ppi, f.fingers);
  Img8Bit dst;
  PerfectImg perfect(false, false);
  ASSERT_EQ(perfect.Execute(src, dst), 0);
  ASSERT_EQ(dst.GetWidth(), f.w);
  ASSERT_EQ(dst.GetHeight(), f.h);
  EXPECT_EQ(perfect.GetStepX(), int(f.ppi / 250));
  const Counts c = Check(src, dst, f.ppi, f.fingers);
  // Without pixels in both groups the equalities below would hold as 0 == 0 and prove nothing.
  ASSERT_GT(c.background, 0);
  ASSERT_GT(c.core, 0);
  EXPECT_EQ(c.backgroundWhite, c.background);
  EXPECT_EQ(c.coreKept, c.core);
}

// All four frames cover the same 40.64 x 38.1 mm, for example 800 * 25.4 / 500, so finger
// positions in mm fit at both resolutions.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, PerfectImgFrames,
    ::testing::Values(Frame{800, 750, 500, {{20, 20, 15, 22, 0}}},
                      Frame{1600, 1500, 1000, {{20, 19, 15, 22, 8}}},
                      Frame{800, 750, 500, {{11, 18, 13, 20, -5}, {29, 17, 13, 21, 5}}},
                      Frame{1600, 1500, 1000, {{12, 18, 14, 21, 0}, {28, 20, 14, 20, 0}}}));

}  // namespace

TEST(PerfectImg, AllWhiteSourceStaysWhite) {
  Img8Bit src;
  src.Alloc(400, 360, true);
  src.Fill(255);
  src.SetResolution(500, 500);
  Img8Bit dst;
  PerfectImg perfect(false, false);
  ASSERT_EQ(perfect.Execute(src, dst), 0);
  EXPECT_EQ(perfect.GetGradientThreshold(), 0);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 400; ++x) ASSERT_EQ(dst.GetLine(y)[x], 255);
}

TEST(PerfectImg, MissingOrLowResolutionGivesACopy) {
  Img8Bit src = synthetic::Make(300, 280, 500, {{8, 8, 8, 10, 0}});
  // Both values are below the 250 that InitParameters requires. Execute reports -1 but still fills
  // the target, so a caller can use it even then.
  for (uint32_t res : {0u, 200u}) {
    src.SetResolution(res, res);
    Img8Bit dst;
    PerfectImg perfect(false, false);
    EXPECT_EQ(perfect.Execute(src, dst), -1);
    ASSERT_EQ(dst.GetWidth(), 300);
    for (int y = 0; y < 280; ++y)
      for (int x = 0; x < 300; ++x) ASSERT_EQ(dst.GetLine(y)[x], src.GetLine(y)[x]);
  }
}

TEST(PerfectImg, Parameters) {
  struct Case {
    uint32_t res;
    int step, minArea;
  } cases[] = {{500, 2, 885}, {1000, 4, 885}, {375, 2, -1}, {300, 1, 1240}};
  for (const Case& c : cases) {
    PerfectImg p(false, false);
    ASSERT_EQ(p.InitParameters(c.res, c.res, 250, 250, 800, 750), 0);
    EXPECT_EQ(p.GetStepX(), c.step) << c.res;
    EXPECT_EQ(p.GetStepY(), c.step);
    EXPECT_EQ(p.GetReducedWidth(), 800 / c.step);
    if (c.minArea > 0) {
      EXPECT_EQ(p.GetMinArea(), c.minArea) << c.res;
    }
  }
  PerfectImg p(false, false);
  EXPECT_EQ(p.InitParameters(249, 249, 250, 250, 800, 750), -1);
  EXPECT_EQ(p.InitParameters(500, 500, 250, 250, 0, 750), -1);
}

TEST(PerfectImg, ThresholdTableAndNearThresholds) {
  Img8Bit src = synthetic::Make(800, 750, 500, {{20, 20, 15, 22, 0}});
  for (bool keepNear : {false, true}) {
    PerfectImg p(keepNear, false);
    Img8Bit dst;
    ASSERT_EQ(p.Execute(src, dst), 0);
    const auto& table = p.GetThresholdTable();
    // The table is indexed by standard deviation from 0 to the maximum inclusive, hence one entry
    // more. Its first entry is 5 above the gradient threshold unless near values are kept; its
    // last is 60 above in both modes.
    ASSERT_EQ(int(table.size()), p.GetMaxStdDev() + 1);
    ASSERT_GE(p.GetGradientThreshold(), 20);
    EXPECT_EQ(table[0], p.GetGradientThreshold() + (keepNear ? 0 : 5));
    EXPECT_EQ(table.back(), p.GetGradientThreshold() + 60);
  }
}

TEST(PerfectImg, MergedBlobsPaintOneHull) {
  // Two fingers apart: merged, the gap between them is painted as part of one hull.
  const std::vector<synthetic::Finger> fingers{{11, 18, 12, 20, 0}, {29, 18, 12, 20, 0}};
  Img8Bit src = synthetic::Make(800, 750, 500, fingers);
  Img8Bit separate, merged;
  PerfectImg a(false, false), b(false, true);
  ASSERT_EQ(a.Execute(src, separate), 0);
  ASSERT_EQ(b.Execute(src, merged), 0);
  // The fingers end at 17 mm and start again at 23 mm, so 20 mm is in the gap. The source there is
  // between 241 and 247, never 255, so a kept pixel can be told from a whitened one.
  const int y = int(18 / (25.4 / 500)), x = int(20 / (25.4 / 500));
  EXPECT_EQ(separate.GetLine(y)[x], 255);
  EXPECT_EQ(merged.GetLine(y)[x], src.GetLine(y)[x]);
}

TEST(PerfectImg, FlatBarAlongTheTopIsRemoved) {
  // A textured bar 25 mm wide and 2 mm high touching the top border, and a finger below it.
  Img8Bit src = synthetic::Make(800, 750, 500, {{20, 22, 15, 22, 0}});
  // 2 mm are 39 rows. The squares of 40 and 210 span the same grey range as the synthetic ridges,
  // so contrast alone does not tell the bar from a finger.
  const int barRows = int(2 / (25.4 / 500));
  for (int y = 0; y < barRows; ++y)
    for (int x = 150; x < 150 + int(25 / (25.4 / 500)); ++x)
      src.GetLine(y)[x] = ((x / 4 + y / 4) % 2) ? 40 : 210;
  Img8Bit dst;
  PerfectImg perfect(false, false);
  ASSERT_EQ(perfect.Execute(src, dst), 0);
  for (int y = 0; y < barRows; ++y)
    for (int x = 150; x < 640; ++x) ASSERT_EQ(dst.GetLine(y)[x], 255) << x << "," << y;
  const int cy = int(22 / (25.4 / 500)), cx = int(20 / (25.4 / 500));
  EXPECT_EQ(dst.GetLine(cy)[cx], src.GetLine(cy)[cx]);
}

TEST(PerfectImg, TouchingFingersAreCutApart) {
  // Reduced mask (about 250 ppi, 0.1016 mm per pixel): two finger ellipses 16 mm wide whose
  // lower parts are joined, 31 mm wide together.
  PerfectImg perfect(false, false);
  ASSERT_EQ(perfect.InitParameters(500, 500, 250, 250, 800, 750), 0);
  Img8Bit mask;
  // Half of 800 x 750, matching the step of 2 that 500 ppi gives.
  mask.Alloc(400, 375, true);
  mask.Fill(0);
  const double mm = 2 * 25.4 / 500;
  const std::vector<synthetic::Finger> fingers{{12, 17, 16, 24, 0}, {27, 17, 16, 24, 0}};
  for (int y = 0; y < 375; ++y)
    for (int x = 0; x < 400; ++x) {
      bool in = false;
      for (const auto& f : fingers) in = in || synthetic::EllipseValue(f, x * mm, y * mm) < 1.0;
      in = in || (y * mm > 22 && y * mm < 28 && x * mm > 8 && x * mm < 31);
      mask.GetLine(y)[x] = in ? 255 : 0;
    }
  std::vector<Blob> blobs;
  int found = 0;
  ASSERT_EQ(perfect.FindFingerBlobs(mask, blobs, found), 0);
  EXPECT_EQ(found, 1);
  // Above the join every piece lies on one side of the gap, and painting the hulls leaves the
  // gap between the fingertips open (one hull over the joined blob would close it).
  const int gapX = int(19.5 / mm);
  int left = 0, right = 0;
  for (const Blob& b : blobs) {
    ASSERT_FALSE(b.m_RVI.empty());
    // Takes the last run as the lowest one, so pieces reaching 12 mm or further down are passed
    // over. The check for empty runs has to come first, because back() and front() need an
    // element.
    if (b.m_RVI.back().start.y * mm >= 12) continue;
    for (const BlobRun& r : b.m_RVI) ASSERT_TRUE(r.end.x < gapX || r.start.x > gapX) << r.start.y;
    (b.m_RVI.front().end.x < gapX ? left : right) += 1;
  }
  EXPECT_GE(left, 1);
  EXPECT_GE(right, 1);
  perfect.PaintBlobHulls(mask, blobs, found);
  for (int y = int(9 / mm); y < int(11 / mm); ++y) EXPECT_EQ(mask.GetLine(y)[gapX], 0) << y;
  // A mask left black everywhere would pass the gap check, so a point on the first finger's axis
  // must be painted.
  EXPECT_EQ(mask.GetLine(int(10 / mm))[int(12 / mm)], 255);
}
