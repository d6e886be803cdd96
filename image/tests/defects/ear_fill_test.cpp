#include <gtest/gtest.h>

#include "image/GeoCorr.h"
#include "image/GeoCorrEarFill.h"
#include "image/GeoTrapez.h"

namespace {

const RECT kNoMargins{0, 0, 0, 0};

GeoParams_Table_Double Keystone(SIZE src, SIZE obj) {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = 1.0;
  p.m_dCoeff22 = 0.9;
  p.m_dCoeff32 = 0.002;  // the top rows reach beyond the source: two upper ears
  p.m_aImgOriginX = src.cx / 2;
  p.m_aImgOriginY = src.cy / 2;
  p.objWidth = obj.cx;
  p.objHeight = obj.cy;
  p.m_aDestOriginX = obj.cx / 2;
  p.m_aDestOriginY = obj.cy / 2;
  GeoParams_Table_Double t;
  t.InitFromTrapez(src, p);
  return t;
}

}  // namespace

TEST(GeoCorrEarFill, IdentityTableHasNoEars) {
  GeoParams_Table_Double t(kNoMargins, SIZE{40, 30}, SIZE{40, 30});
  GeoCorrEarFill fill(t, false, false);
  EXPECT_TRUE(fill.IsValid());
  for (const auto* e : {&fill.m_earTL, &fill.m_earTR, &fill.m_earBL, &fill.m_earBR}) {
    EXPECT_EQ(e->x, 0);
    EXPECT_EQ(e->y, 0);
  }
  EXPECT_EQ(fill.GetProgram().words, (std::vector<uint16_t>{0x0000}));
  // Marking the last source column uncovers the last destination column (it interpolates from it).
  GeoCorrEarFill marked(t, true, false);
  EXPECT_EQ(marked.m_earTR.x, 1);
  EXPECT_EQ(marked.m_earTR.y, 30);
  EXPECT_EQ(marked.m_earBR.y, 30);
}

TEST(GeoCorrEarFill, FirstRowStartingLeftOfTheSource) {
  GeoParams_Table_Double t(RECT{2, 2, 2, 2}, SIZE{40, 30}, SIZE{40, 30});
  t.Rows().back().x0 = -3.0;  // the last entry stands for the first object row
  GeoCorrEarFill fill(t, false, true);
  EXPECT_TRUE(fill.IsValid());
  EXPECT_EQ(fill.m_earTL.x, 3);
  EXPECT_EQ(fill.m_earTL.y, 1);
  EXPECT_EQ(fill.m_earTR.x, 0);  // x + 37 ... the row ends 3 pixels short of the last column, inside
  EXPECT_TRUE(fill.GetProgram().words.empty());  // measured, no program
}

TEST(GeoCorrEarFill, FillsEveryUncoveredPixelOfAKeystoneCorrection) {
  const SIZE src{160, 120}, obj{150, 110};
  GeoParams_Table_Double table = Keystone(src, obj);
  GeoCorrEarFill fill(table, false, false);
  ASSERT_TRUE(fill.IsValid());
  EXPECT_GT(fill.m_earTL.x, 0);
  EXPECT_GT(fill.m_earTR.x, 0);
  EXPECT_GT(fill.m_earTL.y, 0);
  ASSERT_GT(fill.GetProgram().words.size(), 1u);

  Img8Bit raw, corrected;
  ASSERT_EQ(raw.Alloc(src.cx, src.cy, false), 0);
  for (int y = 0; y < src.cy; ++y)
    for (int x = 0; x < src.cx; ++x) raw.GetLine(y)[x] = uint8_t(40 + x / 2 + y / 3);
  // The object area sits inside a larger image with a frame around it.
  table.SetMargins(RECT{5, 4, 3, 2});
  GeoCorr_Table_FixedPt corr(table, 255);
  const SIZE d = table.GetDstSize();
  ASSERT_EQ(corrected.Alloc(d.cx, d.cy, false), 0);
  ASSERT_EQ(corr.Transform(corrected, raw), 0);
  int before = 0;
  for (int y = 0; y < obj.cy; ++y)
    for (int x = 0; x < obj.cx; ++x) before += corrected.GetLine(y + 4)[x + 5] == 255;
  ASSERT_GT(before, 0);
  ASSERT_EQ(fill.Apply(corrected, POINT{5, 4}), 0);
  for (int y = 0; y < obj.cy; ++y)
    for (int x = 0; x < obj.cx; ++x) {
      const int v = corrected.GetLine(y + 4)[x + 5];
      ASSERT_LT(v, 255) << x << "," << y;  // every ear pixel now comes from the covered picture
      ASSERT_GE(v, 40);
    }
}
