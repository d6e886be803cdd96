// The trapezoid-computed geometry tables: sizes and row counts, and the alignment point each
// model promises (the last sensor row on the last object row for the R7C tables, the sensor's
// bottom centre on the object's bottom centre for the single-finger tables).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "models/ChannelHalvikTIR.h"
#include "models/ChannelMoskelIdV2.h"
#include "models/GeoTables_R7C.h"

namespace ORVA {
namespace {

struct R7CTable {
  const char* name;
  std::function<GeoParams_Table_Double_R7CTrapez*(const Rect&)> make;
  int32_t margin;
  SIZE object, source;
};

const R7CTable kTables[] = {
    {"FULL",
     [](const Rect& m) { return new GeoParams_Table_Double_FULL_R7C(m); },
     512,
     {4992, 5120},
     {10016, 7104}},
    {"500",
     [](const Rect& m) { return new GeoParams_Table_Double_R7C_500PPI(m); },
     256,
     {2496, 2560},
     {5008, 3552}},
    {"125",
     [](const Rect& m) { return new GeoParams_Table_Double_R7C_125PPI(m); },
     64,
     {624, 640},
     {1252, 888}},
    {"FULL_v89",
     [](const Rect& m) { return new GeoParams_Table_Double_FULL_R7C_v89(m); },
     512,
     {4992, 5120},
     {10016, 7104}},
    {"v89_500",
     [](const Rect& m) { return new GeoParams_Table_Double_R7C_v89_500PPI(m); },
     256,
     {2496, 2560},
     {5008, 3552}},
    {"v89_125",
     [](const Rect& m) { return new GeoParams_Table_Double_R7C_v89_125PPI(m); },
     64,
     {624, 640},
     {1252, 888}},
};

TEST(R7CGeometryTables, SizesRowsAndBottomAlignment) {
  for (const R7CTable& t : kTables) {
    SCOPED_TRACE(t.name);
    const int32_t m = t.margin;
    std::unique_ptr<GeoParams_Table_Double_R7CTrapez> table(t.make(Rect(m, m, m, m)));
    EXPECT_EQ(table->GetObjSize().cx, t.object.cx);
    EXPECT_EQ(table->GetObjSize().cy, t.object.cy);
    EXPECT_EQ(table->GetSrcSize().cx, t.source.cx);
    EXPECT_EQ(table->GetSrcSize().cy, t.source.cy);
    EXPECT_EQ(table->GetDstSize().cx, t.object.cx + 2 * m);
    EXPECT_EQ(table->GetDstSize().cy, t.object.cy + 2 * m);
    ASSERT_EQ(table->Rows().size(), static_cast<size_t>(t.object.cy));
    // Row 0 stands for the last object row: it samples the last sensor row.
    EXPECT_NEAR(table->Rows()[0].y, t.source.cy - 1.0, 1e-6);
    GeoPoint img;
    ASSERT_EQ(table->GetTrapezParams().PtObjToImg(GeoPoint{t.object.cx / 2.0, t.object.cy - 1.0}, img), 0);
    EXPECT_NEAR(img.y, t.source.cy - 1.0, 1e-6);
    // The object area lies inside the sensor frame.
    for (const auto& row : table->Rows()) {
      EXPECT_GE(row.y, -1.0);
      EXPECT_GE(row.x0, -1.0);
      EXPECT_LE(row.x0 + row.xScale * (t.object.cx - 1), t.source.cx);
      if (::testing::Test::HasFailure()) break;
    }
  }
}

TEST(R7CGeometryTables, TheV89FormDiffersOnlyInItsRows) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kTables[i].name);
    const Rect none(0, 0, 0, 0);
    std::unique_ptr<GeoParams_Table_Double_R7CTrapez> standard(kTables[i].make(none)),
        v89(kTables[i + 3].make(none));
    EXPECT_EQ(standard->GetObjSize().cy, v89->GetObjSize().cy);
    EXPECT_EQ(standard->GetSrcSize().cx, v89->GetSrcSize().cx);
    EXPECT_NE(standard->Rows()[0].x0, v89->Rows()[0].x0);
  }
}

// The reduced tables are the full model at a coarser grid: their rows sample the same sensor
// places, divided.
TEST(R7CGeometryTables, ReducedTablesScaleTheFullModel) {
  const GeoParams_Table_Double_FULL_R7C full(Rect(0, 0, 0, 0));
  const GeoParams_Table_Double_R7C_125PPI low(Rect(0, 0, 0, 0));
  GeoPoint a, b;
  full.GetTrapezParams().PtObjToImg(GeoPoint{800.0, 4000.0}, a);
  low.GetTrapezParams().PtObjToImg(GeoPoint{100.0, 500.0}, b);
  EXPECT_NEAR(b.x, a.x / 8.0, 0.5);
  EXPECT_NEAR(b.y, a.y / 8.0, 0.5);
}

TEST(R7CGeometryTables, DeletedThroughTheArchiveBase) {
  IArchivableObject* table = new GeoParams_Table_Double_R7C_v89_125PPI(Rect(64, 64, 64, 64));
  delete table;  // the leak check sees a partial delete
}

TEST(SingleFingerGeometryTables, MeetTheirAlignmentPoints) {
  struct Case {
    const char* name;
    std::function<GeoParams_Table_Double*()> make;
    SIZE source;
    GeoPoint anchor;
  } cases[] = {
      {"MoskelIdV2",
       [] { return new GeoParams_Table_Double_MoskelIdV2(Rect(0, 0, 0, 0)); },
       {2592, 1944},
       {1296.0, 1943.0}},
      {"HALVIK_TIR12",
       [] { return new GeoParams_Table_Double_HALVIK_TIR12(Rect(0, 0, 0, 0)); },
       {3840, 2492},
       {1916.0, 2491.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GeoParams_Table_Double> table(c.make());
    EXPECT_EQ(table->GetObjSize().cx, 1600);
    EXPECT_EQ(table->GetObjSize().cy, 1500);
    EXPECT_EQ(table->GetSrcSize().cx, c.source.cx);
    EXPECT_EQ(table->GetSrcSize().cy, c.source.cy);
    ASSERT_EQ(table->Rows().size(), 1500u);
    GeoPoint img;
    table->PtObjToImg(img, GeoPoint{800.0, 1499.0});
    EXPECT_NEAR(img.x, c.anchor.x, 1e-6);
    EXPECT_NEAR(img.y, c.anchor.y, 1e-6);
  }
  // The margins move the object area, not the model.
  const GeoParams_Table_Double_MoskelIdV2 plain(Rect(0, 0, 0, 0)), framed(Rect(150, 300, 150, 100));
  EXPECT_EQ(framed.GetDstSize().cx, 1900);
  EXPECT_EQ(framed.GetDstSize().cy, 1900);
  EXPECT_DOUBLE_EQ(framed.Rows()[0].x0, plain.Rows()[0].x0);
}

}  // namespace
}  // namespace ORVA
