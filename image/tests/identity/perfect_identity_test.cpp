// The windowed and row-at-a-time forms of the perfect image against the plain forms they
// replace (full-size 32-bit sums, a full-size weight image): byte for byte, over sizes, window
// widths, steps and row orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "identity_images.h"
#include "image/EdgeSmoothing.h"
#include "image/PerfectImg.h"

using identity_images::ExpectSame;
using identity_images::Noise;

namespace {

// The plain blend: p = (w x 255 + p x (255 - w)) / 255, pixel by pixel.
void PlainBlendToWhite(Img8Bit& img, const Img8Bit& weight) {
  for (int y = 0; y < weight.GetHeight(); ++y)
    for (int x = 0; x < weight.GetWidth(); ++x) {
      const int w = weight.GetLine(y)[x];
      uint8_t& p = img.GetLine(y)[x];
      p = static_cast<uint8_t>((w * 255 + p * (255 - w)) / 255);
    }
}

// The plain window sums: every row's sums in a full-size 32-bit image, then the column sums.
template <class Sq, class Out>
void PlainWindow(int w, int h, int n, Sq value, Out out) {
  const int hn = n / 2;
  std::vector<std::vector<uint32_t>> work(h, std::vector<uint32_t>(w, 0));
  for (int y = 0; y < h; ++y) {
    uint32_t s = 0;
    for (int x = 0; x < n; ++x) s += value(x, y);
    for (int x = hn; x < w - hn; ++x) {
      work[y][x] = s;
      if (x + hn + 1 < w) s += value(x + hn + 1, y) - value(x - hn, y);
    }
  }
  std::vector<uint32_t> col(w, 0);
  for (int y = 0; y < n; ++y)
    for (int x = hn; x < w - hn; ++x) col[x] += work[y][x];
  for (int y = hn; y < h - hn; ++y) {
    for (int x = hn; x < w - hn; ++x) out(x, y, col[x]);
    if (y + hn + 1 < h)
      for (int x = hn; x < w - hn; ++x) col[x] += work[y + hn + 1][x] - work[y - hn][x];
  }
}

Img8Bit PlainSmooth(Img8Bit& src, int n) {
  const int w = src.GetWidth(), h = src.GetHeight();
  EXPECT_EQ(EdgeTruncate(src, n), 0);
  Img8Bit dst;
  dst.Alloc(w, h, true);
  Img8Bit_SetEdge(dst, n / 2, 255);
  const uint32_t area = static_cast<uint32_t>(n * n);
  PlainWindow(
      w, h, n, [&](int x, int y) { return uint32_t{src.GetLine(y)[x]}; },
      [&](int x, int y, uint32_t s) { dst.GetLine(y)[x] = static_cast<uint8_t>(s / area); });
  return dst;
}

Img8Bit PlainStdv(const Img8Bit& a, const Img8Bit& m, int n) {
  const int w = a.GetWidth(), h = a.GetHeight();
  Img8Bit dst;
  dst.Alloc(w, h, true);
  Img8Bit_SetEdge(dst, n / 2, 0);
  const double area = static_cast<double>(n) * n;
  PlainWindow(
      w, h, n,
      [&](int x, int y) {
        const int d = m.GetLine(y)[x] - a.GetLine(y)[x];
        return static_cast<uint32_t>(d * d);
      },
      [&](int x, int y, uint32_t s) {
        dst.GetLine(y)[x] = static_cast<uint8_t>(static_cast<int>(std::sqrt(s / area)));
      });
  return dst;
}

struct WindowCase {
  int w, h, n;
  bool bottomUp;
  int levels = 256;  // 2: black and white only, the largest sums and exact squares
};

class WindowSumsIdentity : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowSumsIdentity, MeanAndStdDevGiveThePlainBytes) {
  const WindowCase c = GetParam();
  const Img8Bit src = Noise(c.w, c.h, c.bottomUp, 5, c.levels);
  Img8Bit plainSrc(src), ringSrc(src);
  const Img8Bit wantMean = PlainSmooth(plainSrc, c.n);
  Img8Bit mean;
  ASSERT_EQ(Img8Bit_SmoothImg(ringSrc, mean, c.n), 0);
  ExpectSame(wantMean, mean);
  ExpectSame(plainSrc, ringSrc);  // the same border replication of the source

  const Img8Bit wantSd = PlainStdv(ringSrc, mean, c.n);
  Img8Bit sd;
  ASSERT_EQ(Img8Bit_StdvImg(ringSrc, mean, sd, c.n), 0);
  ExpectSame(wantSd, sd);

  // In place: the rows are written only after the window has passed them.
  Img8Bit inPlace(src);
  ASSERT_EQ(Img8Bit_SmoothImg(inPlace, inPlace, c.n), 0);
  ExpectSame(wantMean, inPlace);
  Img8Bit sdInPlace(mean);
  ASSERT_EQ(Img8Bit_StdvImg(ringSrc, sdInPlace, sdInPlace, c.n), 0);
  ExpectSame(wantSd, sdInPlace);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowSumsIdentity,
                         ::testing::Values(WindowCase{80, 60, 25, true}, WindowCase{26, 26, 25, false},
                                           WindowCase{40, 26, 25, true}, WindowCase{57, 31, 7, false},
                                           WindowCase{8, 9, 7, true}, WindowCase{33, 4, 3, false},
                                           WindowCase{300, 40, 25, false}, WindowCase{9, 50, 1, true},
                                           WindowCase{60, 40, 25, false, 2}, WindowCase{70, 70, 61, true, 2},
                                           WindowCase{200, 190, 181, false}));

