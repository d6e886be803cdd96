// The pixel-correction steps: grey values they give on synthetic frames, in both row orders,
// their refusals, and the averaging step's answers over a run.
#include <gtest/gtest.h>

#include "foundation/Archive_StringMapRandomAccess.h"
#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_BackgroundCorrectionAndLUT_SW.h"
#include "processing/ImgProcStep_FillArea_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "step_test_frames.h"

namespace step_test {
namespace {

// Runs the steps that alter grey values on small synthetic frames and compares the results with
// values worked out by hand. FixedLUT supplies the LUT window, and RowValues paints frames whose
// value depends on the row alone. The slope/offset tests go through RunCorrection, which sets the
// entries between Init and Execute. The background tests share one SharedChannelDataBackCorr with
// the step and change it to bring in a new background. The averaging tests feed a sequence through
// Average, because an answer depends on the frames before it.
class FixedLUT : public ILUTBounds {
 public:
  FixedLUT(uint32_t lower, uint32_t upper, StatusCode result = 0)
      : lower_(lower), upper_(upper), result_(result) {}
  StatusCode GetLUT(uint32_t* lower, uint32_t* upper) override {
    *lower = lower_;
    *upper = upper_;
    return result_;
  }

 private:
  uint32_t lower_, upper_;
  StatusCode result_;
};

// A frame whose row y holds the value rowValue(y) in every pixel.
std::function<void(Img8Bit&)> RowValues(std::function<uint8_t(int32_t)> rowValue) {
  // rowValue is captured by copy because the returned function outlives this call; it must accept
  // each y below the frame height.
  return [rowValue](Img8Bit& img) {
    for (int32_t y = 0; y < img.GetHeight(); ++y)
      for (int32_t x = 0; x < img.GetWidth(); ++x) img.GetLine(y)[x] = rowValue(y);
  };
}

// The entries travel through a string-map archive: params writes them and the step reads them
// back. A failing ASSERT leaves only this helper, so the caller still goes on to Execute.
void SetEntries(ImgProcStep& step, std::initializer_list<PixelSlopeOffsetCorrEntry> entries) {
  PixelSlopeOffsetCorr_Params params;
  params.Entries() = entries;
  Archive_StringMapRandomAccess archive(5, 10);
  ASSERT_EQ(0, params.Write(archive));
  ASSERT_EQ(0, step.SetParameters(archive, false));
}

// RunStep for a step that needs its parameters after Init.
Outcome RunCorrection(std::initializer_list<PixelSlopeOffsetCorrEntry> entries, SIZE frame,
                      const std::function<void(Img8Bit&)>& prepare) {
  // Indexed by bottomUp, false being 0 and true 1. Source and destination have opposite row orders
  // in both passes, so copying lines by memory position would turn the frame upside down.
  Outcome both[2];
  for (bool bottomUp : {false, true}) {
    ImgProcStep_PixelSlopeOffsetCorr_SW step(1);
    EXPECT_EQ(0, step.Init(&frame));
    SetEntries(step, entries);
    Img8Bit src, dst;
    src.Alloc(frame, bottomUp);
    prepare(src);
    dst.Alloc(frame, !bottomUp);
    Outcome& o = both[bottomUp];
    o.result = step.Execute(PROC_NEXT, &src, &dst, &o.meta);
    o.rows = RowsOf(dst);
  }
  EXPECT_EQ(both[0].result, both[1].result);
  EXPECT_TRUE(both[0].rows == both[1].rows);
  return both[0];
}

// Entries read as x, y, run length, orientation, slope, offset, and a listed pixel becomes value /
// slope + offset. The run of 5 from x = 8 would reach x = 12, so in a frame 10 wide only columns 8
// and 9 remain.
TEST(PixelSlopeOffsetStep, RunsAreCutAtTheEdgeAndValuesClamped) {
  const SIZE frame{10, 6};
  const Outcome o = RunCorrection({Entry(8, 1, 5, 0, 0.5, -10), Entry(-1, 2, 5, 0, 0.5, -10),
                                   Entry(3, 4, 9, 1, 2.0, 0), Entry(0, 0, 3, 7, 1.0, 50)},
                                  frame, RowValues([](int32_t y) {
                                    return y == 1 ? 100 : y == 4 ? 200 : 60;
                                  }));
  ASSERT_EQ(0, o.result);
  // (8, 1) and (9, 1): 100 / 0.5 - 10; the rest of row 1 is the source
  EXPECT_EQ(190, o.rows[1][8]);
  EXPECT_EQ(190, o.rows[1][9]);
  EXPECT_EQ(100, o.rows[1][7]);
  // XPOS -1: skipped whole
  for (uint8_t v : o.rows[2]) EXPECT_EQ(60, v);
  // vertical run from (3, 4): rows 4 and 5 only
  EXPECT_EQ(100, o.rows[4][3]);
  // The vertical run divides by 2: 200 gives 100 in row 4 and 60 gives 30 in row 5. Row 3, above
  // the start, keeps 60.
  EXPECT_EQ(30, o.rows[5][3]);
  EXPECT_EQ(60, o.rows[3][3]);
  // another orientation: the single pixel
  EXPECT_EQ(110, o.rows[0][0]);
  EXPECT_EQ(60, o.rows[0][1]);
}

TEST(PixelSlopeOffsetStep, HighValuesSaturate) {
  const Outcome o =
      RunCorrection({Entry(0, 0, 1, 0, 0.5, -10)}, SIZE{4, 2}, RowValues([](int32_t) { return 200; }));
  // 200 / 0.5 - 10 = 390, which is held at 255 instead of wrapping to 134.
  EXPECT_EQ(255, o.rows[0][0]);
}

// Quotients far outside 0..255 are clamped as doubles, never converted out of range (UBSan).
TEST(PixelSlopeOffsetStep, ExtremeQuotientsClampBeforeConversion) {
  const Outcome o = RunCorrection({Entry(0, 0, 1, 0, 1e-9, 0), Entry(1, 0, 1, 0, -1e-9, 0),
                                   Entry(2, 0, 1, 0, 1.0, 1e300), Entry(3, 0, 1, 0, 1.0, -1e300)},
                                  SIZE{4, 3}, RowValues([](int32_t) { return 100; }));
  ASSERT_EQ(0, o.result);
  // 100 / 1e-9 is 1e11 and 100 / -1e-9 is -1e11. Converting a double to an integer type that
  // cannot hold it is undefined in C++, so the clamp has to come first.
  EXPECT_EQ((std::vector<uint8_t>{255, 0, 255, 0}), o.rows[0]);
}

// Slope 0 cannot be a divisor, so the pair 0, 0 marks a pixel to be replaced from its neighbours.
// The window around (4, 2) holds 40 eight times and 250 once; the second bright pixel lies outside
// it.
TEST(PixelSlopeOffsetStep, ZeroSlopeAndOffsetTakeTheMedian) {
  // A lone bright pixel in a flat frame: the 3 x 3 median is the flat value.
  const Outcome o = RunCorrection({Entry(4, 2, 1, 0, 0.0, 0.0)}, SIZE{9, 5}, [](Img8Bit& img) {
    img.Fill(40);
    img.GetLine(2)[4] = 250;
    img.GetLine(3)[6] = 250;
  });
  EXPECT_EQ(40, o.rows[2][4]);
  EXPECT_EQ(250, o.rows[3][6]);  // not listed, stays
}

// The window 20 to 220 is stretched to 0 to 255: (120 - 20) * 255 / 200 = 127.5, rounded to 128,
// while 20 gives 0 and 220 gives 255.
TEST(BackgroundLUTStep, DividedValuesSpreadOverTheLUTWindow) {
  SharedChannelDataBackCorr shared;
  shared.state = SharedChannelDataBackCorr::kStateCorrect;
  shared.background.Alloc(SIZE{16, 3}, true);
  shared.background.Fill(255);  // division by 255 keeps every value
  FixedLUT lut(20, 220);
  const uint8_t values[3] = {20, 120, 220};
  const Outcome o = RunBothOrders(
      [&] { return std::make_unique<ImgProcStep_BackgroundCorrectionAndLUT_SW>(&shared, &lut, false); },
      SIZE{16, 3}, RowValues([&](int32_t y) { return values[y]; }));
  ASSERT_EQ(0, o.result);
  EXPECT_EQ(0, o.rows[0][5]);
  EXPECT_EQ(128, o.rows[1][5]);
  EXPECT_EQ(255, o.rows[2][5]);
}

TEST(BackgroundLUTStep, StatesAndRefusals) {
  struct Case {
    const char* name;
    int32_t state;
    bool background;
    uint32_t lower, upper;
    StatusCode lutResult;
    StatusCode expected;
    int expectedPixel;  // -1: the frame as it came
  } cases[] = {
      {"off: the frame passes", SharedChannelDataBackCorr::kStateOff, true, 20, 220, 0, 0, -1},
      {"background delivered", SharedChannelDataBackCorr::kStateBackground, true, 20, 220, 0, 0, 128},
      {"no background while correcting", SharedChannelDataBackCorr::kStateCorrect, false, 20, 220, 0, -660,
       -1},
      {"lower above upper", SharedChannelDataBackCorr::kStateCorrect, true, 220, 20, 0, -660, -1},
      {"lower equal to upper", SharedChannelDataBackCorr::kStateCorrect, true, 5, 5, 0, -660, -1},
      {"upper past 255", SharedChannelDataBackCorr::kStateCorrect, true, 0, 256, 0, -660, -1},
      {"full window", SharedChannelDataBackCorr::kStateCorrect, true, 0, 255, 0, 0, 255},
      {"LUT unreadable", SharedChannelDataBackCorr::kStateCorrect, true, 0, 255, -601, -601, -1},
  };
  // The delivered background stays 128, where the window 20 to 220 would have made it 138, so the
  // LUT is not applied to it. With the full window, 200 * 255 / 128 is about 398 and ends at 255.
  // A refused frame keeps its 200.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedChannelDataBackCorr shared;
    shared.state = c.state;
    if (c.background) {
      shared.background.Alloc(SIZE{8, 4}, false);
      shared.background.Fill(128);
    }
    FixedLUT lut(c.lower, c.upper, c.lutResult);
    ImgProcStep_BackgroundCorrectionAndLUT_SW step(&shared, &lut, false);
    const Outcome o = RunStep(step, SIZE{8, 4}, false, RowValues([](int32_t) { return 200; }));
    EXPECT_EQ(c.expected, o.result);
    EXPECT_EQ(c.expectedPixel < 0 ? 200 : c.expectedPixel, o.rows[3][7]);
  }
}

TEST(BackgroundLUTStep, CannotBeSwitchedOff) {
  SharedChannelDataBackCorr shared;
  FixedLUT lut(0, 255);
  ImgProcStep_BackgroundCorrectionAndLUT_SW step(&shared, &lut);
  EXPECT_EQ(ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP, step.Enable(false));
  EXPECT_TRUE(step.IsEnabled());
  EXPECT_EQ(0, step.Enable(true));
  EXPECT_TRUE(step.CanRunInPlace());
}

// The gain-image kernel rebuilds its gain when the background's time stamp changes.
TEST(BackgroundLUTStep, GainKernelFollowsANewBackground) {
  SharedChannelDataBackCorr shared;
  shared.state = SharedChannelDataBackCorr::kStateCorrect;
  shared.background.Alloc(SIZE{16, 2}, false);
  shared.background.Fill(255);
  shared.timestamp = 7;
  FixedLUT lut(0, 255);
  ImgProcStep_BackgroundCorrectionAndLUT_SW step(&shared, &lut, true);
  const SIZE frame{16, 2};
  ASSERT_EQ(0, step.Init(&frame));
  Img8Bit img;
  img.Alloc(frame, false);
  img.Fill(100);
  // Source and destination are the same image, so img is filled with 100 again before the second
  // call.
  ASSERT_EQ(0, step.Execute(PROC_NEXT, &img, &img, nullptr));
  EXPECT_EQ(100, img.GetLine(1)[3]);
  shared.background.Fill(200);
  // The stamp has to change together with the pixels; under the old stamp the gain for 255 could
  // stay in use and leave 100 as it is.
  shared.timestamp = 8;
  img.Fill(100);
  ASSERT_EQ(0, step.Execute(PROC_NEXT, &img, &img, nullptr));
  EXPECT_NEAR(128, img.GetLine(1)[3], 1);  // 100 * 255 / 200
}

// A delta above the frame's size fills the whole frame (50 rows of 40), delta 0 fills nothing, and
// the unknown type 9 fills everything. Delta 5 at the bottom of 40 rows starts at row 35.
TEST(FillAreaStep, BandsAtEachEdge) {
  struct Case {
    int32_t type, delta;
    SIZE frame;
    RECT band;  // expected, right and bottom exclusive
  } cases[] = {
      {FILL_BOTTOM_ROWS, 50, {20, 40}, {0, 0, 20, 40}},
      {FILL_BOTTOM_ROWS, 5, {20, 40}, {0, 35, 20, 40}},
      {FILL_TOP_ROWS, 25, {8, 1000}, {0, 0, 8, 25}},
      {FILL_LEFT_COLUMNS, 3, {20, 10}, {0, 0, 3, 10}},
      {FILL_RIGHT_COLUMNS, 30, {20, 10}, {0, 0, 20, 10}},
      {FILL_RIGHT_COLUMNS, 4, {20, 10}, {16, 0, 20, 10}},
      {9, 4, {6, 6}, {0, 0, 6, 6}},
      {FILL_TOP_ROWS, 0, {6, 6}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.delta));
    const Outcome o =
        RunBothOrders([&] { return std::make_unique<ImgProcStep_FillArea_SW>(c.type, c.delta, 255); },
                      c.frame, RowValues([](int32_t) { return 9; }));
    ASSERT_EQ(0, o.result);
    for (int32_t y = 0; y < c.frame.cy; ++y)
      for (int32_t x = 0; x < c.frame.cx; ++x) {
        const bool inBand = x >= c.band.left && x < c.band.right && y >= c.band.top && y < c.band.bottom;
        ASSERT_EQ(inBand ? 255 : 9, o.rows[y][x]) << x << "," << y;
      }
  }
}

