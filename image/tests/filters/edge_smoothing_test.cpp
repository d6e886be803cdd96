/*
 * Checks the grey-image smoothing helpers against small results recomputed by hand: box mean,
 * deviation from that mean, subsampling and border operations. Mean and deviation form a chain,
 * because the mean image is the second input of the deviation, and smoothing also rewrites the
 * border of its own source. The tests therefore compare with the image as it stands after the
 * call, or with a copy taken before it. A return of 0 means done, -1 refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/EdgeSmoothing.h"
#include "test_images.h"

using test_images::Make8;

namespace {

Img8Bit Ramp(int w, int h, bool bottomUp = false) {
  Img8Bit img = Make8(w, h, bottomUp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.GetLine(y)[x] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
  return img;
}

}  // namespace

TEST(EdgeSmoothing, SmoothOfConstantAndStdDevOfItself) {
  Img8Bit flat = Make8(30, 20, true, 80);
  Img8Bit mean;
  ASSERT_EQ(Img8Bit_SmoothImg(flat, mean, 5), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      // A window of 5 needs 2 pixels on each side, so columns 0, 1, 28, 29 and rows 0, 1, 18, 19
      // have no full window and hold 255.
      const bool border = x < 2 || y < 2 || x >= 28 || y >= 18;
      ASSERT_EQ(mean.GetLine(y)[x], border ? 255 : 80) << x << "," << y;
    }
  Img8Bit ramp = Ramp(40, 30);
  Img8Bit sd;
  ASSERT_EQ(Img8Bit_StdvImg(ramp, ramp, sd, 7), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(sd.GetLine(y)[x], 0);
}

TEST(EdgeSmoothing, BoxMeanAndStdDevMatchDirectSums) {
  Img8Bit src = Ramp(25, 19, true);
  // Smoothing changes this copy: (0, 0) goes from 0 to the ramp's value at (5, 5), 35 + 65 = 100.
  // The direct sums below must read the changed image, not src.
  Img8Bit copy(src);
  Img8Bit mean;
  const int n = 5, h = 2;
  ASSERT_EQ(Img8Bit_SmoothImg(copy, mean, n), 0);
  Img8Bit sd;
  ASSERT_EQ(Img8Bit_StdvImg(copy, mean, sd, n), 0);
  for (int y = h; y < 19 - h; ++y)
    for (int x = h; x < 25 - h; ++x) {
      unsigned s = 0;
      double q = 0;
      for (int dy = -h; dy <= h; ++dy)
        for (int dx = -h; dx <= h; ++dx) {
          s += copy.GetLine(y + dy)[x + dx];
          // The mean is taken at the same window position, not at the centre, so this is no
          // textbook standard deviation. Near the edge it also takes in the mean's border band.
          const int d = mean.GetLine(y + dy)[x + dx] - copy.GetLine(y + dy)[x + dx];
          q += d * d;
        }
      ASSERT_EQ(mean.GetLine(y)[x], s / (n * n));
      ASSERT_EQ(sd.GetLine(y)[x], int(std::sqrt(q / (n * n))));
    }
  EXPECT_EQ(sd.GetLine(0)[0], 0);
  // The smoothing replicated the source's border band of width n.
  EXPECT_EQ(copy.GetLine(0)[0], src.GetLine(n)[n]);
}

TEST(EdgeSmoothing, SubSamplingAndItsInverse) {
  Img8Bit src = Ramp(10, 10);
  Img8Bit small;
  ASSERT_EQ(Img8Bit_SubSampling(src, small, 3, 3, SIZE{3, 3}), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(small.GetLine(i)[j], src.GetLine(3 * i)[3 * j]);

  Img8Bit two = Make8(2, 2);
  two.GetLine(0)[0] = 1;
  two.GetLine(0)[1] = 2;
  two.GetLine(1)[0] = 3;
  two.GetLine(1)[1] = 4;
  // Two samples at factor 2 cover 4 columns; the fifth column and row repeat the last sample. A
  // target narrower than 4, as below, is refused.
  Img8Bit big = Make8(5, 5, true);
  ASSERT_EQ(Img8Bit_SubSampling_inv(two, big, 2, 2), 0);
  const uint8_t expect[5][5] = {
      {1, 1, 2, 2, 2}, {1, 1, 2, 2, 2}, {3, 3, 4, 4, 4}, {3, 3, 4, 4, 4}, {3, 3, 4, 4, 4}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(big.GetLine(y)[x], expect[y][x]) << x << "," << y;
  Img8Bit tooSmall = Make8(3, 5);
  EXPECT_EQ(Img8Bit_SubSampling_inv(two, tooSmall, 2, 2), -1);
}

TEST(EdgeSmoothing, BorderOperations) {
  Img8Bit img = Ramp(6, 5);
  Img8Bit before(img);
  EXPECT_EQ(EdgeTruncate(img, 6), -1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(img.GetLine(y)[x], before.GetLine(y)[x]);
  // With width 1 each border pixel copies the nearest inner one: (0, 0) takes (1, 1) = 20, and (0,
  // 2) takes (1, 2) = 33.
  ASSERT_EQ(EdgeTruncate(img, 1), 0);
  EXPECT_EQ(img.GetLine(0)[0], before.GetLine(1)[1]);
  EXPECT_EQ(img.GetLine(4)[5], before.GetLine(3)[4]);
  EXPECT_EQ(img.GetLine(2)[0], before.GetLine(2)[1]);

  Img8Bit framed;
  ASSERT_EQ(Img8Bit_EdgeExtend(before, framed, 2, 255), 0);
  ASSERT_EQ(framed.GetWidth(), 10);
  EXPECT_EQ(framed.GetLine(0)[0], 255);
  EXPECT_EQ(framed.GetLine(2)[2], before.GetLine(0)[0]);
  Img8Bit cut;
  ASSERT_EQ(Img8Bit_EdgeCut(framed, cut, 2), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(cut.GetLine(y)[x], before.GetLine(y)[x]);
  ASSERT_EQ(Img8Bit_SetEdge(cut, 1, 9), 0);
  EXPECT_EQ(cut.GetLine(0)[3], 9);
  EXPECT_EQ(cut.GetLine(2)[5], 9);
  EXPECT_EQ(cut.GetLine(2)[2], before.GetLine(2)[2]);
  Img32Bit wide;
  wide.Alloc(4, 4, true);
  // Only the low byte of the value is stored, and the interior stays as allocated.
  ASSERT_EQ(Img32Bit_SetEdge(wide, 1, 0x1FF), 0);
  EXPECT_EQ(wide.GetLine(0)[0], 0xFFu);
  EXPECT_EQ(wide.GetLine(1)[1], 0u);

  Img8Bit twice(before);
  ASSERT_EQ(InverseImage(twice), 0);
  EXPECT_EQ(twice.GetLine(1)[1], 255 - before.GetLine(1)[1]);
  ASSERT_EQ(InverseImage(twice), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(twice.GetLine(y)[x], before.GetLine(y)[x]);

  Img8Bit none, out;
  EXPECT_EQ(InverseImage(none), -1);
  EXPECT_EQ(EdgeTruncate(none, 1), -1);
  EXPECT_EQ(Img8Bit_EdgeCut(none, out, 1), -1);
  EXPECT_EQ(Img8Bit_SmoothImg(none, out, 3), -1);
  // One unallocated input is enough for a refusal, even when the other is valid.
  EXPECT_EQ(Img8Bit_StdvImg(none, before, out, 3), -1);
  EXPECT_EQ(Img8Bit_SubSampling(none, out, 2, 2, SIZE{1, 1}), -1);
}
