#include <gtest/gtest.h>

#include <cmath>

#include "image/Blob.h"
#include "image/Histo8Bit.h"
#include "test_images.h"

using test_images::Make8;

namespace {

// A blob of rows top .. top+rows-1 whose row k runs from x0(k) to x1(k).
template <class F0, class F1>
Blob RunsBlob(int top, int rows, F0 x0, F1 x1) {
  Blob b;
  for (int k = 0; k < rows; ++k) {
    BlobRun r;
    r.start = POINT{x0(k), top + k};
    r.end = POINT{x1(k), top + k};
    b.m_RVI.push_back(r);
  }
  return b;
}

}  // namespace

TEST(Histo8Bit, MaxGrayAndThreshold) {
  Histo8Bit h;
  EXPECT_EQ(h.GetMaxGray(), 255);
  int t = 5;
  EXPECT_EQ(h.CalcThreshold(&t), -1);
  EXPECT_EQ(t, -1);
  h.Add(Make8(7, 3, false, 0));
  EXPECT_EQ(h.GetMaxGray(), 0);
  EXPECT_EQ(h.GetTotal(), 21u);
  EXPECT_EQ(h.CalcThreshold(&t), 0);
  EXPECT_EQ(t, 0);  // one level: no split is better than none

  // Two clusters at 40 and 200: the split lies between them, right above the lower one.
  h.Clear();
  Img8Bit img = Make8(10, 10, true, 40);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) img.GetLine(y)[x] = 200;
  img.GetLine(9)[9] = 41;
  h.Add(img);
  EXPECT_EQ(h.GetCount(200), 40u);
  EXPECT_EQ(h.GetMaxGray(), 200);
  ASSERT_EQ(h.CalcThreshold(&t), 0);
  EXPECT_EQ(t, 42);
}

TEST(Blob, PropertiesFromRuns) {
  Blob empty;
  EXPECT_EQ(empty.Calc_Properties(), -1);
  EXPECT_EQ(empty.top.y, 10000);
  EXPECT_EQ(empty.Set_Orientation(), -1);
  EXPECT_EQ(empty.EvaluateShape(), -1);
  EXPECT_EQ(empty.shape, 7);

  // Upright bar 10 wide, 30 long.
  Blob bar = RunsBlob(
      5, 30, [](int) { return 20; }, [](int) { return 29; });
  ASSERT_EQ(bar.Calc_Properties(), 0);
  EXPECT_EQ(bar.area, 300);
  EXPECT_EQ(bar.top.y, 5);
  EXPECT_EQ(bar.bottom.y, 34);
  EXPECT_EQ(bar.left.x, 20);
  EXPECT_EQ(bar.right.x, 29);
  EXPECT_EQ(bar.centre.x, 25);  // 20 + 4.5 rounded up
  EXPECT_EQ(bar.centre.y, 20);
  EXPECT_EQ(bar.orientation, 0);
  EXPECT_EQ(bar.length, 30);
  EXPECT_EQ(bar.width, 10);
  ASSERT_EQ(bar.EvaluateShape(), 0);
  EXPECT_EQ(bar.shape, 3);

  // Wide bar: principal axis along the rows.
  Blob wide = RunsBlob(
      0, 5, [](int) { return 0; }, [](int) { return 40; });
  ASSERT_EQ(wide.Calc_Properties(), 0);
  EXPECT_EQ(std::abs(wide.orientation), 90);
  wide.EvaluateShape();
  EXPECT_EQ(wide.shape, 6);

  // A square of odd size (the moments leave each run's last pixel out): round.
  Blob square = RunsBlob(
      0, 11, [](int) { return 3; }, [](int) { return 13; });
  square.Calc_Properties();
  square.EvaluateShape();
  EXPECT_EQ(square.shape, 0);
}

TEST(Blob, TiltedAndUndefinedShapes) {
  // A strip tilted by 60 degrees from the upright: |orientation| > 50 gives shape 6.
  const double slope = std::tan(60 * 3.14159265 / 180);
  Blob tilted = RunsBlob(
      0, 20, [&](int k) { return int(k * slope); }, [&](int k) { return int(k * slope) + 6; });
  tilted.Calc_Properties();
  EXPECT_GT(std::abs(tilted.orientation), 50);
  tilted.EvaluateShape();
  EXPECT_EQ(tilted.shape, 6);

  // Measures of 0 x 0 even after measuring: undefined ratio.
  Blob flat = RunsBlob(
      4, 1, [](int) { return 2; }, [](int) { return 2; });
  flat.top = POINT{2, 5};
  flat.bottom = POINT{2, 4};
  flat.left = POINT{3, 4};
  flat.right = POINT{2, 4};
  ASSERT_EQ(flat.EvaluateShape(), 0);
  EXPECT_EQ(flat.length, 0);
  EXPECT_EQ(flat.width, 0);
  EXPECT_EQ(flat.shape, 7);

  // A slightly tilted strip: the length is taken along the diagonal and the width from the
  // longest run.
  Blob slanted = RunsBlob(
      0, 40, [](int k) { return k / 4; }, [](int k) { return k / 4 + 9; });
  slanted.Calc_Properties();
  ASSERT_GT(std::abs(slanted.orientation), 2);
  EXPECT_EQ(slanted.length, int(std::lround(std::sqrt(double(slanted.bottom.x - slanted.top.x + 1) *
                                                          (slanted.bottom.x - slanted.top.x + 1) +
                                                      40.0 * 40.0))));
  EXPECT_EQ(slanted.width, int(std::lround(std::cos(slanted.orientation * 3.14159265 / 180) * 10)));
}
