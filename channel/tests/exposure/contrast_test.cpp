// Contrast on a live image: the host bound from a processed frame, the refusal of an empty
// platen, and the saved window on every failure; idle and while capturing.
#include <gtest/gtest.h>

#include "ExposureFakes.h"
#include "channel/BrightnessOptimization.h"
#include "channel/ContrastOptimization.h"

namespace {

using namespace ORVA;
using exposure_test::Host;
using Commands = std::vector<std::string>;

// Grey 200 with `dark` pixels at level 20.
void platen(Img8Bit& f, int dark) {
  f.Fill(200);
  // Rows start at 20 and columns at 50, 100 pixels to a row, so 150 pixels fill row 20 and half of
  // row 21. The frame must therefore be at least 150 wide.
  for (int i = 0; i < dark; ++i) f.GetLine(20 + i / 100)[50 + i % 100] = 20;
}

TEST(OptimizeContrast, IdleChannel) {
  struct Case {
    const char* name;
    int dark;
    StatusCode result;
    Commands tail;  // after the full window
    // 0x28 is 40, or 8 * (20 - 15), the bound the measures test expects from HostContrastLower for
    // level 20. The empty platen has no dark pixels and keeps 0x200.
    uint32_t lower;
  } cases[] = {
      {"a finger", 150, 0, {"<newest frame>", "lut 42 28 780", "lut", "<stop>", "<restore>"}, 0x28},
      {"empty platen",
       0,
       ERR_NO_HAND_FINGER,
       {"<newest frame>", "lut 42 200 780", "lut", "<stop>", "<restore>"},
       0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    // The lambda holds a reference to the case, which is valid because the host ends with the loop
    // body, before the case does.
    h.paint = [&c](Img8Bit& f, int) { platen(f, c.dark); };
    EXPECT_EQ(c.result, OptimizeContrast(h));
    // Both cases share this start. The current window is read before anything changes, since a
    // failure has to put it back, and the full range is set only once the calibration mode is
    // running.
    Commands expected = {"lut", "<remember>", "<calibration mode>", "<start>", "lut 42 0 7ff", "lut"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(expected, h.fw.commands());
    EXPECT_EQ(c.lower, h.fw.lutLower);
  }
}

// No mode change, start or stop may appear here, because the running capture belongs to the
// caller. Step 12 is off before the window opens and on again after the new bound is set. Two
// frames are fetched in between where the idle channel needs one, and one more follows at the end.
TEST(OptimizeContrast, WhileCapturingTheAveragingStepPauses) {
  Host h;
  h.capturing = true;
  h.steps[12] = true;
  h.paint = [](Img8Bit& f, int) { platen(f, 150); };
  EXPECT_EQ(0, OptimizeContrast(h));
  EXPECT_EQ(
      (Commands{"lut", "<remember, no restore>", "<step 12 off>", "lut 42 0 7ff", "lut", "<newest frame>",
                "<newest frame>", "lut 42 28 780", "lut", "<step 12 on>", "<newest frame>"}),
      h.fw.commands());
}

TEST(OptimizeContrast, FailuresLeaveTheSavedWindow) {
  // The frame is lost after the window was opened to 0..7ff, so these limits hold only if the
  // failure path writes them back.
  Host frameLost;
  frameLost.failAt["<newest frame>"] = ERR_CAPTURE_TIMEOUT;
  EXPECT_EQ(ERR_CAPTURE_TIMEOUT, OptimizeContrast(frameLost));
  EXPECT_EQ(0x200u, frameLost.fw.lutLower);
  EXPECT_EQ(0x780u, frameLost.fw.lutUpper);

  // The window is written back although the full range was never sent, and no stop follows because
  // capture never started.
  Host noMode;
  noMode.failAt["<calibration mode>"] = ERR_CHANNEL_INVALID_CAPTURE_MODE;
  EXPECT_EQ(ERR_CHANNEL_INVALID_CAPTURE_MODE, OptimizeContrast(noMode));
  EXPECT_EQ((Commands{"lut", "<remember>", "<calibration mode>", "lut 42 200 780", "lut", "<restore>"}),
            noMode.fw.commands());

  // One host serves both calls, so the empty list shows that neither sent a command before
  // refusing.
  Host noLut;
  noLut.hasLut = false;
  EXPECT_EQ(ERR_CHANNEL_NO_LUT, OptimizeContrast(noLut));
  EXPECT_EQ(ERR_CHANNEL_NO_LUT, SetDefaultContrast(noLut));
  EXPECT_TRUE(noLut.fw.sent.empty());
}

TEST(SetDefaultContrast, DropsOneFrameWhileCapturing) {
  for (bool capturing : {false, true}) {
    Host h;
    h.capturing = capturing;
    EXPECT_EQ(0, SetDefaultContrast(h));
    Commands expected = {"lut 42 200 780", "lut"};
    if (capturing) expected.push_back("<newest frame>");
    EXPECT_EQ(expected, h.fw.commands());
  }
}

TEST(ExposureStatusNumbers, Pinned) {
  // A code of its own, so a failed search does not print as bad image data.
  EXPECT_EQ(-648, ERR_BRIGHTNESS_NOT_REACHED);
  EXPECT_EQ("ERR_BRIGHTNESS_NOT_REACHED", StatusCodeToString(ERR_BRIGHTNESS_NOT_REACHED));
  EXPECT_EQ(-661, ERR_NO_HAND_FINGER);
  EXPECT_EQ(-642, ERR_CHANNEL_SCANNER_NOT_ADJUSTED);
  EXPECT_EQ(601, WRN_OPTICS_SURFACE_DIRTY);
}

}  // namespace
