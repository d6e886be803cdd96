#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image/RankFilter.h"
#include "test_images.h"

using test_images::Make8;

namespace {

// Mirror about the edge pixel without repeating it.
int Mirror(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * (n - 1) - i;
  return i;
}

// Plain reference: sort the window and take the rank (or leave the pixel when out of range).
void Reference(const Img8Bit& src, Img8Bit& dst, int rx, int ry, int rank) {
  const int w = src.GetWidth(), h = src.GetHeight();
  std::vector<uint8_t> win;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      win.clear();
      for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) win.push_back(src.GetLine(Mirror(y + dy, h))[Mirror(x + dx, w)]);
      std::sort(win.begin(), win.end());
      if (rank < 0)
        dst.GetLine(y)[x] = 0;
      else if (rank < int(win.size()))
        dst.GetLine(y)[x] = win[rank];
    }
}

Img8Bit Random(std::mt19937& rng, int w, int h, bool bottomUp, int levels) {
  Img8Bit img = Make8(w, h, bottomUp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.GetLine(y)[x] = static_cast<uint8_t>((rng() % levels) * (255 / (levels - 1)));
  return img;
}

void ExpectEqual(const Img8Bit& a, const Img8Bit& b) {
  ASSERT_EQ(a.GetWidth(), b.GetWidth());
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      ASSERT_EQ(a.GetLine(y)[x], b.GetLine(y)[x]) << "at " << x << "," << y;
}

}  // namespace

struct RankCase {
  int rx, ry, rank;
};

class RankKernels : public ::testing::TestWithParam<RankCase> {};

// Every kernel (minimum, maximum, histogram, median networks) against the sorted window.
TEST_P(RankKernels, AgreeWithSortedWindow) {
  const RankCase c = GetParam();
  std::mt19937 rng(c.rx * 100 + c.ry * 10 + c.rank);
  const int sizes[][2] = {{7, 5}, {16, 9}, {33, 6}, {64, 20}, {71, 13}, {130, 7}};
  for (const auto& s : sizes) {
    if (c.rx >= s[0] || c.ry >= s[1]) continue;
    for (int levels : {2, 7, 256}) {
      const bool bottomUp = rng() % 2;
      Img8Bit src = Random(rng, s[0], s[1], bottomUp, levels);
      Img8Bit ours = Make8(s[0], s[1], !bottomUp, 77);
      Img8Bit ref = Make8(s[0], s[1], false, 77);
      RankFilter filter(SIZE{c.rx, c.ry}, c.rank);
      ASSERT_EQ(filter.Filter(src, ours), 0);
      Reference(src, ref, c.rx, c.ry, c.rank);
      SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " levels " << levels);
      ExpectEqual(ours, ref);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RankKernels,
                         ::testing::Values(RankCase{0, 0, 0}, RankCase{1, 1, 0}, RankCase{1, 1, 8},
                                           RankCase{1, 1, 4}, RankCase{1, 1, 3}, RankCase{2, 2, 12},
                                           RankCase{2, 2, 0}, RankCase{2, 2, 24}, RankCase{2, 2, 5},
                                           RankCase{1, 2, 7}, RankCase{3, 1, 10}, RankCase{0, 3, 2},
                                           RankCase{1, 1, 9}, RankCase{2, 2, 40}, RankCase{1, 1, -1}));

TEST(RankFilter, MedianNetworkMatchesHistogramKernelOnItsRegionForm) {
  // A region touching no fast-path block edge runs the same code; the two forms must agree.
  std::mt19937 rng(5);
  Img8Bit src = Random(rng, 120, 40, false, 256);
  for (auto [r, rank] : std::vector<std::pair<int, int>>{{1, 4}, {2, 12}, {2, 11}}) {
    Img8Bit whole = Make8(120, 40);
    RankFilter filter(SIZE{r, r}, rank);
    ASSERT_EQ(filter.Filter(src, whole), 0);
    // Inside, and along the top and bottom rows where the window reads through the mirror.
    for (const RECT& region : {RECT{10, 3, 97, 31}, RECT{0, 0, 57, 40}, RECT{61, 38, 120, 40}}) {
      Img8Bit part = Make8(120, 40, false, 9);
      ASSERT_EQ(filter.Filter(src, part, region), 0);
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
          const bool in = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
          ASSERT_EQ(part.GetLine(y)[x], in ? whole.GetLine(y)[x] : 9) << x << "," << y;
        }
    }
  }
}

TEST(RankFilter, BordersAndRefusals) {
  // Constant stays constant; a bright line along the border is not doubled by the mirror.
  Img8Bit flat = Make8(20, 10, false, 90);
  Img8Bit out = Make8(20, 10);
  RankFilter median(SIZE{2, 2}, 12);
  ASSERT_EQ(median.Filter(flat, out), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(out.GetLine(y)[x], 90);
  Img8Bit line = Make8(20, 10, false, 0);
  for (int x = 0; x < 20; ++x) line.GetLine(0)[x] = 255;
  RankFilter max3(SIZE{1, 1}, 8);
  ASSERT_EQ(max3.Filter(line, out), 0);
  EXPECT_EQ(out.GetLine(1)[5], 255);
  EXPECT_EQ(out.GetLine(2)[5], 0);
  RankFilter med3(SIZE{1, 1}, 4);
  ASSERT_EQ(med3.Filter(line, out), 0);
  EXPECT_EQ(out.GetLine(0)[5], 0);  // 3 of 9 bright: the mirror repeats row 1, not row 0

  Img8Bit small = Make8(3, 3);
  Img8Bit tiny = Make8(2, 2);
  EXPECT_EQ(median.Filter(small, out), -1);   // destination of another size
  EXPECT_EQ(median.Filter(small, small), 0);  // radius 2 below 3: works, also in place
  EXPECT_EQ(median.Filter(tiny, tiny), -1);   // radius not below the size
  EXPECT_EQ(med3.Filter(flat, out, RECT{0, 0, 21, 10}), -1);
}

// Source and destination may be the same image: every kernel reads the picture as it was.
TEST(RankFilter, FilteringInPlaceGivesTheSameResult) {
  std::mt19937 rng(5);
  for (auto [r, rank] :
       std::vector<std::pair<int, int>>{{1, 0}, {1, 8}, {2, 0}, {2, 24}, {1, 4}, {2, 12}, {2, 7}}) {
    Img8Bit src = Random(rng, 37, 11, rank % 2 == 0, 256);
    Img8Bit apart = Make8(37, 11, false);
    RankFilter filter(SIZE{r, r}, rank);
    ASSERT_EQ(0, filter.Filter(src, apart));
    ASSERT_EQ(0, filter.Filter(src, src));
    SCOPED_TRACE(testing::Message() << "radius " << r << " rank " << rank);
    ExpectEqual(apart, src);
  }
}
