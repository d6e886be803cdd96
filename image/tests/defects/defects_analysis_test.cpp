/*
 * Checks how a map of invalid pixels is turned into a program of 16-bit correction words. A
 * DefectsAnalysis gets its thresholds, directions, offset, pass limit and output lists first;
 * CalcCorrProg then fills the program and returns the number of passes. DefectsInfo is also tested
 * directly, for the encoding of rows, columns and pixels and the translation of neighbour masks
 * into codes. The last test closes the loop by running a computed program on a damaged image and
 * comparing it with the original.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/DefectsAnalysis.h"

namespace {

using MP = DefectsProg::MicroProg;

// Gives a zeroed image, which as a map means that no pixel is invalid. ASSERT_EQ leaves only this
// helper when it fails; the calling test goes on.
void Blank(Img8Bit& img, int w, int h) {
  ASSERT_EQ(img.Alloc(w, h, false), 0);
}

// The three words that repair one pixel: set x, set y, correct. The code has neither advance bit,
// so the cursor stays and the next pixel needs its own coordinates.
std::vector<uint16_t> PixelWords(int x, int y, uint16_t code) {
  return {uint16_t(0x8000 | x), uint16_t(0xC000 | y), code};
}

}  // namespace

TEST(DefectsAnalysis, CleanMapGivesTheEndWordAndNoPass) {
  Img8Bit map;
  Blank(map, 8, 8);
  DefectsAnalysis a;
  MP p;
  // The old words must be replaced, not appended to.
  p.words = {1, 2, 3};
  EXPECT_EQ(a.CalcCorrProg(p, map), 0);
  EXPECT_EQ(p.words, (std::vector<uint16_t>{0x0000}));
}

TEST(DefectsAnalysis, SingleInteriorPixelPrefersUpAndDown) {
  Img8Bit map;
  Blank(map, 8, 8);
  map.GetLine(3)[5] = 17;  // any non-zero value is invalid
  DefectsAnalysis a;
  std::vector<POINT> fixed;
  a.SetCorrectablePixelsOut(&fixed);
  MP p;
  EXPECT_EQ(a.CalcCorrProg(p, map), 1);
  // Repeat 0, x = 5, y = 3, correct, end. In the code 0x13 each half-byte names one neighbour: 1
  // is the one below, 3 the one above. Left and right are valid as well, but the vertical pair is
  // chosen first.
  EXPECT_EQ(p.words, (std::vector<uint16_t>{0x4000, 0x8005, 0xC003, 0x0013, 0x0000}));
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0].x, 5);
  EXPECT_EQ(fixed[0].y, 3);
}

TEST(DefectsAnalysis, VerticalPairTakesLeftAndRight) {
  Img8Bit map;
  Blank(map, 8, 8);
  map.GetLine(3)[5] = 255;
  map.GetLine(4)[5] = 255;
  DefectsAnalysis a;
  MP p;
  // Each pixel of the pair has the other as an invalid vertical neighbour, so both fall back to
  // 0x4C: 4 is right, C is left. Neither waits for the other, and one pass is enough.
  EXPECT_EQ(a.CalcCorrProg(p, map), 1);
  std::vector<uint16_t> expect = {0x4000};
  for (int y : {4, 3}) {  // rows in descending order
    auto w = PixelWords(5, y, 0x4C);
    expect.insert(expect.end(), w.begin(), w.end());
  }
  expect.push_back(0);
  EXPECT_EQ(p.words, expect);
}

TEST(DefectsAnalysis, BlockIsFilledFromItsBorderInwards) {
  Img8Bit map;
  Blank(map, 10, 10);
  for (int y = 3; y <= 5; ++y)
    for (int x = 3; x <= 5; ++x) map.GetLine(y)[x] = 255;
  {
    DefectsAnalysis a;
    a.SetPassLimit(2);
    MP p;
    // In the first pass only the corners have two valid direct neighbours. The second pass counts
    // them as valid, which gives the edge middles a pair along the edge and the centre a diagonal.
    EXPECT_EQ(a.CalcCorrProg(p, map), 2);
    std::vector<uint16_t> expect = {0x4000};
    // Pass 1: the corners, bottom row first, right to left: right/down, left/down, up/right, up/left.
    for (auto w :
         {PixelWords(5, 5, 0x14), PixelWords(3, 5, 0x1C), PixelWords(5, 3, 0x43), PixelWords(3, 3, 0xC3)})
      expect.insert(expect.end(), w.begin(), w.end());
    // Pass 2: edge middles by the pairs along the edge, the centre by a diagonal.
    expect.push_back(0x4000);
    // The centre comes after the edge middle on its right but still uses the diagonal 0xD7: what
    // is repaired within a pass counts only from the next pass on.
    for (auto w : {PixelWords(4, 5, 0x4C), PixelWords(5, 4, 0x13), PixelWords(4, 4, 0xD7),
                   PixelWords(3, 4, 0x13), PixelWords(4, 3, 0x4C)})
      expect.insert(expect.end(), w.begin(), w.end());
    expect.push_back(0);
    EXPECT_EQ(p.words, expect);
  }
  {
    DefectsAnalysis a;
    std::vector<POINT> left;
    a.SetUncorrectablePixelsOut(&left);
    MP p;
    // With no limit set there is one pass: the four corners are repaired, and the four edge
    // middles and the centre are reported as left over. The program is one repeat word, three
    // words per corner and the end word.
    EXPECT_EQ(a.CalcCorrProg(p, map), 1);
    EXPECT_EQ(left.size(), 5u);
    EXPECT_EQ(p.words.size(), 1u + 4 * 3 + 1);
  }
}

TEST(DefectsAnalysis, WholeRowsAndColumnsAreRepairedAsSuch) {
  const int W = 12, H = 9;
  Img8Bit map;
  Blank(map, W, H);
  for (int x = 0; x < W; ++x) map.GetLine(4)[x] = 255;
  for (int y = 0; y < H; ++y) map.GetLine(y)[7] = 255;
  DefectsAnalysis a;
  // A row counts as defective as a whole when W of its pixels are invalid, a column when H are, so
  // only complete lines qualify here.
  a.SetThresholds(W, H);
  std::vector<int32_t> rows, cols;
  std::vector<POINT> pixels;
  a.SetCorrectableRowsOut(&rows);
  a.SetCorrectableColumnsOut(&cols);
  a.SetCorrectablePixelsOut(&pixels);
  MP p;
  EXPECT_EQ(a.CalcCorrProg(p, map), 1);
  // A repeat of W - 1 = 11 makes 12 corrections, because the first is not counted. 0x2000 moves
  // the cursor along the row, 0x1000 down the column. The row comes first: at the crossing (7, 4)
  // its upper and lower neighbours are still damaged, and the column run then overwrites that
  // pixel from left and right neighbours already repaired.
  EXPECT_EQ(p.words, (std::vector<uint16_t>{0xC004, 0x8000, uint16_t(0x4000 | (W - 1)), 0x2013, 0x8007,
                                            0xC000, uint16_t(0x4000 | (H - 1)), 0x104C, 0x0000}));
  EXPECT_EQ(rows, (std::vector<int32_t>{4}));
  EXPECT_EQ(cols, (std::vector<int32_t>{7}));
  EXPECT_TRUE(pixels.empty());
}

TEST(DefectsAnalysis, AscendingDirectionsRepairAdjacentRowsOneSided) {
  const int W = 6, H = 8;
  Img8Bit map;
  Blank(map, W, H);
  for (int x = 0; x < W; ++x) map.GetLine(2)[x] = map.GetLine(3)[x] = 255;
  DefectsAnalysis a;
  a.SetThresholds(W, H);
  a.SetDirections(true, true);
  MP p;
  EXPECT_EQ(a.CalcCorrProg(p, map), 1);
  // Row 2 has only row 1 to draw on, hence 0x03, up alone. Going upwards in index, row 2 is then
  // repaired, and row 3 can use the pair above and below, 0x13.
  EXPECT_EQ(p.words,
            (std::vector<uint16_t>{0xC002, 0x8000, 0x4005, 0x2003, 0xC003, 0x8000, 0x4005, 0x2013, 0}));
  // Without directions nothing one-sided happens: the rows wait, then give up.
  DefectsAnalysis b;
  b.SetThresholds(W, H);
  b.SetPassLimit(5);
  std::vector<POINT> left;
  b.SetUncorrectablePixelsOut(&left);
  MP q;
  // The passes up to the limit are counted even though none of them emits a word. The 2 * 6 pixels
  // of both rows end up in the uncorrectable list.
  EXPECT_EQ(b.CalcCorrProg(q, map), 5);
  EXPECT_EQ(q.words, (std::vector<uint16_t>{0}));
  EXPECT_EQ(left.size(), size_t(2 * W));
}

TEST(DefectsInfo, LongRowsAndOutOfRangeCoordinates) {
  DefectsInfo info;
  info.correctableRows.push_back(DefectsInfo::Line{0, 0x42});
  MP p;
  info.EncodeProg(p, POINT{0, 0}, SIZE{16384, 1});
  // The largest repeat is 0x3FFF, which with the first correction covers 16384 pixels in one run.
  EXPECT_EQ(p.words, (std::vector<uint16_t>{0xC000, 0x8000, 0x7FFF, 0x2013, 0}));
  info.EncodeProg(p, POINT{0, 0}, SIZE{16385, 1});
  // The one pixel beyond that gets a second run with repeat 0. It needs no new x, because the
  // cursor already stands behind the first run.
  EXPECT_EQ(p.words, (std::vector<uint16_t>{0xC000, 0x8000, 0x7FFF, 0x2013, 0x4000, 0x2013, 0}));

  DefectsInfo px;
  // The offset (10, 2) is added before the range check. This x becomes 0x4000, one more than a
  // word can hold, and the pixel is dropped; the next one becomes (15, 5).
  px.correctablePixels.push_back(DefectsInfo::Pixel{0x42, 0x4000 - 10, 3});  // beyond with the offset
  px.correctablePixels.push_back(DefectsInfo::Pixel{0x42, 5, 3});
  // Row 0x3FFE + 2 is out of range and dropped, while column 0x3FF5 + 10 = 0x3FFF just fits and is
  // kept.
  px.correctableRows.push_back(DefectsInfo::Line{0x4000 - 2, 0x42});
  px.correctableColumns.push_back(DefectsInfo::Line{0x3FFF - 10, 0x18});
  px.EncodeProg(p, POINT{10, 2}, SIZE{4, 4});
  EXPECT_EQ(p.words,
            (std::vector<uint16_t>{0x4000, 0x800F, 0xC005, 0x0013, 0xBFFF, 0xC002, 0x4003, 0x104C, 0}));
}

TEST(DefectsInfo, MaskTranslation) {
  // Mask bits number the eight neighbours row by row from the upper left: 0x02 is above, 0x08
  // left, 0x10 right, 0x40 below. So 0x42 is the vertical pair, and 0x24 the diagonal from upper
  // right to lower left. A single bit fills only the low half-byte.
  EXPECT_EQ(DefectsInfo::MaskToCode(0x42), 0x13);
  EXPECT_EQ(DefectsInfo::MaskToCode(0x18), 0x4C);
  EXPECT_EQ(DefectsInfo::MaskToCode(0x24), 0xD7);
  EXPECT_EQ(DefectsInfo::MaskToCode(0x81), 0x5F);
  EXPECT_EQ(DefectsInfo::MaskToCode(0x02), 0x03);
  EXPECT_EQ(DefectsInfo::MaskToCode(0x10), 0x04);
  // Three neighbours have no code, and neither does an empty mask; both give 0.
  EXPECT_EQ(DefectsInfo::MaskToCode(0x07), 0x00);
  EXPECT_EQ(DefectsInfo::MaskToCode(0x00), 0x00);
}

TEST(DefectsAnalysis, NeighbourCodesCountTheImageBorderAsInvalid) {
  Img8Bit map, codes;
  Blank(map, 3, 3);
  Blank(codes, 3, 3);
  map.GetLine(0)[0] = 255;
  map.GetLine(1)[1] = 255;
  map.GetLine(2)[2] = 255;
  DefectsAnalysis a;
  a.CalcNeighborCodes(map, codes);
  EXPECT_EQ(codes.GetLine(0)[0], 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x80);  // border + centre
  EXPECT_EQ(codes.GetLine(1)[1], 0x01 | 0x80);
  EXPECT_EQ(codes.GetLine(2)[2], 0x01 | 0x04 | 0x10 | 0x20 | 0x40 | 0x80);
  // This pixel touches the upper border and two invalid pixels, but it is valid itself, and valid
  // pixels get code 0.
  EXPECT_EQ(codes.GetLine(0)[1], 0);
}

TEST(DefectsAnalysis, ReportOfOnePass) {
  Img8Bit map;
  Blank(map, 4, 3);
  map.GetLine(1)[1] = 255;
  std::ostringstream report;
  DefectsAnalysis a;
  // The stream must be set before CalcCorrProg, which writes the report as it works. The text is
  // compared exactly, spaces included; 1 of 12 pixels gives the 8.33 %.
  a.SetReport(&report);
  MP p;
  ASSERT_EQ(a.CalcCorrProg(p, map), 1);
  const std::string expect =
      "total pixels   =       12\n"
      "valid pixels   =       11 ( 91.67 %)\n"
      "invalid pixels =        1 (  8.33 %)\n"
      "invalid pixel list:\n"
      "    1: code 000 - grade 'H' at (   1,   1)\n"
      "neighborhood code histogram:\n"
      "    1: code 000 (0 invalid neighbors) - grade: 'H' -        1 pixels (100.00 % of invalid,   8.33 % "
      "total)\n"
      "statistics:\n"
      "  'H' = high grade:            1 (100.00 % of invalid,   8.33 % total)\n"
      "  'E' = economic grade:        0 (  0.00 % of invalid,   0.00 % total)\n"
      "  'U' = uncorrectable:         0 (  0.00 % of invalid,   0.00 % total)\n";
  EXPECT_EQ(report.str(), expect);
}

TEST(DefectsAnalysis, PlantedDefectsAreRepairedExactly) {
  // On a linear ramp the mean of two opposite neighbours is the pixel itself, so a correct program
  // restores every planted defect exactly.
  const int W = 64, H = 48;
  Img8Bit original, damaged, map;
  Blank(original, W, H);
  Blank(map, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) original.GetLine(y)[x] = uint8_t(2 * x + 2 * y + 10);
  // The copy is taken before anything is planted. The ramp runs from 10 to 2 * 63 + 2 * 47 + 10 =
  // 230, so it neither wraps nor contains the 0 that marks a planted pixel.
  damaged.CopyFrom(original, true, false);
  auto plant = [&](int x, int y) {
    damaged.GetLine(y)[x] = 0;
    map.GetLine(y)[x] = 1;
  };
  plant(10, 10);
  plant(30, 5);
  plant(40, 20);
  plant(40, 21);
  plant(0, 17);  // on the left edge: up and down still exist
  for (int x = 0; x < W; ++x) plant(x, 30);
  for (int y = 0; y < H; ++y) plant(50, y);
  DefectsAnalysis a;
  a.SetThresholds(W, H);
  MP p;
  // One pass is enough: the single pixels and the vertical pair each have a valid opposite pair,
  // and the row and the column count as whole lines.
  ASSERT_EQ(a.CalcCorrProg(p, map), 1);
  DefectsProg_Corr(&damaged, POINT{0, 0}).Execute(p);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(damaged.GetLine(y)[x], original.GetLine(y)[x]) << x << "," << y;

  // The program addresses exactly the planted pixels.
  Img8Bit marked;
  marked.CopyFrom(original, true, false);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) marked.GetLine(y)[x] |= 1;
  // Setting the lowest bit made each pixel non-zero, so a 0 afterwards can only come from this
  // run. Comparing both ways finds missed pixels as well as extra ones.
  DefectsProg_Corr_Static(&marked, POINT{0, 0}, 0).Execute(p);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(marked.GetLine(y)[x] == 0, map.GetLine(y)[x] != 0) << x << "," << y;

  // With an offset the same program runs on the object area of a larger image.
  DefectsAnalysis shifted;
  shifted.SetThresholds(W, H);
  shifted.SetOffset(POINT{3, 5});
  MP q;
  ASSERT_EQ(shifted.CalcCorrProg(q, map), 1);
  Img8Bit big;
  Blank(big, W + 6, H + 8);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) big.GetLine(y + 5)[x + 3] = map.GetLine(y)[x] ? 0 : original.GetLine(y)[x];
  // The object area's neighbours outside it are not used: only rows and columns inside are read... except
  // the row and column repairs, which run along the whole object width and height.
  DefectsProg_Corr(&big, POINT{0, 0}).Execute(q);
  EXPECT_EQ(big.GetLine(10 + 5)[10 + 3], original.GetLine(10)[10]);
  EXPECT_EQ(big.GetLine(30 + 5)[20 + 3], original.GetLine(30)[20]);
}
