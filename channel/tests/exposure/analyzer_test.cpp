// The calibration-mark analysis: thresholds, centroids, deviations against the grid fractions and
// the corrected table, on marks whose centroids are exact.
#include <gtest/gtest.h>

#include <vector>

#include "channel/CalibRectAnalyzer.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

constexpr int kBackground = 40;
constexpr int kThreshold = kBackground + 20;
const std::vector<CalibrationRect> kRect = {{20, 20, 49, 49}};
const std::vector<uint32_t> kStart = {0x02000200, 0x13900200, 0x13901390, 0x02001390};

Img8Bit platen(int w = 80, int h = 80) {
  Img8Bit img;
  img.Alloc(w, h, false);
  img.Fill(kBackground);
  return img;
}

// A mark of `rows` rows from (col, row): weight wa in col, wb in col + 1 (0: a single column).
// Its centroid is (col + wb / (wa + wb), row + (rows - 1) / 2).
void mark(Img8Bit& img, int col, int row, int wa, int wb = 0, int rows = 10) {
  for (int r = row; r < row + rows; ++r) {
    img.GetLine(r)[col] = static_cast<uint8_t>(kThreshold + wa);
    if (wb) img.GetLine(r)[col + 1] = static_cast<uint8_t>(kThreshold + wb);
  }
}

CalibRectAnalyzer analyzer(const std::vector<CalibrationRect>& rects = kRect, int32_t units = 800,
                           int32_t shift = 2) {
  return CalibRectAnalyzer(rects, {2, 2}, {units, units}, {shift, shift});
}

