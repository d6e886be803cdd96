/*
 * Checks binary dilation in two forms, a fast one with a fixed 11-pixel disc and a general one
 * with a structuring image, plus the maker of disc images. The fast form is compared with a slow
 * stamping model on random masks, the general form with single pixels worked out by hand. Any
 * non-zero source byte counts as set, and results are 0 or 255.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/BinaryMorphology.h"
#include "test_images.h"

using test_images::Make8;

namespace {

// First and last column of each disc row, both inclusive, with the centre at column 5. The row
// lengths 3, 7, 9, 9, 11, 11, 11, 9, 9, 7, 3 add up to the 89 pixels expected below.
constexpr int kRuns[11][2] = {{4, 6},  {2, 8}, {1, 9}, {1, 9}, {0, 10}, {0, 10},
                              {0, 10}, {1, 9}, {1, 9}, {2, 8}, {4, 6}};

// The stamping the fast path describes, done pixel by pixel on an unbounded plane.
std::vector<uint8_t> Stamp(const std::vector<uint8_t>& src, int w, int h, int stride) {
  std::vector<uint8_t> out(stride * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!src[y * stride + x]) continue;
      for (int k = 0; k < 11; ++k)
        for (int c = kRuns[k][0]; c <= kRuns[k][1]; ++c) {
          const int oy = y + k - 5, ox = x + c - 5;
          // Clipped at the stride, not the width: a stamp near the right edge spills into the
          // padding columns, and the comparison covers those bytes too.
          if (oy >= 0 && oy < h && ox >= 0 && ox < stride) out[oy * stride + ox] = 255;
        }
    }
  return out;
}

}  // namespace

TEST(DilateBinary, FixedDiscAtCentreCornerAndOnRandomMasks) {
  const int w = 21, h = 21;
  // Prefilled with 1, which is neither result value, so a byte left unwritten fails the checks.
  std::vector<uint8_t> src(w * h, 0), dst(w * h, 1);
  src[10 * w + 10] = 1;
  ASSERT_EQ(DilateBinary_DiscDiameter11_MMX(src.data(), dst.data(), w, h, w), 0);
  int set = 0;
  for (uint8_t v : dst) set += v == 255;
  EXPECT_EQ(set, 89);
  EXPECT_EQ(dst[5 * w + 9], 255);
  EXPECT_EQ(dst[5 * w + 8], 0);
  EXPECT_EQ(dst[5 * w + 11], 255);

  std::fill(src.begin(), src.end(), 0);
  src[0] = 200;
  ASSERT_EQ(DilateBinary_DiscDiameter11_MMX(src.data(), dst.data(), w, h, w), 0);
  EXPECT_EQ(dst, Stamp(src, w, h, w));
  // The disc's last row reaches columns -1 to 1 here. Column -1 must be dropped, not wrapped into
  // the end of the row above.
  EXPECT_EQ(dst[5 * w + 1], 255);
  EXPECT_EQ(dst[5 * w + 2], 0);

  std::fill(src.begin(), src.end(), 0);
  ASSERT_EQ(DilateBinary_DiscDiameter11_MMX(src.data(), dst.data(), w, h, w), 0);
  for (uint8_t v : dst) ASSERT_EQ(v, 0);

  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    // Sizes go down to 1x1, smaller than the disc, so stamps are clipped on several sides at once.
    const int W = 1 + rng() % 70, H = 1 + rng() % 40, stride = W + rng() % 9;
    std::vector<uint8_t> s(stride * H), d(stride * H, 9);
    for (auto& v : s) v = rng() % 100 < 4 ? uint8_t(1 + rng() % 255) : 0;
    ASSERT_EQ(DilateBinary_DiscDiameter11_MMX(s.data(), d.data(), W, H, stride), 0);
    // Columns beyond the width are never read: clear them in the reference's copy.
    for (int y = 0; y < H; ++y)
      for (int x = W; x < stride; ++x) s[y * stride + x] = 0;
    ASSERT_EQ(d, Stamp(s, W, H, stride)) << W << "x" << H << " stride " << stride;
  }
}

TEST(MakeDiscImage, RowWidths) {
  Img8Bit one;
  MakeDiscImage(one, 0);
  ASSERT_EQ(one.GetWidth(), 1);
  EXPECT_EQ(one.GetLine(0)[0], 255);
  Img8Bit disc;
  MakeDiscImage(disc, 5);
  ASSERT_EQ(disc.GetWidth(), 11);
  EXPECT_FALSE(disc.IsBottomUp());
  // These rows add up to 97 pixels, not 89: this disc is not the one built into the fast path.
  const int widths[11] = {5, 7, 9, 11, 11, 11, 11, 11, 9, 7, 5};
  for (int y = 0; y < 11; ++y) {
    int n = 0;
    for (int x = 0; x < 11; ++x) n += disc.GetLine(y)[x] == 255;
    EXPECT_EQ(n, widths[y]) << y;
    EXPECT_EQ(disc.GetLine(y)[5], 255);
  }
}

TEST(DilatateBinaryStructure, StampsRunsAndRestartsEachRow) {
  Img8Bit disc;
  MakeDiscImage(disc, 1);  // rows 1 wide? radius 1: 3, 3, 3
  Img8Bit cross = Make8(3, 3);
  cross.GetLine(0)[1] = cross.GetLine(2)[1] = 255;
  for (int x = 0; x < 3; ++x) cross.GetLine(1)[x] = 255;
  // Columns x with 1 <= x < 20 - 1 - (4 - 3) = 18 are dilated.
  Img8Bit in = Make8(20, 6);
  for (int x = 5; x < 20; ++x) in.GetLine(2)[x] = 255;  // a run reaching the row end
  in.GetLine(3)[1] = 255;                               // next row's first scanned pixel
  Img8Bit out;
  ASSERT_EQ(DilatateBinaryStructure(in, out, cross), 0);
  ASSERT_EQ(out.GetWidth(), 20);
  EXPECT_EQ(out.GetLine(1)[5], 255);
  EXPECT_EQ(out.GetLine(2)[4], 255);
  EXPECT_EQ(out.GetLine(2)[5], 255);
  EXPECT_EQ(out.GetLine(3)[17], 255);
  EXPECT_EQ(out.GetLine(3)[18], 0);    // column 18 is outside the dilated range
  EXPECT_EQ(out.GetLine(2)[18], 255);  // reached by the stamp of column 17
  // The cross at (1, 3) reaches up to (1, 2), left to (0, 3) and down to (1, 4), but leaves its
  // corner (0, 4) clear.
  EXPECT_EQ(out.GetLine(2)[1], 255);   // full element at (1, 3) though the row before ended in a run
  EXPECT_EQ(out.GetLine(3)[0], 255);
  EXPECT_EQ(out.GetLine(4)[1], 255);
  EXPECT_EQ(out.GetLine(4)[0], 0);

  Img8Bit none;
  EXPECT_EQ(DilatateBinaryStructure(none, out, cross), -1);
}
