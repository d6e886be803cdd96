/*
 * Tests connected-region labelling against independent references. Random masks go through
 * Labeling and through a simple flood fill, and the two results are compared as partitions,
 * because label numbers may differ; a second check pins the numbering itself. Small drawn masks
 * cover merging, borders and label removal. The later tests follow the usual order of calls:
 * StartLabeling, then CalcHistogram on its labels, then the functions that need the histogram or
 * the labels.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "image/Labeling.h"
#include "test_images.h"

using test_images::FromText;
using test_images::Make16;
using test_images::Make8;

namespace {

// Reference: 8-connected flood fill over the key pixels of the area [x0, x1) x [y0, y1).
std::vector<int> FloodFill(const Img8Bit& img, uint8_t key, int x0, int x1, int y0, int y1, int* count) {
  const int w = img.GetWidth(), h = img.GetHeight();
  // 0 means no region; regions count from 1. The array spans the whole image, so pixels outside
  // the area stay 0.
  std::vector<int> comp(w * h, 0);
  int n = 0;
  std::vector<std::pair<int, int>> stack;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (img.GetLine(y)[x] != key || comp[y * w + x]) continue;
      // Marked when pushed, not when popped, so no pixel enters the stack twice.
      comp[y * w + x] = ++n;
      stack.push_back({x, y});
      while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int c = a + dx, d = b + dy;
            // Neighbours outside the area are not followed, so two parts that touch only through
            // outside pixels remain two regions.
            if (c < x0 || c >= x1 || d < y0 || d >= y1) continue;
            if (img.GetLine(d)[c] != key || comp[d * w + c]) continue;
            comp[d * w + c] = n;
            stack.push_back({c, d});
          }
      }
    }
  *count = n;
  return comp;
}

// Regions agree when the two labellings induce the same partition; label numbers may differ.
void ExpectSamePartition(const std::vector<int>& ref, int refCount, const Img16Bit& labels, int labelCount) {
  const int w = labels.GetWidth();
  // The label count includes the background label 0, hence one more than the regions.
  ASSERT_EQ(labelCount, refCount + 1);
  // Both directions are needed: ours2ref catches one label spread over two regions, ref2ours one
  // region split into two labels.
  std::map<int, int> ours2ref, ref2ours;
  for (int y = 0; y < labels.GetHeight(); ++y)
    for (int x = 0; x < w; ++x) {
      const int a = labels.GetLine(y)[x], b = ref[y * w + x];
      ASSERT_EQ(a == 0, b == 0) << "at " << x << "," << y;
      if (!a) continue;
      // emplace leaves an existing entry alone, so the first pixel of a region fixes the pair and
      // later pixels are compared with it.
      auto [i, newA] = ours2ref.emplace(a, b);
      auto [j, newB] = ref2ours.emplace(b, a);
      ASSERT_EQ(i->second, b) << "label " << a << " covers two regions at " << x << "," << y;
      ASSERT_EQ(j->second, a) << "region split at " << x << "," << y;
    }
}

// Final labels are numbered in raster order of each region's first pixel.
void ExpectRasterNumbering(const Img16Bit& labels) {
  int next = 1;
  for (int y = 0; y < labels.GetHeight(); ++y)
    for (int x = 0; x < labels.GetWidth(); ++x) {
      const int a = labels.GetLine(y)[x];
      // Smaller labels have been met before. The sequence 1 1 2 1 3 passes, while 1 3 fails at the
      // 3 because 2 was due.
      if (a == 0 || a < next) continue;
      ASSERT_EQ(a, next) << "at " << x << "," << y;
      ++next;
    }
}

}  // namespace

TEST(Labeling, AgreesWithFloodFillOnRandomImages) {
  // The fixed seed repeats the same sequence on each run, so a trial number reported by
  // SCOPED_TRACE can be found again.
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 4000; ++trial) {
    const int w = 2 + rng() % 60, h = 2 + rng() % 40;
    const double density = (rng() % 100) / 100.0;
    const bool bottomUp = rng() % 2;
    Img8Bit mask = Make8(w, h, bottomUp);
    std::uniform_real_distribution<double> u(0, 1);
    // Pixels off the key are 0 or 3, so a labelling that merely tests for nonzero would fail.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mask.GetLine(y)[x] = u(rng) < density ? 7 : (rng() % 2 ? 0 : 3);
    RECT region{0, 0, w, h};
    // Every third trial takes a random rectangle. It may be empty, with right at or below left, or
    // reach one pixel past the image, which this form has to clip.
    if (trial % 3 == 0)
      region = RECT{int(rng() % w), int(rng() % h), int(rng() % (w + 2)), int(rng() % (h + 2))};
    Labeling labeling(region, 0);
    Img16Bit labels;
    Make16(labels, w, h, rng() % 2);
    ASSERT_EQ(labeling.StartLabeling(mask, labels, 7), 0);
    int n = 0;
    // The area that gets labels is the region without the image's first row, first column and last
    // column, while the last row belongs to it. A full region on a 10 x 8 image leaves x from 1 to
    // 8 and y from 1 to 7.
    const int x0 = std::max(region.left, 1), x1 = std::min(w - 1, region.right);
    const int y0 = std::max(region.top, 1), y1 = std::min(h, region.bottom);
    auto ref = FloodFill(mask, 7, x0, x1, y0, y1, &n);
    SCOPED_TRACE(trial);
    ExpectSamePartition(ref, n, labels, labeling.GetLabelCount());
    ExpectRasterNumbering(labels);
  }
}

TEST(Labeling, UShapeThatChainedMergesSplitIsOneRegion) {
  // Arms meet only at their bottom ends; merging through non-root entries would lose one arm.
  Img8Bit mask = FromText({
      "...........",
      ".........#.",
      ".......#.#.",
      "...#.##.#..",
      "....#......",
      "...........",
  });
  // In raster order (9,1), (7,2), (3,3) and (5,3) each start without a set neighbour before them;
  // (6,3), (8,3) and (4,4) then tie the four together.
  Labeling labeling(RECT{0, 0, 11, 6}, 0);
  Img16Bit labels;
  Make16(labels, 11, 6);
  ASSERT_EQ(labeling.StartLabeling(mask, labels, 255), 0);
  EXPECT_EQ(labeling.GetLabelCount(), 2);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 11; ++x) EXPECT_EQ(labels.GetLine(y)[x], mask.GetLine(y)[x] ? 1 : 0);
}

TEST(Labeling, ClassicUAndDiagonalNeighbours) {
  Img8Bit mask = FromText({
      "..........",
      ".#....#...",
      ".#....#.#.",
      ".#....#..#",
      ".######...",
      "..........",
  });
  Labeling labeling(RECT{0, 0, 10, 6}, 0);
  Img16Bit labels;
  Make16(labels, 10, 6);
  ASSERT_EQ(labeling.StartLabeling(mask, labels, 255), 0);
  // The U is one region; (8,2)-(9,3) is diagonal but column 9 is the last column, never labelled.
  EXPECT_EQ(labeling.GetLabelCount(), 3);
  EXPECT_EQ(labels.GetLine(1)[1], labels.GetLine(1)[6]);
  // The U's right arm starts before this dot but ends up sharing label 1, so the dot must get 2:
  // merged labels leave no gap in the numbering.
  EXPECT_EQ(labels.GetLine(2)[8], 2);
  EXPECT_EQ(labels.GetLine(3)[9], 0);
}

TEST(Labeling, FirstRowAndColumnAreNeverLabelled) {
  Img8Bit mask = Make8(8, 8, false, 255);
  Labeling labeling(RECT{0, 0, 8, 8}, 0);
  Img16Bit labels;
  Make16(labels, 8, 8);
  ASSERT_EQ(labeling.StartLabeling(mask, labels, 255), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(labels.GetLine(0)[i], 0);
    EXPECT_EQ(labels.GetLine(i)[0], 0);
    EXPECT_EQ(labels.GetLine(i)[7], 0);
  }
  // The borders are not symmetric: the bottom row is labelled, unlike the top one.
  EXPECT_EQ(labels.GetLine(7)[6], 1);
}

TEST(Labeling, MoreProvisionalLabelsThanTheFixedTableHeld) {
  // 40,000 isolated dots: beyond 32,000 labels, within the 16-bit range.
  const int w = 402, h = 401;
  // Dots stand two apart in both directions, so none touch even diagonally. Rows 1 to 399 and
  // columns 1 to 399 in steps of 2 make 200 x 200 regions, the last dot being at (399, 399).
  Img8Bit mask = Make8(w, h);
  for (int y = 1; y < h; y += 2)
    for (int x = 1; x < w - 1; x += 2) mask.GetLine(y)[x] = 255;
  Labeling labeling(RECT{0, 0, w, h}, 0);
  Img16Bit labels;
  Make16(labels, w, h);
  ASSERT_EQ(labeling.StartLabeling(mask, labels, 255), 0);
  EXPECT_EQ(labeling.GetLabelCount(), 200 * 200 + 1);
  EXPECT_EQ(labels.GetLine(h - 2)[w - 3], 40000);

  // Beyond 65,535 regions the 16-bit labels cannot hold them: a clear failure.
  const int W = 600, H = 600;
  // Here 300 rows of 299 dots make 89,700 regions.
  Img8Bit many = Make8(W, H);
  for (int y = 1; y < H; y += 2)
    for (int x = 1; x < W - 1; x += 2) many.GetLine(y)[x] = 255;
  Labeling big(RECT{0, 0, W, H}, 0);
  Img16Bit out;
  Make16(out, W, H);
  EXPECT_EQ(big.StartLabeling(many, out, 255), -1);
}

TEST(Labeling, InPlaceRelabellingAgreesWithFloodFill) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 1500; ++trial) {
    const int w = 3 + rng() % 40, h = 3 + rng() % 30;
    Img16Bit img;
    Make16(img, w, h, rng() % 2);
    Img8Bit asMask = Make8(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The three values are about equally frequent. The key 500 does not fit in 8 bits, so the
        // flood fill gets a mask of its own holding 1 where the key stands.
        const uint16_t v = rng() % 3 == 0 ? 0 : (rng() % 2 ? 500 : 9);
        img.GetLine(y)[x] = v;
        asMask.GetLine(y)[x] = v == 500 ? 1 : 0;
      }
    const int l = rng() % w, t = rng() % h;
    // Built to be at least one pixel wide and high and to stay inside the image: with w = 10 and l
    // = 4, right lies between 5 and 10.
    const RECT region{l, t, l + 1 + int(rng() % (w - l)), t + 1 + int(rng() % (h - t))};
    Img16Bit before;
    Make16(before, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) before.GetLine(y)[x] = img.GetLine(y)[x];
    Labeling labeling(region, 0);
    ASSERT_EQ(labeling.StartLabeling(img, 500), 0);
    int n = 0;
    // In place, the unlabelled border belongs to the region and not to the image. Region {2, 3, 8,
    // 9} leaves x from 3 to 6 and y from 4 to 8, and a region one or two columns wide leaves
    // nothing.
    auto ref = FloodFill(asMask, 1, region.left + 1, region.right - 1, region.top + 1, region.bottom, &n);
    SCOPED_TRACE(trial);
    Img16Bit inside;
    Make16(inside, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Outside the region the image must be unchanged. Inside it, the border and the pixels off
        // the key must have become 0, which the partition check below demands.
        const bool in = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
        if (in)
          inside.GetLine(y)[x] = img.GetLine(y)[x];
        else
          ASSERT_EQ(img.GetLine(y)[x], before.GetLine(y)[x]);
      }
    ExpectSamePartition(ref, n, inside, labeling.GetLabelCount());
  }
}

TEST(Labeling, RegionOutsideTheImageIsRefusedInPlace) {
  Img16Bit img;
  Make16(img, 10, 10);
  // One column too wide for the image. The form with a separate label image clips such a region,
  // but the in-place form refuses it.
  Labeling labeling(RECT{0, 0, 11, 10}, 0);
  EXPECT_EQ(labeling.StartLabeling(img, 1), -1);
  Img8Bit none;
  Img16Bit labels;
  Make16(labels, 4, 4);
  EXPECT_EQ(labeling.StartLabeling(none, labels, 1), -1);
}

TEST(Labeling, HistogramsAndLabelRemoval) {
  Img8Bit mask = FromText({
      "..........",
      ".###......",
      ".###...#..",
      "........#.",
      "..........",
  });
  Labeling labeling(RECT{0, 0, 10, 5}, 2);
  Img16Bit labels;
  Make16(labels, 10, 5);
  ASSERT_EQ(labeling.StartLabeling(mask, labels, 255), 0);
  LabelHistogram hist;
  labeling.CalcHistogram(hist, labels);
  // Three entries for the background and two regions: 3 x 2 = 6 pixels in the block, 2 in the
  // diagonal pair, and 42 of the 50 left over.
  ASSERT_EQ(hist.count, 3);
  EXPECT_EQ(hist.total, 50);
  EXPECT_EQ(hist.entries[0], 42);
  EXPECT_EQ(hist.entries[1], 6);
  EXPECT_EQ(hist.entries[2], 2);
  int last = -7;
  // With a minimum size of 2 the pair is not large, since a region has to exceed the minimum. The
  // background's 42 pixels are not counted either.
  EXPECT_EQ(labeling.CountLargeLabels(hist, &last), 1);
  EXPECT_EQ(last, 1);

  Img8Bit copy(mask);
  // No region is smaller than 1 pixel, so nothing may change. The limit of 3 further down takes
  // the pair and spares the block of 6.
  ASSERT_EQ(labeling.RemoveLabels(labels, copy, 1, 99), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(copy.GetLine(y)[x], mask.GetLine(y)[x]);
  ASSERT_EQ(labeling.RemoveLabels(labels, copy, 3, 99), 0);
  EXPECT_EQ(copy.GetLine(2)[7], 99);
  EXPECT_EQ(copy.GetLine(1)[1], 255);
  Img8Bit empty;
  EXPECT_EQ(labeling.RemoveLabels(labels, empty, 3, 99), -1);

  // Only the four extreme points are set, no runs. They span x from 1 to 3 and y from 1 to 2, and
  // that whole rectangle is expected to be cleared.
  Blob box;
  box.top = POINT{1, 1};
  box.bottom = POINT{1, 2};
  box.left = POINT{1, 1};
  box.right = POINT{3, 1};
  ASSERT_EQ(labeling.RemoveSingleLabel(copy, box), 0);
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(copy.GetLine(y)[x], 0);
  EXPECT_EQ(copy.GetLine(2)[7], 99);

  // After Free there are no labels to count, so CalcHistogram must leave the new histogram empty.
  labeling.Free();
  EXPECT_EQ(labeling.GetLabelCount(), 0);
  LabelHistogram untouched;
  labeling.CalcHistogram(untouched, labels);
  EXPECT_EQ(untouched.count, 0);
}

TEST(Labeling, BlobsAgreeWithDirectMeasurement) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    const int w = 5 + rng() % 50, h = 12 + rng() % 40;
    Img8Bit mask = Make8(w, h, rng() % 2);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mask.GetLine(y)[x] = rng() % 100 < 55 ? 255 : 0;
    const int minSize = rng() % 6;
    Labeling labeling(RECT{0, 0, w, h}, minSize);
    Img16Bit labels;
    Make16(labels, w, h);
    ASSERT_EQ(labeling.StartLabeling(mask, labels, 255), 0);
    LabelHistogram hist;
    labeling.CalcHistogram(hist, labels);
    std::vector<Blob> blobs;
    ASSERT_EQ(labeling.Get_PropertiesAndmRVI(labels, blobs, hist), 0);
    SCOPED_TRACE(trial);
    int expected = 0;
    for (int label = 1; label < labeling.GetLabelCount(); ++label) {
      // A region of exactly minSize pixels is left out as well.
      if (hist.entries[label] <= minSize) continue;
      uint64_t sx = 0, sy = 0, n = 0;
      int top = -1, bottom = -1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (labels.GetLine(y)[x] == label) {
            sx += x, sy += y, ++n;
            if (top < 0) top = y;
            bottom = y;
          }
      // Regions whose mean row, cut to an integer, is below 10 are not expected in the list. One
      // pixel in row 9 and one in row 10 give 19 / 2 = 9 and drop out.
      if (sy / n < 10) continue;
      ++expected;
      auto it = std::find_if(blobs.begin(), blobs.end(), [&](const Blob& b) { return b.label == label; });
      ASSERT_NE(it, blobs.end());
      EXPECT_EQ(it->area, int(n));
      EXPECT_EQ(it->centre.x, int(sx / n));
      EXPECT_EQ(it->centre.y, int(sy / n));
      EXPECT_EQ(it->top.y, top);
      EXPECT_EQ(it->bottom.y, bottom);
      // A connected region has a pixel in every row between its top and bottom, so there is one
      // run per row and y - top finds it.
      ASSERT_EQ(int(it->m_RVI.size()), bottom - top + 1);
      for (int y = top; y <= bottom; ++y) {
        const BlobRun& run = it->m_RVI[y - top];
        // A run reaches from the first to the last pixel of the label in its row, whatever lies
        // between them.
        int first = -1, lastX = -1;
        for (int x = 0; x < w; ++x)
          if (labels.GetLine(y)[x] == label) {
            if (first < 0) first = x;
            lastX = x;
          }
        EXPECT_EQ(run.start.x, first);
        EXPECT_EQ(run.end.x, lastX);
        EXPECT_EQ(run.start.y, y);
      }
    }
    // The loop above finds each expected blob; the equal count rules out extra ones.
    EXPECT_EQ(int(blobs.size()), expected);
    for (size_t i = 1; i < blobs.size(); ++i) EXPECT_LT(blobs[i - 1].label, blobs[i].label);
  }
}

TEST(Labeling, BlobListErrors) {
  Labeling labeling(RECT{0, 0, 4, 4}, 0);
  Img16Bit labels;
  Make16(labels, 4, 4);
  LabelHistogram hist;
  std::vector<Blob> blobs;
  // The histogram was never filled by CalcHistogram, and the blob list cannot be built without it.
  EXPECT_EQ(labeling.Get_PropertiesAndmRVI(labels, blobs, hist), -1);  // no histogram
  Img16Bit none;
  EXPECT_EQ(labeling.Get_PropertiesAndmRVI(none, blobs, hist), -1);
}
