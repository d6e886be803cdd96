// The frame-shaping steps on synthetic frames with info lines: output size, result and pixels,
// in both row orders.
#include <gtest/gtest.h>

#include "processing/ImgProcStep_CropImageDynamic_SW.h"
#include "processing/ImgProcStep_CropImage_SW.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_FlipImage_SW.h"
#include "processing/ImgProcStep_Interlace_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/ImgProcStep_SectionToFullImage_SW.h"
#include "step_test_frames.h"

namespace step_test {
namespace {

// Checks steps that move, cut or weave pixels by letting each result pixel prove where it came
// from. FillFrame paints a pattern that Pixel(x, y) reproduces, and Maps compares the output with
// that pattern at the expected source coordinates. The table sends each case through RunBothOrders
// and then to its own check; the tests after it deal with abort, the weaving of two fields,
// coordinate mapping and fixed properties. The analyzer is built for frames of W + kInfo by H, and
// cases with another size use that to make its reading fail.
constexpr int32_t W = 40, H = 30;  // image part of the raw test frame
TestLineAnalyzer analyzer(W + kInfo, H);

// An analyzer that reports a place before the full frame's start.
class NegativeSectionAnalyzer : public TestLineAnalyzer {
 public:
  using TestLineAnalyzer::TestLineAnalyzer;
  // Reports success together with x = -4, so refusing the negative place is left to the step.
  StatusCode GetSectionPosition(const Img8Bit&, int32_t* x, int32_t* y) override {
    *x = -4;
    *y = 2;
    return STATUS_OK;
  }
};
NegativeSectionAnalyzer negativeAnalyzer(W + kInfo, H);

// info is copied into the returned function, so the table can build it from a temporary.
std::function<void(Img8Bit&)> WithInfo(InfoLine info = {}) {
  return [info](Img8Bit& img) { FillFrame(img, W, true, info); };
}
std::function<void(Img8Bit&)> Plain(int32_t width) {
  return [width](Img8Bit& img) { FillFrame(img, width, false); };
}

// A negative left leaves out both bounds and a negative position leaves out Position, so
// Bounds(-1, -1, 500) describes a frame with a position but no bounds.
ImgProcMetaInfo Bounds(int32_t left, int32_t right, double position = -1) {
  ImgProcMetaInfo meta;
  if (left >= 0) {
    ImgProps_SetInt(meta.properties, "TotalBoundsL", left);
    ImgProps_SetInt(meta.properties, "TotalBoundsR", right);
  }
  if (position >= 0) ImgProps_SetDouble(meta.properties, "Position", position);
  return meta;
}

// dst pixel (x, y) holds source pixel (sx(x), sy(y)) everywhere.
bool Maps(const Rows& rows, const std::function<int32_t(int32_t)>& sx,
          const std::function<int32_t(int32_t)>& sy) {
  // Empty rows count as a match, so the output size needs its own check, which the table loop
  // makes.
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] != Pixel(sx(int32_t(x)), sy(int32_t(y)))) return false;
  return true;
}
int32_t Same(int32_t v) {
  return v;
}

// prepare paints the source and meta goes in with the frame. size and result are compared for
// refusals too; check then looks at the pixels and the meta information that came out.
struct Case {
  const char* name;
  std::function<std::unique_ptr<ImgProcStep>()> make;
  SIZE frame;
  std::function<void(Img8Bit&)> prepare;
  ImgProcCtrl ctrl;
  ImgProcMetaInfo meta;
  SIZE size;
  StatusCode result;
  std::function<void(const Outcome&)> check;
};

