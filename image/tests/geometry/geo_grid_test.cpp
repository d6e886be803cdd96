// A synthetic grid target seen through a keystone distortion: every correction must put the grid
// lines back on the object grid.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "image/GeoCorr.h"
#include "image/GeoScaleX.h"
#include "image/TrapezCorr.h"

namespace {

constexpr int kObjW = 300, kObjH = 280, kSrcW = 600, kSrcH = 440;
constexpr double kPitch = 20.0, kSigma = 1.2;

// Grey level of the target at object point (X, Y): dark lines on every multiple of the pitch.
double Target(double X, double Y) {
  auto line = [](double v) {
    const double d = v - kPitch * std::round(v / kPitch);
    return std::exp(-d * d / (2 * kSigma * kSigma));
  };
  return 200.0 - 150.0 * std::max(line(X), line(Y));
}

TrapezParams Keystone() {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = 1.8;
  p.m_dCoeff22 = 1.45;
  p.m_dCoeff32 = -0.0004;
  p.m_aImgOriginX = 300;
  p.m_aImgOriginY = 220;
  p.objWidth = kObjW;
  p.objHeight = kObjH;
  p.m_aDestOriginX = 150;
  p.m_aDestOriginY = 140;
  return p;
}

// The raw frame: each sensor pixel shows the target at the object point that maps onto it.
void Render(Img8Bit& src, int w, int h, const std::function<GeoPoint(double, double)>& imgToObj) {
  ASSERT_EQ(src.Alloc(w, h, true), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const GeoPoint o = imgToObj(x, y);
      src.GetLine(y)[x] = static_cast<uint8_t>(std::lround(Target(o.x, o.y)));
    }
}

struct Accuracy {
  double maxLineError = 0;  // worst grid-line position error in pixels
  double meanValueError = 0;
};

// Centroids of the darkness across every grid line, in the object area at (left, top).
Accuracy Measure(const Img8Bit& dst, int left, int top, int objW, int objH, bool horizontalLines = true) {
  Accuracy acc;
  auto at = [&](int X, int Y) { return 200.0 - dst.GetLine(Y + top)[X + left]; };
  for (int k = 1; k * kPitch + 6 < objW; ++k) {
    const int X = static_cast<int>(k * kPitch);
    for (int Y = 0; Y < objH; ++Y) {
      const double m = std::fmod(Y, kPitch);
      if (m < 6 || m > 14) continue;  // away from the crossing lines
      double sw = 0, sx = 0;
      for (int d = -5; d <= 5; ++d) {
        sw += at(X + d, Y);
        sx += at(X + d, Y) * (X + d);
      }
      acc.maxLineError = std::max(acc.maxLineError, std::fabs(sx / sw - X));
    }
  }
  if (horizontalLines)
    for (int k = 1; k * kPitch + 6 < objH; ++k) {
      const int Y = static_cast<int>(k * kPitch);
      for (int X = 0; X < objW; ++X) {
        const double m = std::fmod(X, kPitch);
        if (m < 6 || m > 14) continue;
        double sw = 0, sy = 0;
        for (int d = -5; d <= 5; ++d) {
          sw += at(X, Y + d);
          sy += at(X, Y + d) * (Y + d);
        }
        acc.maxLineError = std::max(acc.maxLineError, std::fabs(sy / sw - Y));
      }
    }
  double sum = 0;
  for (int Y = 0; Y < objH; ++Y)
    for (int X = 0; X < objW; ++X) sum += std::fabs(dst.GetLine(Y + top)[X + left] - Target(X, Y));
  acc.meanValueError = sum / (double(objW) * objH);
  return acc;
}

class GridTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    params = Keystone();
    Render(src, kSrcW, kSrcH, [&](double x, double y) {
      GeoPoint o;
      params.PtImgToObj(GeoPoint{x, y}, o);
      return o;
    });
  }
  TrapezParams params;
  Img8Bit src;
};

}  // namespace