struct BlendCase {
  int w, h;
  uint32_t ppi;  // gives the steps: 300 -> 1, 500 and 375 -> 2, 1000 -> 4
  bool bottomUp;
};

class PostProcessingIdentity : public ::testing::TestWithParam<BlendCase> {};

// The mask is blurred and enlarged to weights that blend the image towards white; the plain
// form makes the full-size weight image first.
TEST_P(PostProcessingIdentity, RowAtATimeBlendGivesThePlainBytes) {
  const BlendCase c = GetParam();
  PerfectImg perfect(false, false);
  ASSERT_EQ(perfect.InitParameters(c.ppi, c.ppi, 250, 250, c.w, c.h), 0);
  const int rw = perfect.GetReducedWidth(), rh = perfect.GetReducedHeight();
  const Img8Bit mask = Noise(rw, rh, true, 8, 2);
  const Img8Bit src = Noise(c.w, c.h, c.bottomUp, 9);

  Img8Bit plainMask(mask), blurred;
  ASSERT_EQ(InverseImage(plainMask), 0);
  ASSERT_EQ(perfect.CreateBlurringMask(plainMask, 7, blurred), 0);
  Img8Bit full;
  full.Alloc(c.w, c.h, true);
  ASSERT_EQ(Img8Bit_SubSampling_inv(blurred, full, perfect.GetStepX(), perfect.GetStepY()), 0);
  Img8Bit want(src);
  PlainBlendToWhite(want, full);

  Img8Bit rowMask(mask), got(src);
  ASSERT_EQ(perfect.PostProcessing(src, rowMask, got), 0);
  ExpectSame(want, got);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PostProcessingIdentity,
                         ::testing::Values(BlendCase{400, 300, 1000, true}, BlendCase{403, 302, 1000, false},
                                           BlendCase{161, 150, 500, true}, BlendCase{99, 77, 375, false},
                                           BlendCase{70, 64, 300, true}, BlendCase{1203, 45, 1000, false}));

// Weights in runs of 0 and 255 of every length and alignment, and between.
TEST(BlendIdentity, BlendToValueGivesThePlainBytes) {
  const Img8Bit src = Noise(203, 7, true, 4);
  Img8Bit weight = Noise(203, 7, false, 6);
  std::mt19937 rng(1);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 203;) {
      const int run = 1 + static_cast<int>(rng() % 40), kind = static_cast<int>(rng() % 3);
      for (int k = x; k < std::min(203, x + run); ++k)
        if (kind < 2) weight.GetLine(y)[k] = kind ? 255 : 0;
      x += run;
    }
  Img8Bit want(src), got(src);
  PlainBlendToWhite(want, weight);
  ASSERT_EQ(got.BlendToValue(weight, 255), 0);
  ExpectSame(want, got);
}

// A whole run at both resolutions gives the same image as the plain stages composed by hand.
TEST(PerfectImgIdentity, ExecuteEqualsTheStagesWithThePlainBlend) {
  for (uint32_t ppi : {500u, 1000u}) {
    Img8Bit src = Noise(420, 380, true, 3);
    for (int y = 60; y < 300; ++y)
      for (int x = 100; x < 300; ++x)
        src.GetLine(y)[x] = static_cast<uint8_t>((x / 3 + y / 3) % 2 ? 40 : 200);
    src.SetResolution(ppi, ppi);
    PerfectImg run(false, false);
    Img8Bit got;
    ASSERT_EQ(run.Execute(src, got), 0);

    PerfectImg stages(false, false);
    ASSERT_EQ(stages.InitParameters(ppi, ppi, 250, 250, 420, 380), 0);
    Img8Bit reduced, gr, gc, sd, mask;
    ASSERT_EQ(stages.PreProcessing(src, reduced, gr, gc, sd), 0);
    ASSERT_EQ(stages.CreateMask(gr, gc, sd, mask), 0);
    std::vector<Blob> blobs;
    int found = 0;
    ASSERT_EQ(stages.FindFingerBlobs(mask, blobs, found), 0);
    stages.PaintBlobHulls(mask, blobs, found);
    ASSERT_EQ(InverseImage(mask), 0);
    Img8Bit blurred, full;
    ASSERT_EQ(stages.CreateBlurringMask(mask, 7, blurred), 0);
    full.Alloc(420, 380, true);
    ASSERT_EQ(Img8Bit_SubSampling_inv(blurred, full, stages.GetStepX(), stages.GetStepY()), 0);
    Img8Bit want(src);
    PlainBlendToWhite(want, full);
    ExpectSame(want, got);
  }
}

}  // namespace
