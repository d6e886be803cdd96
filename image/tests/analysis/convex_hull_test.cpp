/*
 * Checks the convex hull on two levels: GrahamScanConvexHull on bare point lists, and BlobHull by
 * painting the hull of a blob into an image. BlobOf turns a drawn picture into the row runs that
 * BlobHull takes. Since the order of hull points is mostly left open, corners are looked up with
 * Contains, and the painted hulls are compared pixel by pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "image/ConvexHull.h"
#include "test_images.h"

using test_images::FromText;
using test_images::Make8;

namespace {

bool Contains(const std::vector<POINT>& pts, int x, int y) {
  return std::any_of(pts.begin(), pts.end(), [&](const POINT& p) { return p.x == x && p.y == y; });
}

Blob BlobOf(const Img8Bit& img) {
  Blob b;
  for (int y = 0; y < img.GetHeight(); ++y) {
    // Only the outermost set pixels of a row count, so gaps between them vanish in the run. Rows
    // without a set pixel add no run.
    int first = -1, last = -1;
    for (int x = 0; x < img.GetWidth(); ++x)
      if (img.GetLine(y)[x]) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    b.m_RVI.push_back(BlobRun{POINT{first, y}, POINT{last, y}});
  }
  return b;
}

}  // namespace

TEST(GrahamScanConvexHull, Corners) {
  GrahamScanConvexHull scan;
  std::vector<POINT> out;
  ASSERT_TRUE(scan.Compute({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}}, out));
  ASSERT_EQ(out.size(), 4u);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}})
    EXPECT_TRUE(Contains(out, x, y));
  EXPECT_EQ(out.back().x, 0);  // the pivot comes last
  EXPECT_EQ(out.back().y, 0);

  // Collinear points on the edges are no corners; duplicates of the pivot do no harm.
  ASSERT_TRUE(scan.Compute({{0, 0}, {0, 0}, {3, 0}, {6, 0}, {6, 4}, {3, 4}, {0, 4}, {0, 2}, {0, 0}}, out));
  EXPECT_EQ(out.size(), 4u);
  EXPECT_FALSE(Contains(out, 3, 0));
  EXPECT_FALSE(Contains(out, 0, 2));

  // Two points enclose no area, yet the call must succeed and return both.
  ASSERT_TRUE(scan.Compute({{7, 3}, {1, 2}}, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x, 7);
  EXPECT_EQ(out[1].x, 1);
}

TEST(BlobHull, SingleRowAndEmptyHull) {
  Img8Bit img = Make8(20, 5);
  BlobHull hull;
  hull.Fill(img, 255);  // nothing computed yet
  for (int x = 0; x < 20; ++x) EXPECT_EQ(img.GetLine(2)[x], 0);

  Blob row;
  row.m_RVI.push_back(BlobRun{POINT{3, 2}, POINT{12, 2}});
  ASSERT_EQ(hull.Compute(row), 0);
  // A single row shrinks to its two end points, and Fill must still paint the line between them,
  // both ends included.
  EXPECT_EQ(hull.GetHull().size(), 2u);
  hull.Fill(img, 255);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(img.GetLine(2)[x], (x >= 3 && x <= 12) ? 255 : 0) << x;
}

TEST(BlobHull, ClosesTheOpeningOfACAndLeavesConvexBlobs) {
  Img8Bit c = FromText({
      "............",
      "..########..",
      "..########..",
      "..##........",
      "..##........",
      "..##........",
      "..########..",
      "..########..",
      "............",
  });
  BlobHull hull;
  hull.Compute(BlobOf(c));
  Img8Bit painted(c);
  hull.Fill(painted, 255);
  // The runs of rows 3 to 5 end at x = 3, so the pixels from x = 4 to 9 there can come only from
  // the hull.
  for (int y = 1; y <= 7; ++y)
    for (int x = 2; x <= 9; ++x) EXPECT_EQ(painted.GetLine(y)[x], 255) << x << "," << y;
  EXPECT_EQ(painted.GetLine(4)[10], 0);

  Img8Bit disc = FromText({
      "..........",
      "....##....",
      "...####...",
      "..######..",
      "..######..",
      "...####...",
      "....##....",
      "..........",
  });
  // The same object is used again, so this hull has to replace that of the C. The disc is convex
  // already, and filling must not add a pixel.
  hull.Compute(BlobOf(disc));
  Img8Bit same(disc);
  hull.Fill(same, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(same.GetLine(y)[x], disc.GetLine(y)[x]) << x << "," << y;
}