TEST_F(GridTarget, TableFixedAndFloatingPoint) {
  const RECT margins{4, 3, 2, 5};
  GeoParams_Table_Double table(margins, SIZE{kObjW, kObjH}, SIZE{kSrcW, kSrcH});
  ASSERT_EQ(table.InitFromTrapez(SIZE{kSrcW, kSrcH}, params), 0);
  const SIZE d = table.GetDstSize();
  Img8Bit fixedDst, floatDst;
  ASSERT_EQ(fixedDst.Alloc(d.cx, d.cy, false), 0);
  ASSERT_EQ(floatDst.Alloc(d.cx, d.cy, true), 0);
  GeoCorr_Table_FixedPt fixed(table, 42);
  GeoCorr_Table_FloatPt flt(table, 42, 0);
  ASSERT_EQ(fixed.Transform(fixedDst, src), 0);
  ASSERT_EQ(flt.Transform(floatDst, src), 0);

  const Accuracy a = Measure(fixedDst, 4, 3, kObjW, kObjH);
  EXPECT_LT(a.maxLineError, 0.06);
  EXPECT_LT(a.meanValueError, 1.5);
  // Fixed and floating point agree within one grey level, margins included.
  int maxDiff = 0;
  for (int y = 0; y < d.cy; ++y)
    for (int x = 0; x < d.cx; ++x) {
      maxDiff = std::max(maxDiff, std::abs(fixedDst.GetLine(y)[x] - floatDst.GetLine(y)[x]));
    }
  EXPECT_LE(maxDiff, 1);
}

TEST_F(GridTarget, TableThroughTheStoredWordForm) {
  GeoParams_Table_Double table;
  ASSERT_EQ(table.InitFromTrapez(SIZE{kSrcW, kSrcH}, params), 0);
  // The word form always puts row 0 on the last source row: align the record there first.
  TrapezParams aligned = params;
  aligned.AlignLastRowToImgY(kSrcH - 1);
  Img8Bit alignedSrc;
  Render(alignedSrc, kSrcW, kSrcH, [&](double x, double y) {
    GeoPoint o;
    aligned.PtImgToObj(GeoPoint{x, y}, o);
    return o;
  });
  ASSERT_EQ(table.InitFromTrapez(SIZE{kSrcW, kSrcH}, aligned), 0);
  GeoParams_Table_Word words;
  ASSERT_EQ(words.InitFromTableDouble(table, 0x4000), 0);
  GeoParams_Table_Double back;
  ASSERT_EQ(back.InitFromTableWord(words), 0);
  Img8Bit dst;
  ASSERT_EQ(dst.Alloc(kObjW, kObjH, false), 0);
  GeoCorr_Table_FixedPt fixed(back, 42);
  ASSERT_EQ(fixed.Transform(dst, alignedSrc), 0);
  const Accuracy a = Measure(dst, 0, 0, kObjW, kObjH);
  EXPECT_LT(a.maxLineError, 0.08);
  EXPECT_LT(a.meanValueError, 1.5);
}

TEST_F(GridTarget, TrapezoidTransforms) {
  Img8Bit a, b;
  ASSERT_EQ(a.Alloc(kObjW, kObjH, false), 0);
  ASSERT_EQ(b.Alloc(kObjW, kObjH, true), 0);
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, SIZE{kSrcW, kSrcH}, params);
  GeoCorr_Trapez std(model, 42);
  ASSERT_EQ(std.Transform(a, src), 0);
  GeoParams_TrapezCorr recordModel(SIZE{kSrcW, kSrcH}, params);
  GeoCorr_TrapezCorr inc(recordModel, 42);
  ASSERT_EQ(inc.Transform(b, src), 0);
  const Accuracy ea = Measure(a, 0, 0, kObjW, kObjH);
  const Accuracy eb = Measure(b, 0, 0, kObjW, kObjH);
  EXPECT_LT(ea.maxLineError, 0.06);
  EXPECT_LT(ea.meanValueError, 1.5);
  // Truncated coordinates shift the picture by up to 1/1024 pixel and darken by rounding down.
  EXPECT_LT(eb.maxLineError, 0.06);
  EXPECT_LT(eb.meanValueError, 1.5);
}

TEST(GridTargetScaleX, LinesLandOnTheObjectGrid) {
  const double factor = 1.7;
  Img8Bit src, dst;
  Render(src, 500, 120, [&](double x, double y) { return GeoPoint{x / factor, y + 1010.0}; });
  GeoParams_ScaleX model(RECT{0, 0, 0, 0}, SIZE{290, 120}, SIZE{500, 120});
  model.SetFactor(factor);
  GeoCorr_ScaleX corr(model, 42);
  ASSERT_EQ(dst.Alloc(290, 120, false), 0);
  ASSERT_EQ(corr.Transform(dst, src), 0);
  const Accuracy a = Measure(dst, 0, 0, 290, 120, false);
  EXPECT_LT(a.maxLineError, 0.06);
}
