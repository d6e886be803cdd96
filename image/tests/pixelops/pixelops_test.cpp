// Pixel operations and region statistics: each gives the same picture for every combination of
// row orders, plus the edge cases of each operation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/image_test_util.h"
#include "image/Img16Bit.h"
#include "image/Img32Bit.h"
#include "image/Img8Bit.h"

using image_test::MakePattern;
using image_test::Picture;

namespace {

constexpr int W = 9, H = 8;

// Operand images of one order: a second picture, a mask with 0, 255 and between, a background.
struct Operands {
  // All operands share one row order, while the target's order is chosen separately, so mixed
  // pairs are covered too.
  Img8Bit other, mask, background, stripes;
  Img16Bit sum16;
  Img32Bit sum32;
  explicit Operands(bool up) {
    MakePattern(other, W, H, up, 77);
    MakePattern(mask, W, H, up, 0);
    for (int y = 0; y < H; ++y) {
      // Sets the two ends of the weight range in every row, whatever the pattern holds there.
      mask.GetLine(y)[0] = 0;
      mask.GetLine(y)[1] = 255;
    }
    MakePattern(background, W, H, up, 120);
    // Four rows make four stripes of one row each, since ComposeStripes needs a height divisible
    // by 4.
    MakePattern(stripes, W - 2, 4, up, 5);
    // This Alloc takes only the row order, so the size has to be in place before the call.
    sum16.iwidth = W;
    sum16.iheight = H;
    sum16.Alloc(up);
    sum32.Alloc(W, H, up);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The largest value is 8 * 1000 + 7 * 77 = 8539, which fits 16 bits and gives 230 when
        // divided by 37. The 32-bit sum reaches 800063, which divided by 3000 is above 255.
        sum16.GetLine(y)[x] = static_cast<uint16_t>(x * 1000 + y * 77);
        sum32.GetLine(y)[x] = static_cast<uint32_t>(x * 100000 + y * 9);
      }
  }
};

using Op = std::function<int16_t(Img8Bit&, Operands&)>;

struct NamedOp {
  const char* name;
  Op op;
};

std::vector<NamedOp> Operations() {
  // The table and the gaps are static because the lambdas run after this function has returned,
  // and they can use static locals without capturing them.
  static uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
  static const int32_t gaps[4] = {0, 1, 0, 2};
  return {
      {"ApplyLUT", [](Img8Bit& t, Operands&) { return t.ApplyLUT(lut); }},
      {"Threshold", [](Img8Bit& t, Operands&) { return t.Threshold(40, 200); }},
      {"BlendByMask", [](Img8Bit& t, Operands& o) { return t.BlendByMask(o.mask, o.other); }},
      {"BlendToValue", [](Img8Bit& t, Operands& o) { return t.BlendToValue(o.mask, 200); }},
      {"CropFrom",
       [](Img8Bit& t, Operands& o) {
         return t.CropFrom(o.other, RECT{2, 1, 7, 6});
       }},
      {"FillRect",
       [](Img8Bit& t, Operands&) {
         return t.FillRect(RECT{1, 2, 5, 7}, 3);
       }},
      {"DivideFrom16", [](Img8Bit& t, Operands& o) { return t.DivideFrom16(o.sum16, 37); }},
      {"DivideFrom32", [](Img8Bit& t, Operands& o) { return t.DivideFrom32(o.sum32, 3000); }},
      {"ComposeStripes", [](Img8Bit& t, Operands& o) { return t.ComposeStripes(o.stripes, gaps, 250); }},
      {"FlipHorizontal", [](Img8Bit& t, Operands&) { return t.FlipHorizontal(); }},
      {"FlipVertical", [](Img8Bit& t, Operands&) { return t.FlipVertical(); }},
      {"DivideByBackground", [](Img8Bit& t, Operands& o) { return t.DivideByBackground(o.background); }},
      {"GradientRows", [](Img8Bit& t, Operands&) { return Img8Bit_Gradient_XY(t, true); }},
      {"GradientColumns", [](Img8Bit& t, Operands&) { return Img8Bit_Gradient_XY(t, false); }},
      {"AbsDiff", [](Img8Bit& t, Operands& o) { return t.AbsDiff(o.other); }},
  };
}