TEST(CalibRectAnalyzer, ThresholdNeedsMarksFortyLevelsAboveTheBorder) {
  struct Case {
    const char* name;
    std::vector<CalibrationRect> rects;
    int markLevel;  // of a 4 x 4 mark at (30, 30)
    int16_t result;
  } cases[] = {
      {"bright mark", kRect, 200, 0},
      {"only 30 above the border", kRect, kBackground + 30, CALIB_MARKS_TOO_FAINT},
      {"exactly 40 above", kRect, kBackground + 40, 0},
      {"a rectangle past the image", {{20, 20, 49, 49}, {60, 60, 80, 79}}, 200, CALIB_MARKS_TOO_FAINT},
      {"no rectangles", {}, 200, CALIB_NO_RECTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Img8Bit img = platen();
    for (int r = 30; r < 34; ++r)
      for (int x = 30; x < 34; ++x) img.GetLine(r)[x] = static_cast<uint8_t>(c.markLevel);
    // The second rectangle of the border case holds a mark too, so only its bounds fail it.
    for (int r = 65; r < 69; ++r)
      for (int x = 65; x < 69; ++x) img.GetLine(r)[x] = 200;
    CalibRectAnalyzer a = analyzer(c.rects);
    uint8_t threshold = 0;
    EXPECT_EQ(c.result, a.Analyze(img, &threshold));
    EXPECT_EQ(c.result == 0 ? kThreshold : 0, threshold);
  }
}

TEST(CalibRectAnalyzer, CentroidIsTheWeightedMeanAboveTheThreshold) {
  Img8Bit img = platen();
  mark(img, 30, 25, 20, 60, 11);
  CalibRectAnalyzer a = analyzer();
  double x = 0, y = 0;
  EXPECT_EQ(CALIB_NO_RECTS, a.CalcCentroid(img, &x, &y));  // before Analyze: no threshold
  ASSERT_EQ(0, a.Analyze(img, nullptr));
  ASSERT_EQ(0, a.CalcCentroid(img, &x, &y));
  EXPECT_DOUBLE_EQ(30.75, x);
  EXPECT_DOUBLE_EQ(30.0, y);
  Img8Bit empty = platen();
  EXPECT_EQ(CALIB_NO_RECTS, a.CalcCentroid(empty, &x, &y));
}

// Four sub-images: the reference mark (two equal columns at 30) and one mark per other entry.
struct SubImages {
  Img8Bit images[4];
  std::vector<const Img8Bit*> views() const { return {&images[0], &images[1], &images[2], &images[3]}; }
};

// Entry k of the start table at (xIndex, yIndex): (0,0), (1,0), (1,1), (0,1). Each mark is given by
// its column pair and rows; the reference centroid is (30.5, 29.5).
SubImages subImages(const int (&marks)[4][4]) {
  SubImages s;
  for (int k = 0; k < 4; ++k) {
    s.images[k] = platen();
    mark(s.images[k], marks[k][0], 25, marks[k][1], marks[k][2], marks[k][3]);
  }
  return s;
}

// Offsets exactly the grid fractions: x +0.5 (one column at 31), y +0.5 (eleven rows).
const int kExact[4][4] = {{30, 50, 50, 10}, {31, 50, 0, 10}, {31, 50, 0, 11}, {30, 50, 50, 11}};

TEST(CalibRectAnalyzer, DeviationAgainstTheGridFractions) {
  SubImages s = subImages(kExact);
  CalibRectAnalyzer a = analyzer();
  ASSERT_EQ(0, a.Analyze(s.images[0], nullptr));
  ASSERT_EQ(0, a.SetTable(kStart));
  double mx = -1, my = -1;
  EXPECT_EQ(0, a.CheckDeviation(s.views(), 0.0, &mx, &my));  // a deviation equal to the limit passes
  EXPECT_DOUBLE_EQ(0.0, mx);
  EXPECT_DOUBLE_EQ(0.0, my);

  // Entry 1 a quarter pixel short in x: the running mean with the exact scan halves it, alone it
  // is too far for 0.2.
  const int shortX[4][4] = {{30, 50, 50, 10}, {30, 20, 60, 10}, {31, 50, 0, 11}, {30, 50, 50, 11}};
  SubImages off = subImages(shortX);
  EXPECT_EQ(0, a.CheckDeviation(off.views(), 0.2, &mx, &my));
  EXPECT_DOUBLE_EQ(0.125, mx);
  a.SetTable(kStart);
  EXPECT_EQ(CALIB_DEVIATION_TOO_LARGE, a.CheckDeviation(off.views(), 0.2, &mx, &my));
  EXPECT_DOUBLE_EQ(0.25, mx);
  EXPECT_DOUBLE_EQ(0.0, my);
  EXPECT_EQ(1u, a.GetAverageCount());

  // A sub-image without its mark: the maxima are 0 and the failure is neither 0 nor -614.
  SubImages lost = subImages(kExact);
  lost.images[2] = platen();
  mx = my = -1;
  int16_t r = a.CheckDeviation(lost.views(), 0.2, &mx, &my);
  EXPECT_LT(r, 0);
  EXPECT_NE(CALIB_DEVIATION_TOO_LARGE, r);
  EXPECT_EQ(0.0, mx);
  EXPECT_EQ(0.0, my);
}

TEST(CalibRectAnalyzer, StepsRoundHalfAwayFromZero) {
  struct Case {
    const char* name;
    int32_t units;
    int entry1[4];  // mark of entry 1 (x index 1: target +0.5)
    uint16_t xValue;
  } cases[] = {
      {"-0.5 rounds to -1", 1, {31, 50, 50, 10}, 0x390 - 1},  // offset 1.0
      {"+0.5 rounds to +1", 1, {30, 50, 50, 10}, 0x390 + 1},  // offset 0.0
      {"0.49 rounds to 0", 49, {30, 1, 99, 10}, 0x390},       // offset 0.49
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int marks[4][4];
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 4; ++i) marks[k][i] = kExact[k][i];
    for (int i = 0; i < 4; ++i) marks[1][i] = c.entry1[i];
    SubImages s = subImages(marks);
    CalibRectAnalyzer a = analyzer(kRect, c.units, 0);
    ASSERT_EQ(0, a.Analyze(s.images[0], nullptr));
    a.SetTable(kStart);
    a.CheckDeviation(s.views(), 1.0, nullptr, nullptr);
    ASSERT_EQ(0, a.CalcSteps());
    std::vector<uint32_t> table = a.GetTable();
    EXPECT_EQ(c.xValue, ScanEntry::Decode(table[1]).xValue);
    EXPECT_EQ(kStart[0], table[0]);  // the reference never moves
  }
}

