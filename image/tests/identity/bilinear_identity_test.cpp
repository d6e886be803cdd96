// The AVX2 bilinear rows of the table and trapezoid corrections against the plain rows: byte for
// byte, with columns running onto, off and backwards over the source and rows that start and
// stop at its ends.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "geometry/geo_kernels.h"
#include "identity_images.h"
#include "image/GeoCorr.h"
#include "image/TrapezCorr.h"

using identity_images::ExpectSame;
using identity_images::Noise;

namespace {

struct RowsCase {
  int srcW, srcH, dstW, dstH;
  double x0, dx;       // source x of column 0 and its step on row 0
  double shift, grow;  // per row: change of x0 and of the step
  double y0, dy;       // source y of row 0 and its step
};

// x = x0 + shift * Y + X * (dx + grow * Y), y = y0 + dy * Y.
class SkewModel : public GeoParams {
 public:
  explicit SkewModel(const RowsCase& c)
      : GeoParams(RECT{0, 0, 0, 0}, SIZE{c.dstW, c.dstH}, SIZE{c.srcW, c.srcH}), c_(c) {}
  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override {
    out.x = c_.x0 + c_.shift * in.y + in.x * (c_.dx + c_.grow * in.y);
    out.y = c_.y0 + c_.dy * in.y;
    return out;
  }
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override { return out = in; }

 private:
  RowsCase c_;
};

class BilinearRowsIdentity : public ::testing::TestWithParam<RowsCase> {};

TEST_P(BilinearRowsIdentity, TableCorrectionGivesThePlainBytes) {
  const RowsCase c = GetParam();
  for (bool bottomUp : {false, true}) {
    const Img8Bit src = Noise(c.srcW, c.srcH, bottomUp, 5);
    const SkewModel model(c);
    Img8Bit want, got;
    want.Alloc(c.dstW, c.dstH, false);
    got.Alloc(c.dstW, c.dstH, false);
    geo_detail::LimitInstructionSet(0);
    GeoCorr_Table_FixedPt(model, 17).Transform(want, src);
    geo_detail::LimitInstructionSet(1);
    GeoCorr_Table_FixedPt(model, 17).Transform(got, src);
    ExpectSame(want, got);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BilinearRowsIdentity,
    ::testing::Values(RowsCase{3008, 40, 1600, 20, 2.3, 1.87, 0.0, 0.0, 0.4, 1.9},   // to the right end
                      RowsCase{301, 21, 160, 20, -3.0, 1.0, 0.0, 0.0, -0.6, 1.0},    // starts left of it
                      RowsCase{101, 9, 240, 8, 0.25, 0.5, 0.0, 0.0, 0.0, 1.0},       // runs off the end
                      RowsCase{257, 13, 180, 12, 255.5, -1.3, 0.0, 0.0, 0.5, 1.0},   // backwards
                      RowsCase{5, 4, 16, 3, 0.0, 0.26, 0.0, 0.0, 0.1, 1.0},          // narrower than a load
                      RowsCase{999, 60, 400, 50, 10.0, 2.2, 3.7, 0.004, 0.3, 1.17},  // keystone-like
                      RowsCase{640, 30, 333, 30, 600.0, 1.0, -25.0, 0.0, 29.0, -1.0}));

// A source whose last row ends at an unreadable page: the rows read nothing past it.
TEST(BilinearRowsBounds, NoReadPastTheEndOfTheLastRow) {
  const int w = 64, h = 4;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const std::unique_ptr<void, std::function<void(void*)>> unmap(map,
                                                                [page](void* m) { munmap(m, 2 * page); });
  uint8_t* guard = static_cast<uint8_t*>(map) + page;
  ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
  {
    Img8Bit src;
    ASSERT_EQ(src.SetMemPtr(guard - w * h, false, w, h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src.GetLine(y)[x] = static_cast<uint8_t>(x * 7 + y);
    // Every row on the last source row, the columns running up to its last pair of pixels.
    const SkewModel model(RowsCase{w, h, w, 2, 0.0, 62.5 / 63, 0.0, 0.0, h - 1.0, 0.0});
    Img8Bit out;
    out.Alloc(w, 2, false);
    for (int level : {0, 1}) {
      geo_detail::LimitInstructionSet(level);
      GeoCorr_Table_FixedPt(model, 0).Transform(out, src);
      EXPECT_EQ(out.GetLine(1)[w - 1], (src.GetLine(h - 1)[w - 2] + src.GetLine(h - 1)[w - 1] + 1) / 2);
    }
  }
}

TEST(BilinearTruncIdentity, TrapezoidCorrectorGivesThePlainBytes) {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = 1.7;
  p.m_dCoeff22 = 1.3;
  p.m_dCoeff32 = -0.0005;
  p.m_aImgOriginX = 160;  // the right corners within a column of the edge
  p.m_aImgOriginY = 110;
  p.objWidth = 160;
  p.objHeight = 150;
  p.m_aDestOriginX = 80;
  p.m_aDestOriginY = 75;
  const Img8Bit src = Noise(301, 221, true, 8);
  Img8Bit want, got;
  want.Alloc(160, 150, false);
  got.Alloc(160, 150, false);
  TrapezCorr_IncFixPt corr;
  ASSERT_EQ(corr.Init(p), 0);
  geo_detail::LimitInstructionSet(0);
  ASSERT_EQ(corr.Transform(src, want), 0);
  geo_detail::LimitInstructionSet(1);
  ASSERT_EQ(corr.Transform(src, got), 0);
  ExpectSame(want, got);
}

}  // namespace