TEST(PixelOps, SameResultForEveryCombinationOfRowOrders) {
  for (const NamedOp& n : Operations()) {
    std::vector<uint8_t> first;
    for (bool targetUp : {false, true}) {
      for (bool operandsUp : {false, true}) {
        Img8Bit target;
        MakePattern(target, W, H, targetUp, 30);
        // Operands are built anew for each run, as an operation gets them by non-const reference
        // and could change them.
        Operands o(operandsUp);
        ASSERT_EQ(0, n.op(target, o)) << n.name;
        const auto got = Picture(target);
        // The first combination becomes the reference for the other three. It must also differ
        // from the starting picture, otherwise an operation that does nothing would agree with
        // itself in every order.
        if (first.empty()) {
          first = got;
          Img8Bit untouched;
          MakePattern(untouched, W, H, false, 30);
          EXPECT_NE(Picture(untouched), got) << n.name << " changed nothing";
        } else {
          EXPECT_EQ(first, got) << n.name << " target up " << targetUp << " operands up " << operandsUp;
        }
      }
    }
  }
}

TEST(PixelOps, SumsAndGainsAgreeAcrossRowOrders) {
  std::vector<uint32_t> first16, first32;
  std::vector<float> firstGain;
  for (bool a : {false, true}) {
    for (bool b : {false, true}) {
      Img8Bit frame, old;
      MakePattern(frame, W, H, a, 200);
      // The old frame and the gain image get the opposite order of their partners, so each call
      // mixes two row orders.
      MakePattern(old, W, H, !a, 10);
      Img16Bit s16;
      s16.iwidth = W;
      s16.iheight = H;
      ASSERT_EQ(0, s16.Alloc(b));
      ASSERT_EQ(0, s16.Accumulate(frame));
      ASSERT_EQ(0, s16.Accumulate(frame));
      // Adds the first image to the sum and takes the second away, so after two Accumulate calls
      // the sum is 3 * frame - old.
      ASSERT_EQ(0, s16.ReplaceInSum(frame, old));
      Img32Bit s32, gain;
      ASSERT_EQ(0, s32.Alloc(W, H, b));
      ASSERT_EQ(0, s32.Accumulate(frame));
      ASSERT_EQ(0, gain.Alloc(W, H, !b));
      ASSERT_EQ(0, frame.CalcGainImage(gain));
      std::vector<uint32_t> v16, v32;
      std::vector<float> vg;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          v16.push_back(s16.GetLine(y)[x]);
          v32.push_back(s32.GetLine(y)[x]);
          vg.push_back(gain.GetFloatLine(y)[x]);
          // The unsigned arithmetic wraps like the 16-bit sum: a frame value of 10 and an old
          // value of 200 give 30 - 200 = -170, stored as 65366.
          EXPECT_EQ(static_cast<uint16_t>(3u * frame.GetLine(y)[x] - old.GetLine(y)[x]), s16.GetLine(y)[x]);
        }
      if (first16.empty()) {
        first16 = v16;
        first32 = v32;
        firstGain = vg;
      } else {
        EXPECT_EQ(first16, v16);
        EXPECT_EQ(first32, v32);
        EXPECT_EQ(firstGain, vg);
      }
      ASSERT_EQ(0, s16.Clear());
      EXPECT_EQ(0, s16.GetLine(3)[4]);
    }
  }
}

TEST(PixelOps, HistogramAgreesAcrossRowOrders) {
  uint32_t hist[2][256];
  double mean[2];
  for (bool up : {false, true}) {
    Img8Bit img;
    MakePattern(img, W, H, up, 0);
    // The arguments are left, top, width, height and the two steps. A 5 x 5 area with steps of 2
    // gives 3 x 3 samples, so the mean divides by 9 and not by 25.
    ASSERT_EQ(0, img.GetSectionHistogram(1, 2, 5, 5, 2, 2, hist[up], &mean[up]));
  }
  EXPECT_EQ(0, std::memcmp(hist[0], hist[1], sizeof hist[0]));
  EXPECT_EQ(mean[0], mean[1]);
  // Columns 1, 3, 5 of rows 2, 4, 6.
  double sum = 0;
  for (int y : {2, 4, 6})
    for (int x : {1, 3, 5}) sum += image_test::PatternValue(x, y, 0);
  EXPECT_DOUBLE_EQ(sum / 9, mean[0]);
}