TEST(CalibRectAnalyzer, AdjustedValuesStayInsideTheActuatorRange) {
  // Shift offset 1 at 800 units: values up to 4095 - 800 = 3295 fit.
  for (uint16_t top : {uint16_t(3295), uint16_t(3296)}) {
    SCOPED_TRACE(top);
    ScanEntry e = ScanEntry::Decode(kStart[1]);
    e.xValue = top;
    std::vector<uint32_t> table = kStart;
    table[1] = e.Encode();
    SubImages s = subImages(kExact);
    CalibRectAnalyzer a = analyzer(kRect, 800, 1);
    ASSERT_EQ(0, a.Analyze(s.images[0], nullptr));
    a.SetTable(table);
    a.CheckDeviation(s.views(), 1.0, nullptr, nullptr);
    EXPECT_EQ(top == 3295 ? 0 : CALIB_ACTUATOR_RANGE, a.CalcSteps());
    EXPECT_EQ(top, ScanEntry::Decode(a.GetTable()[1]).xValue);
  }
}

TEST(CalibRectAnalyzer, NegativeValuesAreLiftedTogether) {
  // Entry 1 one and a half pixels too far: its x step is -800, below the reference's 0x200.
  const int far[4][4] = {{30, 50, 50, 10}, {32, 50, 0, 10}, {31, 50, 0, 11}, {30, 50, 50, 11}};
  SubImages s = subImages(far);
  CalibRectAnalyzer a = analyzer(kRect, 800, 0);
  ASSERT_EQ(0, a.Analyze(s.images[0], nullptr));
  std::vector<uint32_t> table = kStart;
  ScanEntry e = ScanEntry::Decode(table[1]);
  e.xValue = 0x100;
  table[1] = e.Encode();
  a.SetTable(table);
  a.CheckDeviation(s.views(), 1.0, nullptr, nullptr);
  ASSERT_EQ(0, a.CalcSteps());
  std::vector<uint32_t> out = a.GetTable();
  // 0x100 - 800 = -544: every x value rises by 544.
  EXPECT_EQ(0, ScanEntry::Decode(out[1]).xValue);
  EXPECT_EQ(0x200 + 544, ScanEntry::Decode(out[0]).xValue);
  EXPECT_EQ(0x200 + 544, ScanEntry::Decode(out[3]).xValue);
}

TEST(CalibRectAnalyzer, TableSizeAndReference) {
  CalibRectAnalyzer a = analyzer();
  EXPECT_EQ(CALIB_NO_RECTS, a.SetTable({0x02000200}));
  EXPECT_EQ(CALIB_NO_RECTS, a.CalcSteps());  // no reference entry yet
  ASSERT_EQ(0, a.SetTable({0x13900200, 0x13901390, 0x13901390, 0x02001390}));
  EXPECT_EQ(CALIB_NO_RECTS, a.CheckDeviation({}, 1.0, nullptr, nullptr));
  // A 1 x 1 grid judges nothing.
  CalibRectAnalyzer single(kRect, {1, 1}, {800, 800}, {0, 0});
  double mx = 7;
  EXPECT_EQ(0, single.CheckDeviation({}, 0.0, &mx, nullptr));
  EXPECT_EQ(7, mx);
}

TEST(CalibRectAnalyzer, PinnedStatusNumbers) {
  EXPECT_EQ(-601, CALIB_NO_RECTS);
  EXPECT_EQ(-608, CALIB_NO_MEMORY);
  EXPECT_EQ(-614, CALIB_DEVIATION_TOO_LARGE);
  EXPECT_EQ(-615, CALIB_MARKS_TOO_FAINT);
  EXPECT_EQ(-619, CALIB_ACTUATOR_RANGE);
}

}  // namespace
}  // namespace ORVA