TEST(ShapingSteps, Table) {
  const Case cases[] = {
      {"line analyzer removed, image number stored",
       [] { return std::make_unique<ImgProcStep_RemoveLineAnalyzer_SW>(kInfo, &analyzer, true); },
       {W + kInfo, H},
       WithInfo({13}),
       PROC_BEGIN,
       {},
       {W, H},
       0,
       [](const Outcome& o) {
         // Columns 0 to 39 stay where they were, so the kInfo columns come off the right side.
         EXPECT_TRUE(Maps(o.rows, Same, Same));
         int32_t number = 0;
         EXPECT_TRUE(ImgProps_GetInt(o.meta.properties, number, "HardwareImageNumber"));
         EXPECT_EQ(13, number);
       }},
      {"line analyzer removed from a frame of another size: number -1",
       [] { return std::make_unique<ImgProcStep_RemoveLineAnalyzer_SW>(kInfo, &analyzer, true); },
       {W + kInfo + 2, H},
       Plain(W + kInfo + 2),
       PROC_NEXT,
       {},
       {W + 2, H},
       0,
       [](const Outcome& o) {
         // Starting from 0 shows that -1 was really stored. An unreadable image number is no error
         // for this step: it still takes off kInfo columns and returns 0.
         int32_t number = 0;
         EXPECT_TRUE(ImgProps_GetInt(o.meta.properties, number, "HardwareImageNumber"));
         EXPECT_EQ(-1, number);
       }},
      {"line analyzer removed, no number asked",
       [] { return std::make_unique<ImgProcStep_RemoveLineAnalyzer_SW>(kInfo, nullptr, false); },
       {W + kInfo, H},
       WithInfo(),
       PROC_NEXT,
       {},
       {W, H},
       0,
       [](const Outcome& o) { EXPECT_TRUE(o.meta.properties.empty()); }},
      {"section placed in a white full frame",
       [] {
         return std::make_unique<ImgProcStep_SectionToFullImage_SW>(&analyzer, SIZE{64, 48});
       },
       {W + kInfo, H},
       WithInfo({5, 3, 10, 6}),
       PROC_BEGIN,
       {},
       {64, 48},
       0,
       [](const Outcome& o) {
         for (int32_t y = 0; y < 48; ++y)
           for (int32_t x = 0; x < 64; ++x) {
             // 10 + 40 = 50 and 6 + 30 = 36 lie within 64 x 48, so the section is copied whole and
             // the rest is white.
             const bool inside = x >= 10 && x < 10 + W && y >= 6 && y < 6 + H;
             ASSERT_EQ(inside ? Pixel(x - 10, y - 6) : 255, o.rows[y][x]) << x << "," << y;
           }
       }},
      {"section beyond the full width goes to column 0, cut at the bottom",
       [] {
         return std::make_unique<ImgProcStep_SectionToFullImage_SW>(&analyzer, SIZE{64, 40});
       },
       {W + kInfo, H},
       WithInfo({5, 3, 65, 20}),
       PROC_BEGIN,
       {},
       {64, 40},
       0,
       [](const Outcome& o) {
         // 65 is beyond the width of 64, so x becomes 0. From y = 20 there is room for 20 of the
         // 30 rows, and row 39 holds source row 19.
         EXPECT_EQ(Pixel(0, 0), o.rows[20][0]);
         EXPECT_EQ(Pixel(W - 1, 19), o.rows[39][W - 1]);
         EXPECT_EQ(255, o.rows[39][W]);
         EXPECT_EQ(255, o.rows[19][0]);
       }},
      {"section with an unreadable position",
       [] {
         // The frame is one column wider than the analyzer expects. The step has to read the
         // position before it paints the white background, or a refusal would leave a changed dst.
         return std::make_unique<ImgProcStep_SectionToFullImage_SW>(&analyzer, SIZE{64, 48});
       },
       {W + kInfo + 1, H},
       Plain(W + kInfo + 1),
       PROC_BEGIN,
       {},
       {64, 48},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"section at a negative place",
       [] {
         return std::make_unique<ImgProcStep_SectionToFullImage_SW>(&negativeAnalyzer, SIZE{64, 48});
       },
       {W + kInfo, H},
       WithInfo(),
       PROC_BEGIN,
       {},
       {64, 48},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"down-scale 4 x 4 from phase (1, 2)",
       [] {
         return std::make_unique<ImgProcStep_DownScale_SW>(4, 4, POINT{1, 2}, false);
       },
       {1600, 1200},
       Plain(1600),
       PROC_BEGIN,
       {},
       {400, 300},
       0,
       [](const Outcome& o) {
         // The last pixel comes from (1 + 4 * 399, 2 + 4 * 299) = (1597, 1198), still inside 1600
         // x 1200.
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return 1 + 4 * x; }, [](int32_t y) { return 2 + 4 * y; }));
         // The resolution is divided along with the size: 250 at factor 4 here and 500 at factor 2
         // in the next case both fit a source of 1000.
         EXPECT_EQ(250u, o.xres);
         EXPECT_EQ(250u, o.yres);
       }},
      {"down-scale by 2 keeps the even pixels",
       [] { return std::make_unique<ImgProcStep_DownScale_SW>(2, true); },
       {41, 31},
       Plain(41),
       PROC_NEXT,
       {},
       {20, 15},
       0,
       [](const Outcome& o) {
         // 41 / 2 = 20 and 31 / 2 = 15, so column 40 and row 30 are dropped although they are
         // even; the last column read is 38.
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return 2 * x; }, [](int32_t y) { return 2 * y; }));
         EXPECT_EQ(500u, o.xres);
       }},
      {"crop of a fixed rectangle",
       [] {
         return std::make_unique<ImgProcStep_CropImage_SW>(POINT{5, 3}, SIZE{20, 10});
       },
       {W, H},
       Plain(W),
       PROC_BEGIN,
       {},
       {20, 10},
       0,
       [](const Outcome& o) {
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return x + 5; }, [](int32_t y) { return y + 3; }));
       }},
      {"crop reaching past the right edge",
       [] {
         // 30 + 20 = 50 exceeds the 40 columns. The crop is refused as a whole, not narrowed to
         // what is there.
         return std::make_unique<ImgProcStep_CropImage_SW>(POINT{30, 0}, SIZE{20, 10});
       },
       {W, H},
       Plain(W),
       PROC_BEGIN,
       {},
       {20, 10},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"crop from a negative offset",
       [] {
         return std::make_unique<ImgProcStep_CropImage_SW>(POINT{0, -1}, SIZE{20, 10});
       },
       {W, H},
       Plain(W),
       PROC_BEGIN,
       {},
       {20, 10},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"crop whose right edge overflows",
       [] {
         // INT32_MAX - 5 + 20 does not fit in int32_t. A wrapped sum would be negative and look
         // like an edge inside the frame, so the range check has to hold without it.
         return std::make_unique<ImgProcStep_CropImage_SW>(POINT{INT32_MAX - 5, 0}, SIZE{20, 10});
       },
       {W, H},
       Plain(W),
       PROC_BEGIN,
       {},
       {20, 10},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"dynamic crop without bounds takes the middle",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{800, 20});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       {},
       {800, 20},
       0,
       [](const Outcome& o) {
         // The window starts at (1600 - 800) / 2 = 400 and at row 0, so the crop takes the top 20
         // rows. Position is stored although the frame brought none.
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return x + 400; }, Same));
         double position = -1;
         EXPECT_TRUE(ImgProps_GetDouble(o.meta.properties, position, "Position"));
         EXPECT_EQ(0.0, position);
       }},
      {"dynamic crop of an odd width fills every column",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{801, 20});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       {},
       {801, 20},
       0,
       [](const Outcome& o) {
         // The left edge is 1600 / 2 - 801 / 2 = 800 - 400 = 400, where (1600 - 801) / 2 would
         // give 399. The last column, 800, comes from source column 1200.
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return x + 400; }, Same));
       }},
      {"dynamic crop with bounds 100 and 300",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{800, 20});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       Bounds(100, 300, 500),
       {800, 20},
       0,
       [](const Outcome& o) {
         // The middle of the bounds is 200, and 200 - 400 = -200 is held at 0. The window then
         // starts at the source's own edge, so Position needs no shift.
         EXPECT_TRUE(Maps(o.rows, Same, Same));
         double position = -1;
         ImgProps_GetDouble(o.meta.properties, position, "Position");
         EXPECT_EQ(500.0, position);
       }},
      {"dynamic crop with bounds 1400 and 1600",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{800, 20});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       Bounds(1400, 1600, 2000),
       {800, 20},
       0,
       [](const Outcome& o) {
         // The middle of the bounds is 1500, and 1500 - 400 = 1100 is held at 1600 - 800 = 800,
         // the last place where the window fits.
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return x + 800; }, Same));
         double position = -1;
         ImgProps_GetDouble(o.meta.properties, position, "Position");
         EXPECT_EQ(800.0, position);  // 1200 past the window's left edge, held at its width
       }},
      {"dynamic crop moves Position into the window",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{800, 20});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       Bounds(-1, -1, 500),
       {800, 20},
       0,
       [](const Outcome& o) {
         double position = -1;
         ImgProps_GetDouble(o.meta.properties, position, "Position");
         // Without bounds the window starts at 400, and Position is counted from there: 500 - 400
         // = 100.
         EXPECT_EQ(100.0, position);
       }},
      {"dynamic crop taller than the source",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{800, 31});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       Bounds(-1, -1, 500),
       {800, 31},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) {
         // 31 rows cannot come from 30, and the refusal has to come before a pixel or a property
         // is written.
         EXPECT_TRUE(AllUntouched(o.rows));
         double position = -1;
         ImgProps_GetDouble(o.meta.properties, position, "Position");
         EXPECT_EQ(500.0, position);  // the meta information stays as well
       }},
      {"dynamic crop wider than the source",
       [] {
         return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{1700, 20});
       },
       {1600, 30},
       Plain(1600),
       PROC_BEGIN,
       Bounds(100, 300),
       {1700, 20},
       ERR_IMG_PROCESSING,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"flip both ways",
       [] { return std::make_unique<ImgProcStep_FlipImage_SW>(true, true); },
       {W, H},
       Plain(W),
       PROC_BEGIN,
       {},
       {W, H},
       0,
       [](const Outcome& o) {
         // The last column is W - 1, so column 0 shows source column 39 and row 0 shows source row
         // 29.
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return W - 1 - x; }, [](int32_t y) { return H - 1 - y; }));
       }},
      {"flip left-right only",
       [] { return std::make_unique<ImgProcStep_FlipImage_SW>(true, false); },
       {W, H},
       Plain(W),
       PROC_NEXT,
       {},
       {W, H},
       0,
       [](const Outcome& o) {
         EXPECT_TRUE(Maps(
             o.rows, [](int32_t x) { return W - 1 - x; }, Same));
       }},
      {"interlace: the first field asks for the second",
       [] { return std::make_unique<ImgProcStep_Interlace_SW>(&analyzer); },
       {W + kInfo, H},
       WithInfo({5, 3}),
       PROC_BEGIN,
       {},
       {W + kInfo, 2 * H},
       WRN_NEED_MORE_INPUT_IMAGES,
       [](const Outcome& o) {
         // State 3 marks the field for the even rows: source row y / 2 lands in row y. The odd
         // rows wait for the other field, hence the warning instead of 0.
         for (int32_t y = 0; y < 2 * H; ++y)
           ASSERT_EQ(y % 2 == 0 ? Pixel(3, y / 2) : kUntouched, o.rows[y][3]) << y;
       }},
      {"interlace: state 2 goes to the odd rows",
       [] { return std::make_unique<ImgProcStep_Interlace_SW>(&analyzer); },
       {W + kInfo, H},
       WithInfo({5, 2}),
       PROC_NEXT,
       {},
       {W + kInfo, 2 * H},
       0,
       [](const Outcome& o) {
         // Row 5 holds source row 2, as 5 / 2 is cut to 2. The result is 0 although the even rows
         // were not filled in this run, so a 0 does not prove that both fields arrived.
         for (int32_t y = 0; y < 2 * H; ++y)
           ASSERT_EQ(y % 2 == 1 ? Pixel(3, y / 2) : kUntouched, o.rows[y][3]) << y;
       }},
      {"interlace: neither field",
       [] { return std::make_unique<ImgProcStep_Interlace_SW>(&analyzer); },
       {W + kInfo, H},
       WithInfo({5, 1}),
       PROC_RESTART,
       {},
       {W + kInfo, 2 * H},
       ERR_INVALID_PARAM_VALUE,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"interlace: info-line copies disagree",
       [] { return std::make_unique<ImgProcStep_Interlace_SW>(&analyzer); },
       {W + kInfo, H},
       WithInfo({5, 3, 0, 0, H - 1}),
       PROC_NEXT,
       {},
       {W + kInfo, 2 * H},
       ERR_CHANNEL_INVALID_IMAGE_DATA,
       [](const Outcome& o) { EXPECT_TRUE(AllUntouched(o.rows)); }},
      {"interlace: a frame of another geometry",
       [] { return std::make_unique<ImgProcStep_Interlace_SW>(&analyzer); },
       {W, H},
       Plain(W),
       PROC_NEXT,
       {},
       {W, 2 * H},
       ERR_INVALID_PARAM_VALUE,
       [](const Outcome&) {}},
      {"interlace: unknown process control",
       [] { return std::make_unique<ImgProcStep_Interlace_SW>(&analyzer); },
       {W + kInfo, H},
       WithInfo(),
       static_cast<ImgProcCtrl>(7),
       {},
       {W + kInfo, 2 * H},
       ERR_INVALID_PARAM_VALUE,
       [](const Outcome&) {}},
  };
  // Where check is empty, as for the interlace frame of another geometry and the unknown process
  // control, size and result are the whole test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunBothOrders(c.make, c.frame, c.prepare, c.ctrl, c.meta);
    EXPECT_EQ(c.size.cx, o.size.cx);
    EXPECT_EQ(c.size.cy, o.size.cy);
    EXPECT_EQ(c.result, o.result);
    c.check(o);
  }
}