TEST(PixelOps, EdgeCases) {
  Img8Bit img;
  MakePattern(img, 4, 4, true, 0);
  // The result is the lowest grey at which the count, added up from black, reaches the number
  // asked for. 0 is reached at once, and 17 is more than the 16 pixels, so the search ends at 255.
  // With one pixel of 3 and the rest 8, a count of 1 gives 3 and 2 gives 8.
  EXPECT_EQ(0, img.FindGrayWithCount(0));
  EXPECT_EQ(255, img.FindGrayWithCount(17));
  img.Fill(8);
  img.GetLine(0)[0] = 3;
  EXPECT_EQ(3, img.FindGrayWithCount(1));
  EXPECT_EQ(8, img.FindGrayWithCount(2));

  Img8Bit t;
  t.Alloc(3, 1, false);
  t.GetLine(0)[0] = 0;
  t.GetLine(0)[1] = 254;
  t.GetLine(0)[2] = 255;
  // Threshold works in place, so each case starts again from a copy of t. Values from the lower to
  // the upper limit inclusive become 255 and the rest 0. A lower limit one above the upper is a
  // valid empty range; two above is refused.
  Img8Bit w = t;
  ASSERT_EQ(0, w.Threshold(255, 255));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 255}), Picture(w));
  w = t;
  ASSERT_EQ(0, w.Threshold(1, 255));
  EXPECT_EQ(std::vector<uint8_t>({0, 255, 255}), Picture(w));
  w = t;
  ASSERT_EQ(0, w.Threshold(11, 10));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0}), Picture(w));
  EXPECT_EQ(-1, w.Threshold(12, 10));

  Img8Bit p, b;
  p.Alloc(3, 1, false);
  b.Alloc(3, 1, false);
  // The quotient is scaled to 255 and cut: 50 / 100 gives 127.5, stored as 127. A background of 0
  // gives 255 instead of a division by zero.
  p.GetLine(0)[0] = 50, b.GetLine(0)[0] = 100;
  p.GetLine(0)[1] = 100, b.GetLine(0)[1] = 100;
  p.GetLine(0)[2] = 9, b.GetLine(0)[2] = 0;
  ASSERT_EQ(0, p.DivideByBackground(b));
  EXPECT_EQ(std::vector<uint8_t>({127, 255, 255}), Picture(p));

  Img8Bit grey;
  grey.Alloc(2, 1, false);
  grey.GetLine(0)[0] = 0;
  grey.GetLine(0)[1] = 255;
  Img32Bit gain;
  gain.Alloc(2, 1, false);
  // The gain is 255 over the grey value, so 255 gives 1. A grey of 0 gives 255, the same as a grey
  // of 1 would, and not infinity.
  ASSERT_EQ(0, grey.CalcGainImage(gain));
  EXPECT_EQ(255.0f, gain.GetFloatLine(0)[0]);
  EXPECT_EQ(1.0f, gain.GetFloatLine(0)[1]);

  Img8Bit weight, target;
  weight.Alloc(2, 1, false);
  target.Alloc(2, 1, false);
  // A weight of 255 must give exactly the value 200, and a weight of 0 must leave the 40
  // unchanged.
  weight.GetLine(0)[0] = 255;
  weight.GetLine(0)[1] = 0;
  target.Fill(40);
  ASSERT_EQ(0, target.BlendToValue(weight, 200));
  EXPECT_EQ(std::vector<uint8_t>({200, 40}), Picture(target));

  Img8Bit column;
  // With one column there is no neighbour along the row: the call succeeds and changes nothing. An
  // image without pixels is an error here, whereas both flips accept it.
  MakePattern(column, 1, 5, false);
  const auto before = Picture(column);
  ASSERT_EQ(0, Img8Bit_Gradient_XY(column, true));
  EXPECT_EQ(before, Picture(column));
  Img8Bit none;
  EXPECT_EQ(-1, Img8Bit_Gradient_XY(none, true));

  Img8Bit odd;
  // With an odd width the middle pixel is its own mirror image and must stay, while column 0
  // receives column 4.
  MakePattern(odd, 5, 1, false);
  ASSERT_EQ(0, odd.FlipHorizontal());
  EXPECT_EQ(image_test::PatternValue(2, 0, 0), odd.GetLine(0)[2]);
  EXPECT_EQ(image_test::PatternValue(4, 0, 0), odd.GetLine(0)[0]);
  EXPECT_EQ(0, none.FlipHorizontal());
  EXPECT_EQ(0, none.FlipVertical());
}

