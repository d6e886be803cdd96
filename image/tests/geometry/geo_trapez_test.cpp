/*
 * Checks the mapping between object and image coordinates on three levels: the TrapezParams
 * record, the models built on it or on a linearly varying resolution, and tables of rows sampled
 * from either. Points go forward with PtObjToImg and back with PtImgToObj, and have to return to
 * where they started. The record takes the input point first and returns a status, while the
 * models take the output first and add margins, so argument order differs between neighbouring
 * calls. Init comes before the coefficients are set because it resets them. The archive tests pin
 * the byte layout that Write and Read share.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/ByteArrayArchive.h"
#include "image/GeoTrapez.h"
#include "recording_archive.h"

namespace {

// Both origins sit at the centres of their images, 1504 x 1104 in a 3008 x 2208 source and 800 x
// 750 in a 1600 x 1500 object. The non-zero m_dCoeff32 makes the mapping projective, so a mistake
// in the denominator shows up in the tests that use this record.
TrapezParams Keystone() {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = 1.8;
  p.m_dCoeff22 = 1.4;
  p.m_dCoeff32 = -0.0002;
  p.m_aImgOriginX = 1504;
  p.m_aImgOriginY = 1104;
  p.objWidth = 1600;
  p.objHeight = 1500;
  p.m_aDestOriginX = 800;
  p.m_aDestOriginY = 750;
  return p;
}

}  // namespace

TEST(TrapezParams, InitGivesIdentityAndDefaults) {
  TrapezParams p;
  // A stale coefficient that Init has to overwrite; if 7 survived, the identity checks below would
  // fail for every point with x other than 0.
  p.m_dCoeff11 = 7;
  p.Init(3);
  EXPECT_EQ(p.type, 3);
  EXPECT_EQ(p.srcRect.left, -1);
  EXPECT_EQ(p.srcRect.bottom, 1);
  for (const GeoPoint in : {GeoPoint{0, 0}, GeoPoint{123.5, -40}, GeoPoint{-7, 999}}) {
    GeoPoint out;
    ASSERT_EQ(p.PtObjToImg(in, out), 0);
    EXPECT_EQ(out.x, in.x);
    EXPECT_EQ(out.y, in.y);
    ASSERT_EQ(p.PtImgToObj(in, out), 0);
    EXPECT_EQ(out.x, in.x);
    EXPECT_EQ(out.y, in.y);
  }
}

TEST(TrapezParams, DestinationOriginAndScale) {
  TrapezParams p;
  p.Init(1);
  p.m_aDestOriginX = 100;
  p.m_aImgOriginX = 50;
  p.m_dCoeff11 = 2;
  GeoPoint out;
  // The destination origin is subtracted before scaling: X = 100 gives 50 + 2 * 0 = 50, and X =
  // 101 gives 50 + 2 * 1 = 52.
  p.PtObjToImg(GeoPoint{100, 0}, out);
  EXPECT_EQ(out.x, 50);
  p.PtObjToImg(GeoPoint{101, 0}, out);
  EXPECT_EQ(out.x, 52);
}

TEST(TrapezParams, SingularDenominator) {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff32 = 0.001;
  GeoPoint out{5, 6};
  // The denominator is 1 + 0.001 * -1000 = 0, so the record reports -625 and leaves the output
  // point alone.
  EXPECT_EQ(p.PtObjToImg(GeoPoint{0, -1000}, out), -625);
  EXPECT_EQ(out.x, 5);  // untouched
  EXPECT_EQ(out.y, 6);
  // The model computes without a test.
  GeoParams_Trapez m(RECT{0, 0, 0, 0}, SIZE{0, 0}, p);
  GeoPoint q;
  // X = 3 keeps the numerator non-zero, so the unchecked division gives an infinity. Callers of
  // the model get no status and have to look at the result itself.
  m.PtObjToImg(q, GeoPoint{3, -1000});
  EXPECT_FALSE(std::isfinite(q.x));
  // Inverse singular: c22 - c32 * b = 0.
  p.m_dCoeff22 = 1.0;
  EXPECT_EQ(p.PtImgToObj(GeoPoint{0, 1000}, out), -625);
}

TEST(TrapezParams, InverseIsExact) {
  const TrapezParams p = Keystone();
  for (double X : {0.0, 333.3, 1599.0})
    for (double Y : {0.0, 777.7, 1499.0}) {
      GeoPoint img, obj;
      ASSERT_EQ(p.PtObjToImg(GeoPoint{X, Y}, img), 0);
      ASSERT_EQ(p.PtImgToObj(img, obj), 0);
      EXPECT_NEAR(obj.x, X, 1e-9);
      EXPECT_NEAR(obj.y, Y, 1e-9);
    }
  GeoPoint c[4];
  ASSERT_EQ(p.CalcCorners(0, 0, 1600, 1500, c), 0);
  GeoPoint e;
  p.PtObjToImg(GeoPoint{1599, 1499}, e);
  // The last corner is the centre of the last pixel, (1599, 1499), and not the outer edge (1600,
  // 1500).
  EXPECT_EQ(c[3].x, e.x);
  EXPECT_EQ(c[3].y, e.y);
}

TEST(TrapezParams, Alignments) {
  TrapezParams p = Keystone();
  // The last row is objHeight - 1 = 1499, so mapping image y 2000 back has to give 1499.
  p.AlignLastRowToImgY(2000.0);
  GeoPoint obj;
  p.PtImgToObj(GeoPoint{1504, 2000.0}, obj);
  EXPECT_NEAR(obj.y, 1499, 1e-9);

  p = Keystone();
  // With unit scale and no projective term, aiming at the image origin's own y leaves no distance
  // to scale, and the alignment has to move m_aObjOriginY instead; the last check confirms that it
  // changed.
  p.m_dCoeff22 = 1;
  p.m_dCoeff32 = 0;
  const double oy = p.m_aObjOriginY;
  p.AlignLastRowToImgY(p.m_aImgOriginY);
  p.PtImgToObj(GeoPoint{0, p.m_aImgOriginY}, obj);
  EXPECT_NEAR(obj.y, 1499, 1e-9);
  EXPECT_NE(p.m_aObjOriginY, oy);

  p = Keystone();
  p.AlignLeftToImgX(200.0);
  // The check is made on the image origin's row, and the aligned column comes back as
  // m_aDestOriginX rather than as column 0.
  p.PtImgToObj(GeoPoint{200.0, p.m_aImgOriginY}, obj);
  EXPECT_NEAR(obj.x, p.m_aDestOriginX, 1e-9);

  p = Keystone();
  p.AlignOrigin(GeoPoint{1000, 900}, GeoPoint{20, 30});
  p.PtImgToObj(GeoPoint{1000, 900}, obj);
  EXPECT_NEAR(obj.x, 20, 1e-9);
  EXPECT_NEAR(obj.y, 30, 1e-9);
}

TEST(GeoParamsTrapez, DefaultModelMapsCentreToCentre) {
  GeoParams_Trapez m(RECT{0, 0, 0, 0}, SIZE{1600, 1500}, SIZE{3008, 2208});
  GeoPoint img;
  m.PtObjToImg(img, GeoPoint{800, 750});
  EXPECT_EQ(img.x, 1504);
  EXPECT_EQ(img.y, 1104);
}

TEST(GeoParamsTrapez, MarginsShiftObjectSpace) {
  const TrapezParams p = Keystone();
  GeoParams_Trapez m(RECT{10, 20, 0, 0}, SIZE{3008, 2208}, p);
  for (double X : {10.0, 500.5})
    for (double Y : {20.0, 1000.25}) {
      GeoPoint a, b, back;
      m.PtObjToImg(a, GeoPoint{X, Y});
      // The model subtracts the left and top margins before it applies the record, so model point
      // (10, 20) is record point (0, 0).
      p.PtObjToImg(GeoPoint{X - 10, Y - 20}, b);
      EXPECT_NEAR(a.x, b.x, 1e-9);
      EXPECT_NEAR(a.y, b.y, 1e-9);
      m.PtImgToObj(back, a);
      EXPECT_NEAR(back.x, X, 1e-9);
      EXPECT_NEAR(back.y, Y, 1e-9);
    }
}

TEST(GeoParamsTrapez, ArchiveIs64BytesAndRoundTrips) {
  GeoParams_Trapez m(RECT{0, 0, 0, 0}, SIZE{3008, 2208}, Keystone());
  ByteArrayArchive a;
  ASSERT_EQ(m.Write(a), 0);
  // Seven doubles and two int32 values: 7 * 8 + 2 * 4 = 64.
  ASSERT_EQ(a.GetData().size(), 64u);
  // The two int32 members close the block, most significant byte first.
  const std::vector<uint8_t> tail(a.GetData().end() - 8, a.GetData().end());
  // 0x0320 is 800 and 0x02EE is 750, the destination origin set by Keystone.
  EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0x03, 0x20, 0, 0, 0x02, 0xEE}));
  GeoParams_Trapez back(RECT{0, 0, 0, 0}, SIZE{1, 1}, SIZE{3008, 2208});
  ASSERT_EQ(back.Read(a), 0);
  EXPECT_EQ(back.m_dCoeff32, -0.0002);
  EXPECT_EQ(back.m_aDestOriginY, 750);

  RecordingArchive rec;
  m.Write(rec);
  ASSERT_EQ(rec.values.size(), 9u);
  EXPECT_EQ(rec.values[2].name, "m_dCoeff32");
  EXPECT_EQ(rec.values[2].description, "proj. distortion coefficient");
  EXPECT_EQ(rec.values[8].type, "int");
  EXPECT_EQ(rec.values[8].description, "dest. image offset (y)");

  // A short block stops at the first missing member; the members before keep their new values.
  ByteArrayArchive shortBlock;
  // Twenty bytes hold two whole doubles and half of the third, so m_dCoeff22 is read while
  // m_dCoeff32 keeps the 0.0 of the fresh model.
  shortBlock.GetData().assign(a.GetData().begin(), a.GetData().begin() + 20);
  GeoParams_Trapez partial(RECT{0, 0, 0, 0}, SIZE{1, 1}, SIZE{3008, 2208});
  EXPECT_EQ(partial.Read(shortBlock), -1);
  EXPECT_EQ(partial.m_dCoeff22, 1.4);
  EXPECT_EQ(partial.m_dCoeff32, 0.0);
}

TEST(GeoParamsTrapezLinRes, ForwardInverseAndArchive) {
  GeoParams_TrapezLinRes m(RECT{4, 6, 0, 0}, SIZE{800, 750}, SIZE{1600, 1200});
  m.m_slopeX = 40;
  m.m_slopeY = -30;  // the inverse takes the root of a falling vertical resolution
  m.m_interceptionX = 900;
  m.m_interceptionY = 800;
  m.m_offsetX = -0.8;
  m.m_offsetY = 0.1;
  // With margins 4 and 6, these run from the first object column and row to the last: 4 + 799 =
  // 803 and 6 + 749 = 755.
  for (double X : {4.0, 400.0, 803.0})
    for (double Y : {6.0, 300.0, 755.0}) {
      GeoPoint img, obj;
      m.PtObjToImg(img, GeoPoint{X, Y});
      m.PtImgToObj(obj, img);
      EXPECT_NEAR(obj.x, X, 1e-6);
      EXPECT_NEAR(obj.y, Y, 1e-6);
    }
  ByteArrayArchive a;
  ASSERT_EQ(m.Write(a), 0);
  EXPECT_EQ(a.GetData().size(), 64u);
  GeoParams_TrapezLinRes back;
  ASSERT_EQ(back.Read(a), 0);
  EXPECT_EQ(back.m_interceptionY, 800);
  EXPECT_EQ(back.m_targetResY, 500);
  RecordingArchive rec;
  m.Write(rec);
  EXPECT_EQ(rec.values[5].name, "m_offsetY");
  EXPECT_EQ(rec.values[5].description, "vert. object frame offset from platen's top middle [inch]");

  // Without a vertical slope the forward mapping still works.
  m.m_slopeY = 0;
  GeoPoint img;
  m.PtObjToImg(img, GeoPoint{10, 10});
  EXPECT_TRUE(std::isfinite(img.x));
  EXPECT_TRUE(std::isfinite(img.y));
}

TEST(GeoParamsTable, SampledFromTrapezAndLinRes) {
  const TrapezParams p = Keystone();
  GeoParams_Table_Double t;
  ASSERT_EQ(t.InitFromTrapez(SIZE{3008, 2208}, p), 0);
  ASSERT_EQ(t.Rows().size(), 1500u);
  EXPECT_EQ(t.GetObjSize().cx, 1600);
  // Rows reproduce the record along each object row (x is linear along a row).
  for (int r : {0, 700, 1499}) {
    // The table is stored bottom row first, so object row 0 is entry 1499 and row 1499 is entry 0.
    // PtObjToImg does this flip itself and takes the row counted from the top.
    const auto& row = t.Rows()[1499 - r];
    GeoPoint a;
    p.PtObjToImg(GeoPoint{1200, double(r)}, a);
    EXPECT_NEAR(row.x0 + 1200 * row.xScale, a.x, 1e-9);
    EXPECT_NEAR(row.y, a.y, 1e-9);
    GeoPoint viaTable;
    t.PtObjToImg(viaTable, GeoPoint{1200, double(r)});
    EXPECT_NEAR(viaTable.x, a.x, 1e-9);
    EXPECT_NEAR(viaTable.y, a.y, 1e-9);
  }

  GeoParams_TrapezLinRes lin(RECT{5, 5, 5, 5}, SIZE{100, 80}, SIZE{400, 300});
  lin.m_slopeY = 2;
  lin.m_interceptionY = 250;
  lin.m_interceptionX = 300;
  lin.m_offsetX = -0.1;
  GeoParams_Table_Double l;
  ASSERT_EQ(l.InitFromLinRes(lin), 0);
  ASSERT_EQ(l.Rows().size(), 80u);
  GeoPoint a;
  // Entry 0 is the bottom row, and x0 belongs to object column 0, which the model addresses as X =
  // 5 because of its left margin.
  lin.PtObjToImg(a, GeoPoint{5 + 0, 5 + 79});  // the last object row, margins included
  EXPECT_NEAR(l.Rows()[0].x0, a.x, 1e-9);
  EXPECT_NEAR(l.Rows()[0].y, a.y, 1e-9);
}