// Abort is answered with 0 and leaves pixels and meta information alone, even in the steps that
// otherwise store an image number or Position.
TEST(ShapingSteps, AbortTouchesNothing) {
  const std::function<std::unique_ptr<ImgProcStep>()> makers[] = {
      [] { return std::make_unique<ImgProcStep_RemoveLineAnalyzer_SW>(kInfo, &analyzer, true); },
      [] {
        return std::make_unique<ImgProcStep_SectionToFullImage_SW>(&analyzer, SIZE{W + kInfo, H});
      },
      [] { return std::make_unique<ImgProcStep_DownScale_SW>(1, false); },
      [] {
        return std::make_unique<ImgProcStep_CropImage_SW>(POINT{0, 0}, SIZE{W + kInfo, H});
      },
      [] {
        return std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{W + kInfo, H});
      },
      [] { return std::make_unique<ImgProcStep_FlipImage_SW>(true, true); },
  };
  for (const auto& make : makers) {
    auto step = make();
    SCOPED_TRACE(ImgProcStepTypeToString(step->GetType()));
    const Outcome o = RunStep(*step, SIZE{W + kInfo, H}, false, WithInfo(), PROC_ABORT);
    EXPECT_EQ(0, o.result);
    // A step that can run in place may have the source as its destination, so kUntouched is no
    // measure for it.
    if (!step->CanRunInPlace()) {
      EXPECT_TRUE(AllUntouched(o.rows));
    }
    EXPECT_TRUE(o.meta.properties.empty());
  }
}