TEST(PixelOps, HistogramRefusesBadRectangles) {
  Img8Bit img;
  MakePattern(img, 5, 4, false);
  uint32_t hist[256];
  double mean = 0;
  ASSERT_EQ(0, img.GetSectionHistogram(0, 0, 5, 1, 2, 1, hist, &mean));
  EXPECT_DOUBLE_EQ((image_test::PatternValue(0, 0, 0) + image_test::PatternValue(2, 0, 0) +
                    image_test::PatternValue(4, 0, 0)) /
                       3.0,
                   mean);
  // A step wider than the area is refused, as are areas that run past the right or bottom edge,
  // such as 1 + 5 > 5 columns or 3 + 2 > 4 rows.
  EXPECT_EQ(-1, img.GetSectionHistogram(0, 0, 1, 1, 2, 1, hist, &mean));
  EXPECT_EQ(-1, img.GetSectionHistogram(1, 0, 5, 1, 1, 1, hist, &mean));
  EXPECT_EQ(-1, img.GetSectionHistogram(0, 3, 1, 2, 1, 1, hist, &mean));
  // In 32 bits this left edge plus the width of 2 wraps to 1, which would pass a plain comparison
  // with the image width.
  EXPECT_EQ(-1, img.GetSectionHistogram(0xFFFFFFFFu, 0, 2, 1, 1, 1, hist, &mean));
  EXPECT_EQ(-1, img.GetSectionHistogram(0, 0, 1, 1, 0, 1, hist, &mean));
  EXPECT_EQ(-1, img.GetSectionHistogram(0, 0, 1, 1, 1, 1, nullptr, &mean));
  EXPECT_EQ(-1, img.GetSectionHistogram(0, 0, 1, 1, 1, 1, hist, nullptr));
  Img8Bit none;
  EXPECT_EQ(-1, none.GetSectionHistogram(0, 0, 0, 0, 1, 1, hist, &mean));
}

TEST(PixelOps, RectanglesAreCheckedBeforeUse) {
  Img8Bit img, src;
  MakePattern(img, 6, 6, false);
  MakePattern(src, 8, 8, true, 1);
  const auto before = Picture(img);
  // Right and bottom are exclusive. The four cases are a negative left, a right edge beyond 6
  // columns, a right edge before the left one, and a bottom beyond 6 rows. The unchanged picture
  // below shows that refusal comes before any write.
  for (RECT r : {RECT{-1, 0, 2, 2}, RECT{0, 0, 7, 2}, RECT{3, 0, 2, 2}, RECT{0, 2, 2, 9}})
    EXPECT_EQ(-1, img.FillRect(r, 1));
  EXPECT_EQ(-1, img.CropFrom(src, RECT{0, 0, 7, 2}));  // wider than the target
  EXPECT_EQ(-1, img.CropFrom(src, RECT{0, 0, 2, 9}));  // outside the source
  EXPECT_EQ(before, Picture(img));
  ASSERT_EQ(0, img.FillRect(RECT{2, 2, 2, 5}, 1));  // empty
  EXPECT_EQ(before, Picture(img));

  Img8Bit stripes;
  MakePattern(stripes, 6, 10, false);
  const int32_t zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(-1, img.ComposeStripes(stripes, zero, 9));  // height not a multiple of 4
  EXPECT_EQ(before, Picture(img));
  MakePattern(stripes, 6, 4, false, 3);
  // Three extra rows before the last stripe move it from row 3 to row 6, while the image ends at
  // row 5.
  const int32_t far[4] = {0, 0, 0, 3};
  EXPECT_EQ(-1, img.ComposeStripes(stripes, far, 9));  // last stripe below the image
  EXPECT_EQ(before, Picture(img));
  // Without gaps the four rows lie at the top, and the two rows left over take the fill value 9.
  ASSERT_EQ(0, img.ComposeStripes(stripes, zero, 9));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(y < 4 ? stripes.GetLine(y)[x] : 9, img.GetLine(y)[x]);
  EXPECT_EQ(-1, img.DivideFrom32(Img32Bit(), 1));
  Img16Bit s16;
  EXPECT_EQ(-1, img.DivideFrom16(s16, 1));
}

}  // namespace