struct AverageRun {
  std::vector<StatusCode> results;
  std::vector<int> firstPixels;  // dst pixel (0, 0) after each frame
};

// One dst serves the entire run, so a call that writes nothing shows the value left by the call
// before. Each src is gone after its iteration, so later averages rest on what the step keeps
// itself.
AverageRun Average(ImgProcStep& step, const std::vector<std::pair<ImgProcCtrl, uint8_t>>& frames) {
  AverageRun run;
  Img8Bit dst;
  dst.Alloc(SIZE{6, 4}, true);
  dst.Fill(kUntouched);
  for (const auto& [ctrl, value] : frames) {
    Img8Bit src;
    src.Alloc(SIZE{6, 4}, false);
    src.Fill(value);
    run.results.push_back(step.Execute(ctrl, &src, &dst, nullptr));
    run.firstPixels.push_back(dst.GetLine(0)[0]);
  }
  return run;
}

TEST(AverageImagesStep, AsksForMoreUntilItHasTheCount) {
  ImgProcStep_AverageImages_SW step(2, true);
  const SIZE frame{6, 4};
  ASSERT_EQ(0, step.Init(&frame));
  const AverageRun run = Average(
      step, {{PROC_BEGIN, 10}, {PROC_NEXT, 21}, {PROC_NEXT, 41}, {PROC_BEGIN, 90}, {PROC_RESTART, 0}});
  // PROC_BEGIN drops the collected frames, so 90 alone asks again and dst keeps 31. PROC_RESTART
  // adds its frame to the 90: (90 + 0 + 1) / 2 = 45.
  EXPECT_EQ((std::vector<StatusCode>{602, 0, 0, 602, 0}), run.results);
  // dst untouched while it asks; (a + b + 1) / 2 once it has two; a restart keeps the frames
  EXPECT_EQ((std::vector<int>{kUntouched, 16, 31, 31, 45}), run.firstPixels);
}

