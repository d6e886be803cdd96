// The fast row forms against the plain loops they replace: byte for byte, over sizes, edge
// widths and factors that put columns at and past the ends of the rows.
#include <gtest/gtest.h>

#include <random>

#include "identity_images.h"
#include "image/GeoScaleX.h"
#include "image/RankFilter.h"
#include "simd_rows/pick_rows.h"
#include "simd_rows/scale_x_rows.h"

using identity_images::ExpectSame;
using identity_images::Noise;

namespace {

struct ScaleCase {
  // left becomes the left field of the model's margin rectangle and may be negative, as in the
  // case with -7.
  int srcW, dstW, h, left;
  double factor;
};

class ScaleXIdentity : public ::testing::TestWithParam<ScaleCase> {};

// Level 0 produces the reference, and levels 1 and 2 have to match it byte for byte. The limit is
// set through a free function and not passed to the corrector, so it is shared state: it has to be
// set before each run and put back to 2 at the end for the tests that follow.
TEST_P(ScaleXIdentity, EveryFormGivesThePlainBytes) {
  const ScaleCase c = GetParam();
  const Img8Bit src = Noise(c.srcW, c.h, true, 3);
  GeoParams_ScaleX model(RECT{c.left, 0, 0, 0}, SIZE{c.dstW, c.h}, SIZE{c.srcW, c.h});
  model.SetFactor(c.factor);
  Img8Bit want, got;
  want.Alloc(c.dstW, c.h, true);
  got.Alloc(c.dstW, c.h, true);
  scale_x_rows::LimitInstructionSet(0);
  GeoCorr_ScaleX(model, 42).Transform(want, src);
  for (int level : {1, 2}) {
    scale_x_rows::LimitInstructionSet(level);
    GeoCorr_ScaleX(model, 42).Transform(got, src);
    ExpectSame(want, got);
  }
  scale_x_rows::LimitInstructionSet(2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaleXIdentity,
                         ::testing::Values(ScaleCase{3008, 1600, 4, 0, 3008.0 / 1600},
                                           ScaleCase{801, 425, 3, 0, 1.88}, ScaleCase{64, 70, 2, 0, 0.9},
                                           ScaleCase{40, 30, 2, 3, 1.3}, ScaleCase{100, 40, 2, 0, 2.5},
                                           ScaleCase{17, 9, 1, 0, 1.999}, ScaleCase{5, 8, 2, 0, 0.5},
                                           ScaleCase{300, 200, 2, -7, 1.5}));

struct PickCase {
  int w, h, r, rank;  // rank 0 minimum, else maximum
};

class MinMaxIdentity : public ::testing::TestWithParam<PickCase> {};

TEST_P(MinMaxIdentity, FusedRowsGiveThePlainBytes) {
  const PickCase c = GetParam();
  // The window has (2r + 1) squared pixels and ranks count from 0, so r = 1 gives 9 pixels with
  // the minimum at rank 0 and the maximum at rank 8. With r = 0 the only pixel is both.
  const int n = (2 * c.r + 1) * (2 * c.r + 1);
  const int rank = c.rank == 0 ? 0 : n - 1;
  const Img8Bit src = Noise(c.w, c.h, false, 9);
  Img8Bit want, got;
  want.Alloc(c.w, c.h, false);
  got.Alloc(c.w, c.h, false);
  pick_rows::LimitInstructionSet(0);
  ASSERT_EQ(RankFilter(SIZE{c.r, c.r}, rank).Filter(src, want), 0);
  for (int level : {1, 2}) {
    pick_rows::LimitInstructionSet(level);
    ASSERT_EQ(RankFilter(SIZE{c.r, c.r}, rank).Filter(src, got), 0);
    ExpectSame(want, got);
  }
  pick_rows::LimitInstructionSet(2);
}

// Widths 31, 33 and 65 lie one off a multiple of 32, which exercises the leftover pixels at the
// end of a row. In the 3 x 3 case with r = 1, only the centre pixel has a complete window.
INSTANTIATE_TEST_SUITE_P(Sizes, MinMaxIdentity,
                         ::testing::Values(PickCase{800, 6, 1, 0}, PickCase{800, 6, 1, 1},
                                           PickCase{33, 5, 1, 0}, PickCase{31, 4, 1, 1},
                                           PickCase{65, 7, 2, 0}, PickCase{70, 9, 3, 1},
                                           PickCase{12, 12, 4, 0}, PickCase{3, 3, 1, 1},
                                           PickCase{100, 3, 0, 0}));

// A filter keeps its work image between calls: frames of another size or orientation, and the
// same frame again, give what a fresh filter gives.
TEST(RankFilterWork, KeptWorkImageNeverLeaksIntoTheNextFrame) {
  // Rank 12 of the 25 pixels in a 5 x 5 window is the median, so stale pixels in the work image
  // could change the result.
  RankFilter kept(SIZE{2, 2}, 12);
  // The order matters: a large frame, a smaller one in the other orientation, then the large size
  // again with new contents, and finally that size with its rows reversed. Each is compared with a
  // filter built just for it.
  const Img8Bit frames[] = {Noise(90, 40, false, 1), Noise(37, 20, true, 2), Noise(90, 40, false, 3),
                            Noise(90, 40, true, 4)};
  for (const Img8Bit& f : frames) {
    Img8Bit want, got;
    want.Alloc(f.GetWidth(), f.GetHeight(), f.IsBottomUp());
    got.Alloc(f.GetWidth(), f.GetHeight(), f.IsBottomUp());
    ASSERT_EQ(RankFilter(SIZE{2, 2}, 12).Filter(f, want), 0);
    ASSERT_EQ(kept.Filter(f, got), 0);
    ExpectSame(want, got);
  }
}

}  // namespace
