// The geometry models of the R5B, Q4, R5A and R5C channels: their alignments put the named sensor
// points where the models say, and margins widen the destination.
#include <gtest/gtest.h>

#include "models/ModelParamsR5Q4.h"

namespace ORVA {
namespace {

GeoPoint toObj(const TrapezParams& t, double x, double y) {
  GeoPoint out{};
  EXPECT_EQ(t.PtImgToObj(GeoPoint{x, y}, out), 0);
  return out;
}

TEST(R5Q4Params, TrapezoidAlignments) {
  // Q4: sensor row 875 onto the last object row, column 640 onto the destination's x origin.
  const TrapezParams q4 = GeoCorrTrapez_Params_Q4(Rect(0, 0, 0, 0)).Record();
  EXPECT_NEAR(toObj(q4, 100.0, 875.0).y, 749.0, 1e-9);
  EXPECT_NEAR(toObj(q4, 640.0, q4.m_aImgOriginY).x, 400.0, 1e-9);
  EXPECT_EQ(q4.objWidth, 800);

  // R5A and R5C: the sensor's last row onto the last object row.
  const GeoParams_Table_Double_R5A r5a(RECT{0, 0, 0, 0});
  EXPECT_NEAR(toObj(r5a.trapez, 2000.0, 3023.0).y, 2559.0, 1e-9);
  const GeoParams_Table_Double_R5C r5c(RECT{0, 0, 0, 0});
  EXPECT_NEAR(toObj(r5c.trapez, 2000.0, 3023.0).y, 2599.0, 1e-9);
}

TEST(R5Q4Params, TablesMapOntoTheirObjectImages) {
  struct Case {
    const char* name;
    GeoParams_Table_Double table;
    SIZE dst;
  } cases[] = {
      {"R5B", GeoParams_Table_Double_R5B(Rect(0, 0, 0, 0)), SIZE{1600, 1500}},
      {"R5B raw", GeoParams_Table_Double_R5B(Rect(180, 380, 180, 50)), SIZE{1960, 1930}},
      {"Q4", GeoParams_Table_Double_Q4(Rect(0, 0, 0, 0)), SIZE{800, 750}},
      {"Q4 raw", GeoParams_Table_Double_Q4(Rect(200, 200, 200, 200)), SIZE{1200, 1150}},
      {"R5A raw", GeoParams_Table_Double_R5A(RECT{400, 400, 400, 400}), SIZE{3296, 3360}},
      {"R5C raw", GeoParams_Table_Double_R5C(RECT{400, 400, 400, 400}), SIZE{3200, 3400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.table.GetDstSize().cx, c.dst.cx);
    EXPECT_EQ(c.table.GetDstSize().cy, c.dst.cy);
    EXPECT_EQ(c.table.Rows().size(), static_cast<size_t>(c.table.GetObjSize().cy));
    // Every object point of the centre row lies inside the sensor.
    const SIZE src = c.table.GetSrcSize();
    const RECT m = c.table.GetMargins();
    const int32_t y = m.top + c.table.GetObjSize().cy / 2;
    for (int32_t x = m.left; x < m.left + c.table.GetObjSize().cx; x += 50) {
      GeoPoint img{};
      c.table.PtObjToImg(img, GeoPoint{double(x), double(y)});
      EXPECT_GE(img.x, 0.0) << x;
      EXPECT_LT(img.x, double(src.cx)) << x;
      EXPECT_GE(img.y, 0.0) << x;
      EXPECT_LT(img.y, double(src.cy)) << x;
    }
  }
}

TEST(R5Q4Params, MtfSetsCarryTheirNames) {
  MTF_Params a, b;
  MTF_Params_R5A_Palm_Avg(a, 1);
  MTF_Params_R5C_Palm_Avg(b, 1);
  EXPECT_STREQ(a.name, "MTF_Params_R5A_Palm_Avg");
  EXPECT_STREQ(b.name, "MTF_Params_R5C_Palm_Avg");
  EXPECT_EQ(a.kernelSize, 4);
  EXPECT_EQ(a.coeffSum, b.coeffSum);
  EXPECT_EQ(MTF_Params_R5B().kernelSize, 3);
  EXPECT_EQ(MTF_Params_Q4().kernelSize, 2);
}

}  // namespace
}  // namespace ORVA