// The interlace step weaves a pair of fields into one frame across two calls.
TEST(ShapingSteps, InterlaceWeavesTwoFields) {
  ImgProcStep_Interlace_SW step(&analyzer);
  const SIZE frame{W + kInfo, H};
  ASSERT_EQ(0, step.Init(&frame));
  Img8Bit even, odd, dst;
  even.Alloc(frame, false);
  odd.Alloc(frame, true);
  FillFrame(even, W, true, {1, 3});
  FillFrame(odd, W, true, {2, 2});
  // Both fields carry the same Pixel pattern, so without this mark in column 0 a row taken from
  // the wrong field would go unseen.
  for (int32_t y = 0; y < H; ++y) odd.GetLine(y)[0] = 200;
  dst.Alloc(SIZE{W + kInfo, 2 * H}, true);
  EXPECT_EQ(WRN_NEED_MORE_INPUT_IMAGES, step.Execute(PROC_BEGIN, &even, &dst, nullptr));
  // This call writes the odd rows only, so it needs the same dst that the first call filled. odd
  // is bottom-up and even top-down, yet both are woven by logical row.
  EXPECT_EQ(0, step.Execute(PROC_NEXT, &odd, &dst, nullptr));
  for (int32_t y = 0; y < 2 * H; ++y) ASSERT_EQ(y % 2 ? 200 : Pixel(0, y / 2), dst.GetLine(y)[0]) << y;
}

