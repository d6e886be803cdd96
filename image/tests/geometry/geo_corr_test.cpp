/*
 * Checks the geometric corrections, which walk the destination rows, ask a model for the source
 * position and interpolate there or write a fill value. Covered are the table transforms in fixed
 * and floating point, the horizontal scaling and the trapezoid correction in its plain and
 * incremental forms. Most tests use a made-up model or an identity, so that expected pixels can be
 * read straight from the source. Positions are rounded to 1/1024 of a pixel, and that decides what
 * still counts as on the source. The GeoCorr classes take (destination, source), while TrapezCorr
 * takes (source, destination).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/GeoCorr.h"
#include "image/GeoScaleX.h"
#include "image/TrapezCorr.h"

namespace {

const RECT kNoMargins{0, 0, 0, 0};

// The function must return void because ASSERT_EQ leaves it with a plain return. The x * y term
// gives each row its own step between columns, 37 + y, so mixed-up rows do not pass for each
// other.
void Pattern(Img8Bit& img, int w, int h, bool bottomUp) {
  ASSERT_EQ(img.Alloc(w, h, bottomUp), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.GetLine(y)[x] = static_cast<uint8_t>((x * 37 + y * 91 + x * y) & 0xFF);
}

// A model of fixed rows: source y and x = x0 + X * dx, for exercising the transforms' edges.
class RowModel : public GeoParams {
 public:
  RowModel(SIZE obj, SIZE src, std::vector<double> ys, double x0, double dx)
      : GeoParams(kNoMargins, obj, src), ys_(std::move(ys)), x0_(x0), dx_(dx) {}
  // The row is looked up, not computed, so ys_ needs an entry for each object row and the model is
  // valid only without margins.
  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override {
    out.x = x0_ + in.x * dx_;
    out.y = ys_[static_cast<size_t>(in.y)];
    return out;
  }
  // Hands the point back unchanged and does not invert PtObjToImg, so the model suits only code
  // that maps from object to image.
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override { return out = in; }

 private:
  std::vector<double> ys_;
  double x0_, dx_;
};

}  // namespace

TEST(GeoCorrTable, IdentityCopiesSourceInBothStorageOrders) {
  for (bool srcUp : {false, true})
    for (bool dstUp : {false, true}) {
      Img8Bit src, dst, dstF;
      Pattern(src, 37, 23, srcUp);
      ASSERT_EQ(dst.Alloc(37, 23, dstUp), 0);
      ASSERT_EQ(dstF.Alloc(37, 23, dstUp), 0);
      // The last row and column lie exactly on the source edge and must be copied, not filled,
      // although there is no neighbour beyond them to interpolate with.
      GeoParams_Table_Double t(kNoMargins, SIZE{37, 23}, SIZE{37, 23});
      GeoCorr_Table_FixedPt fixed(t, 42);
      EXPECT_EQ(fixed.GetSrcSize().cx, 37);
      EXPECT_EQ(fixed.GetDstSize().cy, 23);
      EXPECT_EQ(fixed.Transform(dst, src), 0);
      GeoCorr_Table_FloatPt flt(t, 42, 0);
      EXPECT_EQ(flt.Transform(dstF, src), 0);
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
          ASSERT_EQ(dst.GetLine(y)[x], src.GetLine(y)[x]) << x << "," << y;
          ASSERT_EQ(dstF.GetLine(y)[x], src.GetLine(y)[x]) << x << "," << y;
        }
    }
}

TEST(GeoCorrTable, RowsJustOutsideTheSource) {
  Img8Bit src, dst;
  Pattern(src, 8, 6, false);
  ASSERT_EQ(dst.Alloc(8, 5, false), 0);
  // -0.0004 rounds to row -1 with fraction 1024 (row 0); -0.01 is off; the last row exactly is on,
  // a hair below it is off.
  RowModel m(SIZE{8, 5}, SIZE{8, 6}, {-0.0004, -0.01, 5.0, 5.0004, 5.01}, 0.0, 1.0);
  // For -0.01 the row is -1 and the fraction 0.99 * 1024 rounds to 1014, so row -1 is really
  // needed and the fill value appears. For 5.01 the fraction rounds to 10, which needs row 6. The
  // weight only affects the floating-point form.
  for (int weight : {0, 1}) {
    GeoCorr_Table_FixedPt fixed(m, 42);
    fixed.Transform(dst, src);
    std::vector<uint8_t> fixedRows[5];
    // Kept aside because the floating-point transform below writes to the same image.
    for (int r = 0; r < 5; ++r) fixedRows[r].assign(dst.GetLine(r), dst.GetLine(r) + 8);
    GeoCorr_Table_FloatPt flt(m, 42, weight);
    flt.Transform(dst, src);
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(fixedRows[0][x], src.GetLine(0)[x]);
      EXPECT_EQ(fixedRows[1][x], 42);
      EXPECT_EQ(fixedRows[2][x], src.GetLine(5)[x]);
      EXPECT_EQ(fixedRows[3][x], src.GetLine(5)[x]);  // fraction rounds to 0
      EXPECT_EQ(fixedRows[4][x], 42);
      // In weight mode a row that falls on a source row yields 255 in place of the pixel, while
      // rows off the source still get the fill value.
      EXPECT_EQ(dst.GetLine(0)[x], weight ? 255 : src.GetLine(0)[x]);
      EXPECT_EQ(dst.GetLine(1)[x], 42);
      EXPECT_EQ(dst.GetLine(4)[x], 42);
    }
  }
}

TEST(GeoCorrTable, ColumnsAtTheSourceEdges) {
  Img8Bit src, dst, dstF;
  Pattern(src, 10, 3, false);
  ASSERT_EQ(dst.Alloc(4, 3, false), 0);
  ASSERT_EQ(dstF.Alloc(4, 3, false), 0);
  struct Case {
    double x0, dx;
    int expect[4];  // source column, -1 for the fill value, -2 for an interpolated value
  } cases[] = {
      {-0.0004, 3.0, {0, 3, 6, 9}},    // -1 with fraction 1024 is column 0; 9 is the last column
      {-0.01, 3.0, {-1, -2, -2, -2}},  // -0.01 is off the source
      {0.0, 3.0002, {0, 3, 6, -1}},    // 9.0006 lies beyond the last column, 6.0004 rounds onto 6
      {9.0, -3.0, {9, 6, 3, 0}},       // mirrored
  };
  for (const auto& c : cases) {
    // Whole source rows keep vertical interpolation out of the result. In the third case 0.0006 *
    // 1024 rounds to 1, so column 10 would be needed and the pixel is filled, while 0.0004 * 1024
    // rounds to 0 and column 6 is taken as it is.
    RowModel m(SIZE{4, 3}, SIZE{10, 3}, {0.0, 1.0, 2.0}, c.x0, c.dx);
    GeoCorr_Table_FixedPt fixed(m, 42);
    fixed.Transform(dst, src);
    GeoCorr_Table_FloatPt flt(m, 42, 0);
    flt.Transform(dstF, src);
    for (int j = 0; j < 4; ++j) {
      if (c.expect[j] == -2) continue;
      const int want = c.expect[j] < 0 ? 42 : src.GetLine(1)[c.expect[j]];
      EXPECT_EQ(dst.GetLine(1)[j], want) << c.x0 << " col " << j;
      EXPECT_EQ(dstF.GetLine(1)[j], want) << c.x0 << " col " << j;
    }
  }
}

TEST(GeoCorrTable, FixedPointRoundingAndFill) {
  Img8Bit src, dst;
  ASSERT_EQ(src.Alloc(2, 2, false), 0);
  src.GetLine(1)[1] = 255;
  ASSERT_EQ(dst.Alloc(3, 1, false), 0);
  // The first pixel lies midway between the four source pixels, of which only (1, 1) is set: 255 /
  // 4 = 63.75, rounded to 64. The second lies at x = 10.5, far outside, and shows the fill value.
  RowModel m(SIZE{3, 1}, SIZE{2, 2}, {0.5}, 0.5, 10.0);
  GeoCorr_Table_FixedPt fixed(m, 0);
  // Replaces the constructor's fill value and keeps only the low byte.
  fixed.SetFillValue(0x1FF);
  EXPECT_EQ(fixed.GetFillValue(), 0xFF);
  fixed.Transform(dst, src);
  EXPECT_EQ(dst.GetLine(0)[0], 64);  // (512 * 512 * 255 + 0x80000) >> 20
  EXPECT_EQ(dst.GetLine(0)[1], 0xFF);
  const auto& rec = fixed.Maps()[0];
  EXPECT_EQ(rec.row, 0);
  EXPECT_EQ(rec.yFrac, 512);
  // Start and step are held with 32 fraction bits, so 0.5 is 1 << 31.
  EXPECT_EQ(rec.x0, int64_t(1) << 31);
  EXPECT_EQ(rec.dx, int64_t(10) << 32);
}

TEST(GeoCorrTable, WeightModeMarksDistanceFromSourceRows) {
  Img8Bit src, dst;
  Pattern(src, 4, 20, false);
  ASSERT_EQ(dst.Alloc(4, 3, false), 0);
  RowModel m(SIZE{4, 3}, SIZE{4, 20}, {10.25, 10.0, 10.5}, 0.0, 1.0);
  GeoCorr_Table_FloatPt flt(m, 42, 1);
  flt.Transform(dst, src);
  // The mark falls from 255 on a source row to 0 halfway between two: at a quarter, 255 * (1 - 2 *
  // 0.25) = 127.5, rounded to 128.
  EXPECT_EQ(dst.GetLine(0)[0], 128);
  EXPECT_EQ(dst.GetLine(1)[3], 255);
  EXPECT_EQ(dst.GetLine(2)[2], 0);
}

namespace {

class HookedFloat : public GeoCorr_Table_FloatPt {
 public:
  using GeoCorr_Table_FloatPt::GeoCorr_Table_FloatPt;
  // The fraction comes by reference and the transform goes on with what the hook leaves there.
  // Zero means the upper source row alone.
  void RowHook(double& yFrac) override {
    seen.push_back(yFrac);
    yFrac = 0.0;
  }
  std::vector<double> seen;
};

}  // namespace

TEST(GeoCorrTable, RowHookSeesQuantisedFractionOfRowsOnTheSource) {
  Img8Bit src, dst;
  Pattern(src, 4, 20, false);
  ASSERT_EQ(dst.Alloc(4, 3, false), 0);
  RowModel m(SIZE{4, 3}, SIZE{4, 20}, {3.3, -5.0, 7.75}, 0.0, 1.0);
  HookedFloat flt(m, 42, 0);
  flt.Transform(dst, src);
  // Row -5 is off the source and never reaches the hook, so three rows give two calls. The
  // fraction arrives already rounded: 0.3 becomes 307 / 1024.
  ASSERT_EQ(flt.seen.size(), 2u);
  EXPECT_DOUBLE_EQ(flt.seen[0], std::trunc(0.3 * 1024 + 0.5) / 1024);
  EXPECT_DOUBLE_EQ(flt.seen[1], 0.75);
  EXPECT_EQ(dst.GetLine(2)[1], src.GetLine(7)[1]);  // the hook chose the upper row alone
}

TEST(GeoCorrScaleX, FactorsAndMargins) {
  Img8Bit src, dst;
  Pattern(src, 20, 6, false);
  struct Case {
    double factor;
    RECT margins;
    SIZE obj;
  } cases[] = {{1.0, {0, 0, 0, 0}, {20, 8}},
               {2.0, {0, 0, 0, 0}, {11, 6}},
               {0.5, {0, 0, 0, 0}, {39, 6}},
               {1.0, {10, 0, 0, 0}, {20, 6}}};
  for (const auto& c : cases) {
    GeoParams_ScaleX model(c.margins, c.obj, SIZE{20, 6});
    model.SetFactor(c.factor);
    GeoCorr_ScaleX corr(model, 42);
    const SIZE d = model.GetDstSize();
    ASSERT_EQ(dst.Alloc(d.cx, d.cy, false), 0);
    ASSERT_EQ(corr.Transform(dst, src), 0);
    // With 8 object rows over 6 source rows the offset is -2: the bottom rows line up and the top
    // two are filled.
    const int rowOff = 6 - d.cy;  // destination row i shows source row i + srcH - dstH
    for (int i = 0; i < d.cy; ++i) {
      const int sr = i + rowOff;
      const uint8_t* out = dst.GetLine(i);
      if (sr < 0) {
        for (int j = 0; j < d.cx; ++j) EXPECT_EQ(out[j], 42);
        continue;
      }
      const uint8_t* s = src.GetLine(sr);
      if (c.factor == 1.0 && c.margins.left == 0) {
        for (int j = 0; j < 20; ++j) EXPECT_EQ(out[j], s[j]);
      } else if (c.factor == 2.0) {
        // The factor is source pixels per destination pixel, so 2.0 skips every other column and
        // 0.5 puts a rounded average between each pair.
        for (int j = 0; j < 10; ++j) EXPECT_EQ(out[j], s[2 * j]);
        EXPECT_EQ(out[10], 42);  // source x 20 lies beyond the last column
      } else if (c.factor == 0.5) {
        for (int k = 0; k < 19; ++k) {
          EXPECT_EQ(out[2 * k], s[k]);
          EXPECT_EQ(out[2 * k + 1], (s[k] + s[k + 1] + 1) >> 1);
        }
        EXPECT_EQ(out[38], s[19]);  // exactly the last column
      } else {
        // A left margin of 10 widens the destination to 30 and shifts the picture right; the
        // margin itself gets the fill value.
        for (int j = 0; j < 10; ++j) EXPECT_EQ(out[j], 42);
        for (int j = 10; j < 30; ++j) EXPECT_EQ(out[j], s[j - 10]);
      }
    }
  }
}

TEST(GeoCorrScaleX, ModelMapsLastObjectRowOnLastSourceRow) {
  GeoParams_ScaleX m(RECT{3, 2, 0, 0}, SIZE{50, 10}, SIZE{100, 40});
  m.SetFactor(2.0);
  GeoPoint p, q;
  // x = (13 - 3) * 2 = 20. Row 11 is the last one, 2 + 10 - 1, and lands on source row 39 whatever
  // the factor.
  m.PtObjToImg(p, GeoPoint{13, 11});
  EXPECT_EQ(p.x, 20);
  EXPECT_EQ(p.y, 39);
  m.PtImgToObj(q, p);
  EXPECT_EQ(q.x, 13);
  EXPECT_EQ(q.y, 11);
}

TEST(TrapezCorr, IdentityRecordCopiesInBothForms) {
  Img8Bit src, dst;
  Pattern(src, 31, 17, true);
  ASSERT_EQ(dst.Alloc(31, 17, false), 0);
  TrapezParams p;
  p.Init(1);
  p.objWidth = 31;
  p.objHeight = 17;
  TrapezCorr plain;
  TrapezCorr_IncFixPt inc;
  ASSERT_EQ(plain.Init(p), 0);
  ASSERT_EQ(inc.Init(p), 0);
  for (TrapezCorr* c : {static_cast<TrapezCorr*>(&plain), static_cast<TrapezCorr*>(&inc)}) {
    // Cleared before each form, so the second cannot pass on pixels left by the first.
    dst.Fill(0);
    ASSERT_EQ(c->Transform(src, dst), 0);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 31; ++x) ASSERT_EQ(dst.GetLine(y)[x], src.GetLine(y)[x]);
  }
  GeoParams_TrapezCorr model(SIZE{31, 17}, p);
  GeoCorr_TrapezCorr geo(model, 0);
  dst.Fill(0);
  ASSERT_EQ(geo.Transform(dst, src), 0);
  EXPECT_EQ(dst.GetLine(16)[30], src.GetLine(16)[30]);
}

TEST(TrapezCorr, InitChecks) {
  TrapezParams p;
  p.Init(1);
  p.objWidth = 10;
  p.objHeight = 10;
  p.m_aImgOriginX = -0.5;  // corner (0, 0) maps to x = -0.5
  TrapezCorr c;
  // A failed Init leaves the object uninitialised, so it can be tried again without Reset.
  EXPECT_EQ(c.Init(p), -625);
  EXPECT_FALSE(c.IsInitialized());
  p.m_aImgOriginX = 0;
  p.objWidth = 0;
  EXPECT_EQ(c.Init(p), -625);
  p.objWidth = 10;
  p.type = 0;
  // Type 0 is accepted with 0 but leaves the object uninitialised, so success of Init alone does
  // not allow a transform: the calls below return -602.
  EXPECT_EQ(c.Init(p), 0);
  EXPECT_FALSE(c.IsInitialized());
  Img8Bit a, b;
  a.Alloc(10, 10, false);
  b.Alloc(10, 10, false);
  EXPECT_EQ(c.Transform(a, b), -602);
  GeoPoint out;
  EXPECT_EQ(c.CoordObjToImg(GeoPoint{1, 1}, out), -602);

  // A second Init is ignored until Reset.
  p.type = 1;
  ASSERT_EQ(c.Init(p), 0);
  TrapezParams q = p;
  q.m_dCoeff11 = 0.5;
  // Returns 0 although the new record is ignored; a caller who wants other parameters must call
  // Reset first.
  EXPECT_EQ(c.Init(q), 0);
  EXPECT_EQ(c.GetParams().m_dCoeff11, 1.0);
  EXPECT_EQ(c.Reset(), 0);
  EXPECT_EQ(c.Init(q), 0);
  EXPECT_EQ(c.GetParams().m_dCoeff11, 0.5);
  ASSERT_EQ(c.CoordObjToImg(GeoPoint{4, 2}, out), 0);
  EXPECT_EQ(out.x, 2);
}

TEST(TrapezCorr, TransformChecksInOrder) {
  TrapezParams p;
  p.Init(1);
  p.objWidth = 10;
  p.objHeight = 8;
  TrapezCorr_IncFixPt c;
  ASSERT_EQ(c.Init(p), 0);
  Img8Bit src, dst, wrong, empty;
  src.Alloc(10, 8, false);
  dst.Alloc(10, 8, false);
  wrong.Alloc(9, 8, false);
  EXPECT_EQ(c.Transform(src, wrong), -625);
  Img8Bit small;
  small.Alloc(9, 8, false);
  EXPECT_EQ(c.Transform(small, dst), -625);  // the source is too narrow for the corners
  // The size fields are set by hand without a buffer, so the size checks pass and the missing
  // memory is what gets reported.
  empty.iwidth = 10;
  empty.iheight = 8;
  EXPECT_EQ(c.Transform(src, empty), -608);  // unallocated, found only after the size checks
  EXPECT_EQ(c.Transform(empty, dst), -608);
  EXPECT_EQ(c.Transform(src, dst), 0);
}

TEST(TrapezCorr, MarginsRefuseTheModelTransform) {
  TrapezParams p;
  p.Init(1);
  p.objWidth = 10;
  p.objHeight = 8;
  GeoParams_TrapezCorr model(SIZE{10, 8}, p);
  model.SetMargins(RECT{1, 0, 0, 0});
  GeoCorr_TrapezCorr geo(model, 0);
  Img8Bit src, dst;
  src.Alloc(10, 8, false);
  // 11 columns match the margin of 1 plus 10 object columns, so the refusal comes from the margin
  // and not from a wrong size.
  dst.Alloc(11, 8, false);
  EXPECT_EQ(geo.Transform(dst, src), -1);
}

TEST(TrapezCorr, MapAndIncrementalFormsAgree) {
  Img8Bit src, a, b, c;
  Pattern(src, 300, 220, false);
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = 1.7;
  p.m_dCoeff22 = 1.3;
  p.m_dCoeff32 = -0.0005;
  p.m_aImgOriginX = 150;
  p.m_aImgOriginY = 110;
  p.objWidth = 160;
  p.objHeight = 150;
  p.m_aDestOriginX = 80;
  p.m_aDestOriginY = 75;
  TrapezCorr plain;
  TrapezCorr_IncFixPt inc;
  ASSERT_EQ(plain.Init(p), 0);
  ASSERT_EQ(inc.Init(p), 0);
  a.Alloc(160, 150, false);
  b.Alloc(160, 150, false);
  ASSERT_EQ(plain.Transform(src, a), 0);
  ASSERT_EQ(inc.Transform(src, b), 0);
  // The table transform through the same record rounds instead of truncating: within one step.
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, SIZE{300, 220}, p);
  // A variable called std does not hide the namespace, because lookup of a name before :: ignores
  // variables; std::max below still works.
  GeoCorr_Trapez std(model, 42);
  c.Alloc(160, 150, false);
  ASSERT_EQ(std.Transform(c, src), 0);
  int maxPlain = 0, maxStd = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 160; ++x) {
      maxPlain = std::max(maxPlain, std::abs(a.GetLine(y)[x] - b.GetLine(y)[x]));
      maxStd = std::max(maxStd, std::abs(c.GetLine(y)[x] - b.GetLine(y)[x]));
    }
  // Neighbouring pixels differ by at most 255, so one step of 1/1024 along an axis moves a value
  // by at most about 0.25. Small position differences therefore stay within these limits.
  EXPECT_LE(maxPlain, 1);
  EXPECT_LE(maxStd, 3);  // a steep test pattern: 1/1024 of position moves a value a little
}
