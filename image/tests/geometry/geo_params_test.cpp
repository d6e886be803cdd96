/*
 * Checks the table models that map object points to source image points and back, in a double form
 * and a packed 16-bit form. Rows are counted from the bottom: row 0 belongs to the last object row
 * and normally sits on the last source row, with y falling as the index grows. The tests go from
 * lookups and extrapolation through building a table from scales to packing and unpacking. They
 * end with the archive format, its byte order, keys and behaviour on short input. Lookups go
 * through the common interface, so both forms share the same helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "foundation/ByteArrayArchive.h"
#include "image/GeoParams.h"
#include "recording_archive.h"

namespace {

const RECT kNoMargins{0, 0, 0, 0};

GeoPoint ObjToImg(const IGeoParams& m, double x, double y) {
  GeoPoint out;
  return m.PtObjToImg(out, GeoPoint{x, y});
}
GeoPoint ImgToObj(const IGeoParams& m, double x, double y) {
  GeoPoint out;
  return m.PtImgToObj(out, GeoPoint{x, y});
}

// A smooth table: x0 and scale change with the row, rows 1.25 source rows apart.
GeoParams_Table_Double SmoothTable(const RECT& margins, SIZE obj, SIZE src) {
  GeoParams_Table_Double t(margins, obj, src);
  for (int k = 0; k < obj.cy; ++k) {
    auto& r = t.Rows()[k];
    r.x0 = 10.0 + 0.01 * k;
    r.xScale = 1.5 + 0.0005 * k;
    // The quadratic term makes the row step grow slowly, from 1.2501 between rows 0 and 1. Step
    // and scale must both stay in [1, 2), or the plain word form could not hold the table in the
    // round-trip test.
    r.y = src.cy - 1 - 1.25 * k - 0.0001 * k * k;
  }
  return t;
}

}  // namespace

TEST(GeoParamsTable, DefaultTableAlignsLastObjectRowOnLastSourceRow) {
  const RECT margins{5, 7, 3, 2};
  GeoParams_Table_Double t(margins, SIZE{100, 50}, SIZE{200, 120});
  // Margins are left, top, right, bottom: 100 + 5 + 3 wide and 50 + 7 + 2 high. The table itself
  // still has one row per object row, without margins.
  EXPECT_EQ(t.GetDstSize().cx, 108);
  EXPECT_EQ(t.GetDstSize().cy, 59);
  ASSERT_EQ(t.Rows().size(), 50u);
  for (double X : {5.0, 40.5, 104.0})
    for (double Y : {7.0, 20.25, 56.0}) {
      const GeoPoint p = ObjToImg(t, X, Y);
      EXPECT_DOUBLE_EQ(p.x, X - 5);
      // The last object row, Y = 56 with the top margin, gives 120 - 50 + 56 - 7 = 119, the last
      // source row.
      EXPECT_DOUBLE_EQ(p.y, 120 - 50 + Y - 7);
      const GeoPoint q = ImgToObj(t, p.x, p.y);
      EXPECT_NEAR(q.x, X, 1e-9);
      EXPECT_NEAR(q.y, Y, 1e-9);
    }
}

TEST(GeoParamsTable, ExtrapolatesBeyondFirstAndLastRows) {
  const SIZE obj{40, 30}, src{80, 90};
  auto t = SmoothTable(kNoMargins, obj, src);
  const auto& rows = t.Rows();
  // Below the last object row: row 0's x0 and scale, slope 1 in y.
  GeoPoint p = ObjToImg(t, 4, 29 + 3);
  // Object y = 29 is row 0, so y = 32 lies three rows outside. x0 and scale are held at the edge
  // row instead of following their trend.
  EXPECT_DOUBLE_EQ(p.x, rows[0].x0 + 4 * rows[0].xScale);
  EXPECT_DOUBLE_EQ(p.y, rows[0].y + 3);
  // Above the first object row.
  p = ObjToImg(t, 4, -2);
  EXPECT_DOUBLE_EQ(p.x, rows[29].x0 + 4 * rows[29].xScale);
  EXPECT_DOUBLE_EQ(p.y, rows[29].y - 2);
  // And back.
  GeoPoint q = ImgToObj(t, rows[0].x0 + 8 * rows[0].xScale, rows[0].y + 2.5);
  // The inverse uses the same edge rule: 2.5 source rows beyond row 0 are 2.5 object rows beyond y
  // = 29.
  EXPECT_NEAR(q.x, 8, 1e-9);
  EXPECT_NEAR(q.y, 29 + 2.5, 1e-9);
  q = ImgToObj(t, rows[29].x0, rows[29].y - 1);
  EXPECT_NEAR(q.x, 0, 1e-9);
  EXPECT_NEAR(q.y, -1, 1e-9);
}

TEST(GeoParamsTable, InverseUndoesForwardInside) {
  const RECT margins{3, 4, 0, 0};
  auto t = SmoothTable(margins, SIZE{60, 70}, SIZE{150, 120});
  std::mt19937 rng(7);
  // The ranges cover object columns 0 to 59 and rows 0 to 69 shifted by the margins, so no point
  // needs extrapolation.
  std::uniform_real_distribution<double> ux(3, 62), uy(4, 73);
  for (int i = 0; i < 500; ++i) {
    const double X = ux(rng), Y = uy(rng);
    const GeoPoint p = ObjToImg(t, X, Y);
    const GeoPoint q = ImgToObj(t, p.x, p.y);
    // The forward map blends rows linearly; its inverse blends the per-row inverses: close, not exact.
    EXPECT_NEAR(q.y, Y, 1e-6);
    EXPECT_NEAR(q.x, X, 2e-3);
  }
}

TEST(GeoParamsTable, OneRowTableUsesThatRowEverywhere) {
  GeoParams_Table_Double t(kNoMargins, SIZE{10, 1}, SIZE{20, 5});
  // With a single row there is no neighbour to blend with or take a slope from, so y moves one
  // source row per object row.
  t.Rows()[0] = GeoParams_Table_Double::Row{2.0, 1.5, 3.0};
  for (double Y : {-4.0, 0.0, 0.5, 6.0}) {
    const GeoPoint p = ObjToImg(t, 4, Y);
    EXPECT_DOUBLE_EQ(p.x, 2.0 + 4 * 1.5);
    EXPECT_DOUBLE_EQ(p.y, 3.0 + Y);
  }
  const GeoPoint q = ImgToObj(t, 8.0, 1.0);
  // (8 - 2) / 1.5 = 4, and 1 - 3 = -2.
  EXPECT_DOUBLE_EQ(q.x, 4.0);
  EXPECT_DOUBLE_EQ(q.y, -2.0);
}

TEST(GeoParamsTable, InitFromScalesCentresAndSteps) {
  GeoParams_Table_Double t;
  // Constant scales: every row the same, one source row per object row.
  ASSERT_EQ(t.InitFromScales(SIZE{300, 100}, SIZE{100, 80}, 1.0, {2.0, 1.0}, {2.0, 1.0}, {2.0, 1.0}), 0);
  ASSERT_EQ(t.Rows().size(), 80u);
  for (int k = 0; k < 80; ++k) {
    EXPECT_DOUBLE_EQ(t.Rows()[k].xScale, 2.0);
    // The object is centred on the source: centre 150 less half the object width, 50, times the
    // scale.
    EXPECT_DOUBLE_EQ(t.Rows()[k].x0, 150 - 50 * 2.0);
    EXPECT_DOUBLE_EQ(t.Rows()[k].y, 99 - k);
  }
  // Scale pairs: p0 at the last source row, p1 in the middle, divided by the factor.
  ASSERT_EQ(t.InitFromScales(SIZE{300, 100}, SIZE{100, 80}, 2.0, {2.0, 2.0}, {4.0, 3.0}, {6.0, 4.0}), 0);
  // The first number of a pair is the x scale and the second the row step; both are divided by the
  // factor, here 2 / 2.
  EXPECT_DOUBLE_EQ(t.Rows()[0].xScale, 1.0);
  EXPECT_DOUBLE_EQ(t.Rows()[0].y, 99);
  EXPECT_DOUBLE_EQ(t.Rows()[1].y, 98);  // step 2 / factor 2
  // s after row 1 = 1 + (2 + 1 * 1 / 50) / 2
  EXPECT_DOUBLE_EQ(t.Rows()[2].y, 99 - (1 + (2 + 1.0 / 50) / 2));
  // The scale is taken at the row's distance from the last source row. Row 1 is one row up, and
  // the middle lies 50 up, so it is (2 + 2 / 50) / 2 = 1.02.
  EXPECT_DOUBLE_EQ(t.Rows()[1].xScale, (2 + 2.0 * 1 / 50) / 2);
}

struct EncodeCase {
  // step is the fall in y from row 0 to row 1, which is what the word form stores in place of y.
  double x0, xScale, step;
  int32_t mode;
  GeoParams_Table_Word::Row expect;  // of row 1
  int32_t result;
};

TEST(GeoParamsTableWord, EncodingEdges) {
  // The plain form stores x0 * 256 and the parts of scale and step above 1, times 65536: 255.5,
  // 1.5 and 1.25 become 65408, 32768 and 16384. With 0x4000, three nibbles of ext add the high
  // bits of x0 and the whole parts of scale and step, so 4095.99, 15.5 and 0.5 give 0x4FF0. Values
  // out of range are clamped to the nearest limit and the result is -1.
  const EncodeCase cases[] = {
      {1.0, 1.0, 1.0, 0, {256, 0, 0, 0}, 0},
      {255.5, 1.5, 1.25, 0, {65408, 32768, 16384, 0}, 0},
      {256.0, 1.0, 1.0, 0, {65535, 0, 0, 0}, -1},       // x0 too large for the plain form
      {0.0, 0.9, 1.0, 0, {0, 0, 0, 0}, -1},             // scale below 1
      {0.0, 1.0, 2.0, 0, {0, 0, 65535, 0}, -1},         // step of 2 does not fit
      {256.0, 1.0, 1.0, 0x4000, {0, 0, 0, 0x4111}, 0},  // x0 nibble 1, scale and step 1
      {4095.99, 15.5, 0.5, 0x4000, {0xFFFD, 0x8000, 0x8000, 0x4FF0}, 0},
      {5000.0, 1.0, 1.0, 0x4000, {0xFFFF, 0, 0, 0x4F11}, -1},  // beyond 20 bits
      {1.0, 1.0, 1.0, 0xC000, {256, 0, 0, 0}, 0},              // behaves like mode 0
      {1.0, 1.0, 1.0, 0x8000, {0, 0, 0, 0x8000}, -1},          // unknown form
  };
  for (const auto& c : cases) {
    GeoParams_Table_Double d(kNoMargins, SIZE{10, 2}, SIZE{20, 10});
    d.Rows()[0] = GeoParams_Table_Double::Row{0.0, 1.0, 9.0};
    d.Rows()[1] = GeoParams_Table_Double::Row{c.x0, c.xScale, 9.0 - c.step};
    GeoParams_Table_Word w;
    // A failed conversion still fills the rows, so the clamped values are checked after -1 as
    // well.
    EXPECT_EQ(w.InitFromTableDouble(d, c.mode), c.result) << c.x0 << " mode " << c.mode;
    ASSERT_EQ(w.Rows().size(), 2u);
    const auto& r = w.Rows()[1];
    EXPECT_EQ(r.x0, c.expect.x0) << c.x0 << " mode " << c.mode;
    EXPECT_EQ(r.xd, c.expect.xd) << c.x0 << " mode " << c.mode;
    EXPECT_EQ(r.yd, c.expect.yd) << c.x0 << " mode " << c.mode;
    EXPECT_EQ(r.ext, c.expect.ext) << c.x0 << " mode " << c.mode;
    // Row 0 has no row before it to step from, so its step is stored as 0.
    EXPECT_EQ(w.Rows()[0].yd, 0);
  }
}

TEST(GeoParamsTableWord, DecodingForms) {
  using W = GeoParams_Table_Word;
  // All zero bits mean scale and step 1, not 0, because the plain form leaves the 1 implied.
  auto d = W::Decode(W::Row{0, 0, 0, 0});
  EXPECT_EQ(d.x0, 0.0);
  EXPECT_EQ(d.xScale, 1.0);
  EXPECT_EQ(d.step, 1.0);
  d = W::Decode(W::Row{0xFFFF, 0xFFFF, 0xFFFF, 0xC000});
  EXPECT_DOUBLE_EQ(d.x0, 65535 / 256.0);
  EXPECT_DOUBLE_EQ(d.xScale, 1 + 65535 / 65536.0);
  // In this form nothing is implied: the nibbles F, 2 and 1 are the high part of x0 and the whole
  // parts of scale and step.
  d = W::Decode(W::Row{0x1234, 0x8000, 0x4000, 0x4F21});
  EXPECT_DOUBLE_EQ(d.x0, (15 * 65536.0 + 0x1234) / 256);
  EXPECT_DOUBLE_EQ(d.xScale, (2 * 65536.0 + 0x8000) / 65536);
  EXPECT_DOUBLE_EQ(d.step, (1 * 65536.0 + 0x4000) / 65536);
  // An unknown form decodes to zeros throughout, so even the scale is 0 and not the implied 1.
  d = W::Decode(W::Row{100, 200, 300, 0x8000});
  EXPECT_EQ(d.x0, 0.0);
  EXPECT_EQ(d.xScale, 0.0);
  EXPECT_EQ(d.step, 0.0);
}

TEST(GeoParamsTableWord, RoundTripThroughBothForms) {
  const SIZE obj{50, 40}, src{120, 100};
  auto d = SmoothTable(kNoMargins, obj, src);
  for (int32_t mode : {0, 0x4000}) {
    GeoParams_Table_Word w;
    ASSERT_EQ(w.InitFromTableDouble(d, mode), 0);
    GeoParams_Table_Double back;
    ASSERT_EQ(back.InitFromTableWord(w), 0);
    ASSERT_EQ(back.Rows().size(), d.Rows().size());
    EXPECT_EQ(back.GetSrcSize().cy, 100);
    EXPECT_EQ(back.Rows()[0].y, 99.0);  // y(0) always on the last source row
    for (size_t k = 0; k < d.Rows().size(); ++k) {
      // Rounding to the nearest unit costs at most half a unit, 1/256 for x0 and 1/65536 for scale
      // and step.
      EXPECT_NEAR(back.Rows()[k].x0, d.Rows()[k].x0, 0.5 / 256 + 1e-12);
      EXPECT_NEAR(back.Rows()[k].xScale, d.Rows()[k].xScale, 0.5 / 65536 + 1e-12);
      if (k > 0) {
        // Steps are compared, not y itself, because y is rebuilt by summing rounded steps and its
        // error can grow with the row index.
        const double step = d.Rows()[k - 1].y - d.Rows()[k].y;
        const double stepBack = back.Rows()[k - 1].y - back.Rows()[k].y;
        EXPECT_NEAR(stepBack, step, 0.5 / 65536 + 1e-9);
      }
    }
    // Lookups of the word table equal those of its decoded double table.
    for (double X : {0.0, 13.7, 49.0})
      for (double Y : {-3.0, 0.0, 17.4, 39.0, 45.0}) {
        const GeoPoint a = ObjToImg(w, X, Y), b = ObjToImg(back, X, Y);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        // Both inverses get the same input point, so exact equality can be asked of them too.
        const GeoPoint c = ImgToObj(w, a.x, a.y), e = ImgToObj(back, a.x, a.y);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
      }
  }
}

TEST(GeoParamsTableWord, FirstRowShiftedComesBackOnLastSourceRow) {
  GeoParams_Table_Double d(kNoMargins, SIZE{4, 3}, SIZE{8, 10});
  // Only differences between rows survive packing. The rows 7, 6, 5 come back as 9, 8, 7: the
  // offset is lost and the spacing kept.
  for (auto& r : d.Rows()) r.y -= 2.0;  // first row at 7 instead of 9
  GeoParams_Table_Word w;
  ASSERT_EQ(w.InitFromTableDouble(d, 0), 0);
  GeoParams_Table_Double back;
  back.InitFromTableWord(w);
  EXPECT_EQ(back.Rows()[0].y, 9.0);
  EXPECT_EQ(back.Rows()[2].y, 7.0);
}

TEST(GeoParamsArchive, DoubleTableByteLayout) {
  GeoParams_Table_Double t(kNoMargins, SIZE{3, 2}, SIZE{5, 4});
  t.Rows()[0] = GeoParams_Table_Double::Row{1.0, 2.0, 3.0};
  t.Rows()[1] = GeoParams_Table_Double::Row{-0.5, 0.25, 1.5};
  ByteArrayArchive a;
  ASSERT_EQ(t.Write(a), 0);
  const auto& bytes = a.GetData();
  // Two rows of four doubles: x0, scale, y and one of padding.
  ASSERT_EQ(bytes.size(), 64u);
  // Doubles least significant byte first, the padding 0.0.
  const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(std::memcmp(bytes.data(), one, 8), 0);
  // Bytes 24 to 31 are the fourth double of the first row.
  for (int i = 24; i < 32; ++i) EXPECT_EQ(bytes[i], 0);
  GeoParams_Table_Double back(kNoMargins, SIZE{3, 2}, SIZE{5, 4});
  ASSERT_EQ(back.Read(a), 0);
  EXPECT_EQ(back.Rows()[1].x0, -0.5);
  EXPECT_EQ(back.Rows()[1].xScale, 0.25);
  EXPECT_EQ(back.Rows()[1].y, 1.5);
}

TEST(GeoParamsArchive, WordTableByteLayoutAndRowZeroStep) {
  GeoParams_Table_Word t(kNoMargins, SIZE{3, 2}, SIZE{5, 4});
  t.Rows()[0] = GeoParams_Table_Word::Row{0x1234, 0x5678, 0x9ABC, 0x4001};
  t.Rows()[1] = GeoParams_Table_Word::Row{1, 2, 3, 4};
  ByteArrayArchive a;
  ASSERT_EQ(t.Write(a), 0);
  // Each word is written high byte first, four to a row. The 0x9ABC in row 0 goes out as zero,
  // since that row has no step.
  const std::vector<uint8_t> expect = {0x12, 0x34, 0x56, 0x78, 0, 0, 0x40, 0x01, 0, 1, 0, 2, 0, 3, 0, 4};
  EXPECT_EQ(a.GetData(), expect);
  // A stored non-zero step of row 0 reads as 0.
  ByteArrayArchive in;
  in.GetData() = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x40, 0x01, 0, 1, 0, 2, 0, 3, 0, 4};
  GeoParams_Table_Word back(kNoMargins, SIZE{3, 2}, SIZE{5, 4});
  ASSERT_EQ(back.Read(in), 0);
  EXPECT_EQ(back.Rows()[0].yd, 0);
  EXPECT_EQ(back.Rows()[0].ext, 0x4001);
  EXPECT_EQ(back.Rows()[1].ext, 4);
}

TEST(GeoParamsArchive, ShortBlockStopsAtFirstMissingValue) {
  GeoParams_Table_Word t(kNoMargins, SIZE{3, 3}, SIZE{5, 4});
  ByteArrayArchive in;
  in.GetData() = {0, 7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 12};  // one and a half rows
  // Reading fails, but the values read before the end are kept: six words fill row 0 and the first
  // two fields of row 1, while the rest keep their defaults.
  EXPECT_EQ(t.Read(in), -1);
  EXPECT_EQ(t.Rows()[0].x0, 7);
  EXPECT_EQ(t.Rows()[1].x0, 11);
  EXPECT_EQ(t.Rows()[1].xd, 12);
  EXPECT_EQ(t.Rows()[1].yd, 0);

  GeoParams_Table_Double d(kNoMargins, SIZE{3, 2}, SIZE{5, 4});
  ByteArrayArchive dIn;
  // 40 bytes hold five doubles of the eight needed, so the data ends inside the second row.
  dIn.GetData().assign(40, 0);
  EXPECT_EQ(d.Read(dIn), -1);
}

TEST(GeoParamsArchive, KeysAndDescriptions) {
  // Thirteen rows reach a two-digit index, which shows the padding: zeros to six digits in keys,
  // blanks to four places in descriptions.
  GeoParams_Table_Double d(kNoMargins, SIZE{3, 13}, SIZE{5, 20});
  RecordingArchive rec;
  ASSERT_EQ(d.Write(rec), 0);
  ASSERT_EQ(rec.values.size(), 13u * 4);
  EXPECT_EQ(rec.values[0].name, "X0_000000");
  EXPECT_EQ(rec.values[3].name, "dummy000000");
  EXPECT_EQ(rec.values[3].description, "padding");
  // Four values per row put row 12 at index 48.
  EXPECT_EQ(rec.values[48].name, "X0_000012");
  EXPECT_EQ(rec.values[48].description, "X0[  12]");
  EXPECT_EQ(rec.values[49].name, "XD_000012");
  EXPECT_EQ(rec.values[50].name, "Y_000012");
  EXPECT_EQ(rec.values[50].description, "Y[  12]");
  EXPECT_EQ(rec.values[51].name, "dummy000012");

  GeoParams_Table_Word w(kNoMargins, SIZE{3, 13}, SIZE{5, 20});
  RecordingArchive wr;
  ASSERT_EQ(w.Write(wr), 0);
  EXPECT_EQ(wr.values[50].name, "YD_000012");
  EXPECT_EQ(wr.values[50].description, "YD[  12]");
  // The fourth word carries the extension bits, yet its key is the one the double table uses for
  // padding; only the description tells them apart.
  EXPECT_EQ(wr.values[51].name, "dummy000012");
  EXPECT_EQ(wr.values[51].description, "extension[  12]");
  EXPECT_EQ(wr.values[51].type, "ushort");
}