// Enabled, these steps keep object coordinates and refuse sensor ones; disabled, the reverse.
TEST(ShapingSteps, CoordinateMappingFollowsTheEnabledFlag) {
  ImgProcStep_CropImage_SW step(POINT{1, 1}, SIZE{4, 4});
  const SIZE frame{8, 8};
  const double in[2] = {3.0, 2.0};
  double out[2] = {0, 0};
  const PixelList pixels = {{2, 1}};
  PixelList mapped;
  ASSERT_EQ(0, step.Init(&frame));
  EXPECT_EQ(0, step.TransformCoordImgPixelToObjPixel(in, out));
  // The crop offset of 1 is not added: the enabled step takes image and object coordinates as the
  // same.
  EXPECT_EQ(3.0, out[0]);
  EXPECT_EQ(0, step.TransformPixelObjToImg(pixels, mapped));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.TransformCoordSensorPixelToImgPixel(in, out));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.TransformPixelImgToSensor(pixels, mapped));
  step.Exit();
  // The flag changes between Exit and a new Init, so both halves test an initialised step. The
  // eight mapping calls in this test all differ: the second half takes the directions the first
  // left out.
  ASSERT_EQ(0, step.Enable(false));
  ASSERT_EQ(0, step.Init(&frame));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.TransformCoordObjPixelToImgPixel(in, out));
  EXPECT_EQ(ERR_NOT_SUPPORTED, step.TransformPixelImgToObj(pixels, mapped));
  EXPECT_EQ(0, step.TransformCoordImgPixelToSensorPixel(in, out));
  EXPECT_EQ(0, step.TransformPixelSensorToImg(pixels, mapped));
}

