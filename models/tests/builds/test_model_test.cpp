// The test model's channel over a command-level scanner: each mode's chain on a frame of its
// camera mode, whose rows end in the line analyzer's columns.
#include <gtest/gtest.h>

#include <memory>

#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "device_test/FakeScanner.h"
#include "models/TestModel.h"
#include "scanner/EnumNames.h"

namespace {

struct TestModelPeek : ORVA::Channel {
  static auto Modes() { return &TestModelPeek::captureModeSettings; }
};

constexpr uint8_t kAnalyzer = 0;  // the analyzer's columns are dark; the picture never is

// A finger on a bright platen (ridges of 40 and 170 on 235) in all but the last `analyzer`
// columns.
void paintFrame(Img8Bit& frame, int32_t analyzer) {
  const int32_t picture = frame.GetWidth() - analyzer;
  const double cx = picture / 2.0, cy = frame.GetHeight() / 2.0;
  const double rx = picture / 6.0, ry = frame.GetHeight() / 4.0;
  for (int32_t y = 0; y < frame.GetHeight(); ++y)
    for (int32_t x = 0; x < frame.GetWidth(); ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      uint8_t value = dx * dx + dy * dy < 1.0 ? ((x + y) % 9 < 4 ? 40 : 170) : 235;
      frame.GetLine(y)[x] = x >= picture ? kAnalyzer : value;
    }
}

// Columns of the image dark from top to bottom: the analyzer's.
int32_t darkColumns(const Img8Bit& image) {
  int32_t dark = 0;
  for (int32_t x = 0; x < image.GetWidth(); ++x) {
    bool all = true;
    for (int32_t y = 0; y < image.GetHeight() && all; ++y) all = image.GetLine(y)[x] <= kAnalyzer + 10;
    dark += all;
  }
  return dark;
}

// The modes that finish an image drop the analyzer's columns (the 2 x 2 micro-scan's image holds
// each frame's columns twice over); the raw mode hands the frame on as it came.
TEST(TestModel, FinishedModesDropTheLineAnalyzerColumnsAndRawKeepsThem) {
  struct Case {
    int32_t mode;
    SIZE input;  // a frame, or the micro-scan's whole image
    int32_t analyzer;
    SIZE result;
    int32_t darkKept;
  } const cases[] = {
      {ORVA::FINGER_FLAT_1000, {3016, 2206}, 16, {3000, 2206}, 0},
      {ORVA::FINGER_FLAT_0500, {1508, 1103}, 8, {1500, 1103}, 0},
      {ORVA::FINGER_ROLL_0500, {1508, 1103}, 8, {1500, 1103}, 0},
      {ORVA::RAW, {3008, 2208}, 8, {3008, 2208}, 8},
  };
  device_test::FakeScanner scanner("V101.37");
  std::unique_ptr<ORVA::Channel> channel(ORVA::CreateTestModelChannel({&scanner, ORVA::CHANNEL_HALVIK_A}));
  ASSERT_TRUE(channel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ORVA::CaptureModeSettings* settings = nullptr;
    for (ORVA::CaptureModeSettings* s : channel.get()->*TestModelPeek::Modes())
      if (s->GetMode() == c.mode) settings = s;
    ASSERT_NE(settings, nullptr);
    Img8Bit frame, out;
    ASSERT_EQ(frame.Alloc(c.input, false), 0);
    frame.SetResolution(500, 500);
    paintFrame(frame, c.analyzer);
    ORVA::ImgProcStepList* list = settings->GetImgProcStepList();
    if (!list) {
      ASSERT_EQ(out.CopyFrom(frame, true, false), 0);
    } else {
      ASSERT_EQ(list->Init(c.input), 0);
      SIZE size{0, 0};
      ASSERT_EQ(list->GetOutputSize(c.input, &size, true, true), 0);
      ASSERT_EQ(out.Alloc(size, false), 0);
      ORVA::ImgProcMetaInfo meta;
      ORVA::StatusCode r = 0;
      for (int k = 0; k < 3 && (k == 0 || r > 0); ++k)
        r = list->Execute(ORVA::PROC_BEGIN, &frame, &out, &meta, true, true);
      EXPECT_GE(r, 0);
      list->Exit();
    }
    EXPECT_EQ(out.GetWidth(), c.result.cx);
    EXPECT_EQ(out.GetHeight(), c.result.cy);
    EXPECT_EQ(darkColumns(out), c.darkKept);
  }
}

}  // namespace