TEST(AverageImagesStep, WithoutAskingItPassesTheFirstFrames) {
  ImgProcStep_AverageImages_SW step(3, false);
  const SIZE frame{6, 4};
  ASSERT_EQ(0, step.Init(&frame));
  const AverageRun run = Average(step, {{PROC_BEGIN, 10},
                                        {PROC_NEXT, 20},
                                        {PROC_NEXT, 60},
                                        {PROC_ABORT, 0},
                                        {PROC_NEXT, 100},
                                        {static_cast<ImgProcCtrl>(4), 0}});
  EXPECT_EQ((std::vector<StatusCode>{0, 0, 0, 0, 0, -1}), run.results);
  // The second frame passes as 20, not as the mean 15; the third completes the count: (10 + 20 +
  // 60) / 3 = 30. The abort empties the step, since 100 then passes alone where 20, 60 and 100
  // would give 60. Control value 4 writes nothing.
  EXPECT_EQ((std::vector<int>{10, 20, 30, 30, 100, 100}), run.firstPixels);
}

// Before Init the image count can be neither read nor set, although the constructor was given one.
TEST(AverageImagesStep, NotInitialisedHasNoAverager) {
  ImgProcStep_AverageImages_SW step(2, true);
  std::string value;
  EXPECT_EQ(ERR_CHANNEL_NOT_INITIALIZED, step.GetParameter(AVERAGE_IMAGES_IMAGE_COUNT, value));
  EXPECT_EQ(ERR_CHANNEL_NOT_INITIALIZED, step.SetParameter(AVERAGE_IMAGES_IMAGE_COUNT, "3"));
}

TEST(PerfectImageStep, NeedsAResolution) {
  const SIZE frame{64, 64};
  ImgProcStep_PerfectImage_SW step(true, false, true);
  EXPECT_TRUE(step.IsPostProcessingStep());
  EXPECT_TRUE(step.CanRunInPlace());
  ASSERT_EQ(0, step.Init(&frame));
  Img8Bit img;
  img.Alloc(frame, false);
  img.Fill(200);
  // A frame without a resolution is refused; the same frame passes once it has one.
  EXPECT_EQ(ERR_IMG_PROCESSING, step.Execute(PROC_NEXT, &img, &img, nullptr));  // resolution 0
  img.SetResolution(500, 500);
  EXPECT_EQ(0, step.Execute(PROC_NEXT, &img, &img, nullptr));
  EXPECT_EQ(0, step.Execute(PROC_ABORT, &img, &img, nullptr));
}

}  // namespace
}  // namespace step_test