// Only properties are read, without Init or Execute, so null analyzers and sizes of 1 x 1 will do.
TEST(ShapingSteps, PassesAndFlags) {
  struct Case {
    std::unique_ptr<ImgProcStep> step;
    bool inPlace, postProcessing;
  };
  // The flip is the one step here that can run in place. Down-scaling counts as post-processing
  // only when its last constructor argument says so, which is why it is listed twice.
  Case cases[] = {
      {std::make_unique<ImgProcStep_RemoveLineAnalyzer_SW>(8, nullptr, false), false, false},
      {std::make_unique<ImgProcStep_SectionToFullImage_SW>(nullptr, SIZE{1, 1}), false, false},
      {std::make_unique<ImgProcStep_DownScale_SW>(4, 4, POINT{1, 2}, false), false, false},
      {std::make_unique<ImgProcStep_DownScale_SW>(2, true), false, true},
      {std::make_unique<ImgProcStep_CropImage_SW>(POINT{0, 0}, SIZE{1, 1}), false, false},
      {std::make_unique<ImgProcStep_CropImageDynamic_SW>(SIZE{1, 1}), false, false},
      {std::make_unique<ImgProcStep_FlipImage_SW>(true, false), true, false},
      {std::make_unique<ImgProcStep_Interlace_SW>(nullptr), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ImgProcStepTypeToString(c.step->GetType()));
    EXPECT_TRUE(c.step->IsEnabled());
    EXPECT_EQ(c.inPlace, c.step->CanRunInPlace());
    EXPECT_EQ(c.postProcessing, c.step->IsPostProcessingStep());
    EXPECT_FALSE(c.step->RequiresAcquisitionStop());
  }
}

TEST(ShapingSteps, DownScaleByZeroHasNoSize) {
  ImgProcStep_DownScale_SW step(0, false);
  const SIZE frame{8, 8};
  SIZE out{0, 0};
  ASSERT_EQ(0, step.Init(&frame));
  // Factor 0 gets through the constructor and Init; the refusal comes when the size is asked for,
  // where the factor would be a divisor.
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, step.GetResultImageSize(&frame, &out));
}

}  // namespace
}  // namespace step_test
