// What the exposure operations measure on an image: maximum grey, host contrast bound, dirt.
#include <gtest/gtest.h>

#include "channel/BrightnessOptimization.h"
#include "channel/ExposureMeasures.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

Img8Bit image(int w, int h, int value, uint32_t ppi = 500) {
  Img8Bit img;
  img.Alloc(w, h, true);
  img.Fill(value);
  img.SetResolution(ppi, ppi);
  return img;
}

// n pixels of the given value in the rows from `row` on, inside the 50-pixel border.
void paint(Img8Bit& img, int n, int value, int row = 60) {
  for (int i = 0; i < n; ++i) img.GetLine(row + i / 100)[60 + i % 100] = static_cast<uint8_t>(value);
}

TEST(ExposureMeasures, MaximumGreyCountsTheHundredBrightestInsideTheBorder) {
  Img8Bit img = image(300, 300, 100);
  paint(img, 99, 240);
  paint(img, 1, 230, 70);
  uint8_t g = 0;
  ASSERT_EQ(0, FindMaxGray(img, &g));
  EXPECT_EQ(230, g);
  // Bright pixels in the border do not count.
  Img8Bit bordered = image(300, 300, 100);
  for (int x = 0; x < 300; ++x) bordered.GetLine(10)[x] = 255;
  ASSERT_EQ(0, FindMaxGray(bordered, &g));
  EXPECT_EQ(100, g);
  Img8Bit black = image(300, 300, 0);
  ASSERT_EQ(0, FindMaxGray(black, &g));
  EXPECT_EQ(0, g);
  Img8Bit tiny = image(100, 300, 100);
  EXPECT_EQ(ERR_IMG_PROCESSING, FindMaxGray(tiny, &g));
}

TEST(ExposureMeasures, HostContrastBound) {
  struct Case {
    int darkest;  // level with 100 pixels (the rest of the image is 200)
    uint32_t ppi;
    int count;
    uint32_t lower;
  } cases[] = {{20, 500, 100, 40},
               {10, 500, 100, 0},
               {20, 500, 99, 8 * (200 - 15)},
               {20, 1000, 400, 40},
               {20, 1000, 399, 8 * (200 - 15)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Img8Bit img = image(400, 400, 200, c.ppi);
    paint(img, c.count, c.darkest);
    EXPECT_EQ(c.lower, HostContrastLower(img, c.ppi, 15, 8));
  }
}

TEST(ExposureMeasures, DirtShareInsideTheMargin) {
  struct Case {
    const char* name;
    int w, h;
    int x, y;  // one bright pixel on a grey platen (-1: none)
    int step;  // its brightness above the platen
    double threshold;
    StatusCode result;
  } cases[] = {
      {"uniform", 300, 300, -1, -1, 0, 0.0, 0},
      {"one pixel inside at threshold 0", 300, 300, 150, 150, 100, 0.0, WRN_OPTICS_SURFACE_DIRTY},
      {"one pixel in the margin", 300, 300, 150, 20, 100, 0.0, 0},
      {"gradient of exactly 50", 300, 300, 150, 150, 50, 0.0, 0},
      {"gradient of 51", 300, 300, 150, 150, 51, 0.0, WRN_OPTICS_SURFACE_DIRTY},
      {"below the threshold", 300, 300, 150, 150, 100, 0.01, 0},
      {"small image", 100, 100, 50, 50, 100, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Img8Bit img = image(c.w, c.h, 100);
    if (c.x >= 0) img.GetLine(c.y)[c.x] = static_cast<uint8_t>(100 + c.step);
    EXPECT_EQ(c.result, JudgeCleanSurface(img, c.threshold, nullptr));
  }
  Img8Bit none;
  EXPECT_EQ(ERR_IMG_PROCESSING, JudgeCleanSurface(none, 0.0, nullptr));
}

}  // namespace
}  // namespace ORVA
