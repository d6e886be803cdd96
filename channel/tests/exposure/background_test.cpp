// Background correction, command by command: the firmware path per correction mode (with its
// offset image, dirt check and status-word update) and the host path (frames averaged into the
// shared background, its state and stamp, the previous background put back after dirt).
#include <gtest/gtest.h>

#include "ExposureFakes.h"
#include "channel/BackgroundCorrection.h"
#include "channel/BackgroundCorrectorHW.h"
#include "channel/BrightnessOptimization.h"
#include "channel/RingFrameKeeper.h"

namespace ORVA {
namespace {

using exposure_test::Host;
using Commands = std::vector<std::string>;

// A threshold of 1.0, the default, leaves the dirt check out: the runs that use it expect no
// "<single image>" step, while the runs at 0.0, 0.01 and 0.5 do, except the one with a test image.
// Pass a lower value to get the check.
BackgroundCorrectionRequest request(bool enable, bool newImage, bool prepare, double dirt = 1.0,
                                    int32_t testImage = 0) {
  BackgroundCorrectionRequest r;
  r.enable = enable;
  r.newImage = newImage;
  r.prepare = prepare;
  r.testImageMode = testImage;
  r.dirtThreshold = dirt;
  return r;
}

// A platen with a scratch: sharp edges in a tenth of the inner image.
void dirty(Img8Bit& f, int) {
  f.Fill(0xC0);
  // Columns 60, 62 and 64 go dark while 61 and 63 stay at 0xC0, so each row has six jumps between
  // 0xC0 and 0x20. The frame has to be at least 65 pixels wide.
  for (int y = 0; y < f.GetHeight(); ++y)
    for (int x = 60; x < 66; x += 2) f.GetLine(y)[x] = 0x20;
}

// What a run with prepare sends before its first image. It replaces the LUT, so a test that
// expects this list has to expect kLutBack later as well. The closing "cor" asks for the
// correction mode, and its answer decides which images follow.
const Commands kPrepared = {"<remember>", "<stop>",       "cor 2", "<calibration mode>",
                            "lut",        "lut 42 0 7ff", "lut",   "psh 12c",
                            "<start>",    "<stop>",       "cor"};
const Commands kLutBack = {"lut 42 200 780", "lut"};
// The end of each firmware run that switches on: "ds" without a number reads the status word, "ds
// 2" writes it, and only then is the remembered state restored.
const Commands kSwitchedOn = {"cor 1", "ds", "ds 2", "<invalidate>", "<restore>"};

// Keeps the order of the parts, and an empty part adds nothing, so a case with no commands after
// the LUT can pass {}.
Commands join(std::initializer_list<Commands> parts) {
  Commands all;
  for (const Commands& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The whole command list is compared, so one extra, missing or swapped command fails the case. In
// the three cases with a second kind of image, the closing "cor 0" image is taken only after the
// LUT is back.
TEST(BackgroundCorrectionHW, NewImagePerCorrectionMode) {
  struct Case {
    const char* correction;  // "cor" answer
    bool offset;             // the mode has an sdi/ctp offset corrector
    Commands images;         // between reading the mode and restoring the LUT
    Commands afterLut;       // up to the final switch
  } cases[] = {
      {"0 1", false, {"<mode 4>", "avg 3", "cor 2", "cor 0", "avg", "avg"}, {}},
      {"0 2", false, {"<mode 4>", "avg 3", "cor 2", "cor 10", "avg", "avg"}, {"cor 0", "avg", "avg"}},
      {"0 4", false, {"<mode 4>", "avg 3", "cor 2", "cor 20", "avg", "avg"}, {"cor 0", "avg", "avg"}},
      {"0 4",
       true,
       {"<mode 4>", "avg 3", "cor 2", "sdi 1", "cor 10", "avg", "avg", "cor 2", "sdi 0", "ctp 2", "cor 2",
        "cor 20", "avg", "avg"},
       {"cor 0", "avg", "avg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.correction) + (c.offset ? " with offset image" : ""));
    Host h;
    // The fake gives this text as the answer to "cor", which selects the branch under test.
    h.fw.correction = c.correction;
    auto offset = c.offset ? new OffsetImageCorrectorHW_sdi_ctp(nullptr, "SN0001", &h.fw) : nullptr;
    // h.modes takes a bare pointer, so mode has to stay in scope until the call has returned.
    auto mode = exposure_test::backCorrMode(4, 3, 200, 160, offset);
    h.modes = {mode.get()};
    EXPECT_EQ(0, DoEnableBackgroundCorrection(h, request(true, true, true)));
    EXPECT_EQ(join({kPrepared, c.images, kLutBack, c.afterLut, kSwitchedOn}), h.fw.commands());
    EXPECT_TRUE(h.valid);
    EXPECT_TRUE(h.enabled);
    EXPECT_EQ(2u, h.fw.status);
  }
}

// An accepted request starts with "<remember>" and ends with "<restore>". A refused one sends
// nothing at all, so its expected list is empty.
TEST(BackgroundCorrectionHW, SwitchingWithoutNewImage) {
  struct Case {
    const char* name;
    BackgroundCorrectionRequest r;
    bool valid;
    StatusCode result;
    Commands commands;
  } cases[] = {
      {"off", request(false, false, false), false, 0, {"<remember>", "cor 2", "<invalidate>", "<restore>"}},
      {"on with the test image: no dirt check",
       request(true, false, false, 0.5, 4),
       true,
       0,
       {"<remember>", "cor 5", "ds", "ds 2", "<invalidate>", "<restore>"}},
      {"on without a correction image",
       request(true, false, false),
       false,
       ERR_CHANNEL_NO_BACK_CORR_IMAGE,
       {}},
      {"negative dirt threshold", request(true, false, false, -0.5), true, ERR_INVALID_PARAM_VALUE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h;
    // Without a new image, switching on depends on a background that is already valid. Switching
    // off does not, so the "off" case passes with false.
    h.valid = c.valid;
    EXPECT_EQ(c.result, DoEnableBackgroundCorrection(h, c.r));
    EXPECT_EQ(c.commands, h.fw.commands());
  }
  // New images need LUT and shutter; switching off does not.
  Host noLut;
  noLut.hasLut = false;
  EXPECT_EQ(ERR_CHANNEL_NO_LUT, DoEnableBackgroundCorrection(noLut, request(true, true, false)));
  Host noShutter;
  noShutter.hasShutter = false;
  EXPECT_EQ(ERR_CHANNEL_NO_SHUTTER, DoEnableBackgroundCorrection(noShutter, request(true, true, false)));
  // Both requests are refused before the first command. These checks have to come before the
  // switching-off call below, which does send commands through noShutter.
  EXPECT_TRUE(noLut.fw.sent.empty());
  EXPECT_TRUE(noShutter.fw.sent.empty());
  EXPECT_EQ(0, DoEnableBackgroundCorrection(noShutter, request(false, false, false)));
}

TEST(BackgroundCorrectionHW, DirtCheckAfterTheImageKeepsTheCorrectionOn) {
  // Correction mode 1, a valid image before: the dirty platen is reported and "cor 80" follows.
  Host h;
  h.valid = true;
  h.paint = dirty;
  auto mode = exposure_test::backCorrMode(4, 0, 200, 160);
  h.modes = {mode.get()};
  // The scratch covers far more than the 0.01 allowed, so the check answers with a warning. It is
  // not treated as a failure: the run goes on to switch the correction on and returns the warning
  // at the end.
  EXPECT_EQ(WRN_OPTICS_SURFACE_DIRTY, DoEnableBackgroundCorrection(h, request(true, true, false, 0.01)));
  Commands expected = {"<remember>",
                       "<stop>",
                       "cor",
                       "<mode 4>",
                       "avg 0",
                       "cor 2",
                       "cor 0",
                       "avg",
                       "avg",
                       "cor 3",
                       "<invalidate>",
                       "<remember, no restore>",
                       "<calibration mode, no opt>",
                       "<single image>",
                       "cor 80"};
  // "cor 80" comes between the check and the normal switch-on, so "cor 1" is still the last
  // correction command sent.
  expected.insert(expected.end(), kSwitchedOn.begin(), kSwitchedOn.end());
  EXPECT_EQ(expected, h.fw.commands());
  EXPECT_TRUE(h.enabled);

  // Clean, without a new image: "cor 3" before the check, nothing after it.
  Host clean;
  clean.valid = true;
  // A threshold of 0.0 does not skip the check. A platen without edges still passes it, so a
  // result equal to the limit is not dirt.
  EXPECT_EQ(0, DoEnableBackgroundCorrection(clean, request(true, false, false, 0.0)));
  EXPECT_EQ(
      (Commands{"<remember>", "cor 3", "<invalidate>", "<remember, no restore>", "<calibration mode, no opt>",
                "<single image>", "cor 1", "ds", "ds 2", "<invalidate>", "<restore>"}),
      clean.fw.commands());
}

// A dirt check that cannot be made says nothing about the platen: the correction switched on
// stands, with its own result, on both paths.
TEST(BackgroundCorrection, AFailedDirtCheckLeavesTheSwitchedCorrection) {
  struct Case {
    const char* name;
    bool host;          // host path, with a shared background
    const char* event;  // the step of the check that fails
    StatusCode code;
  } cases[] = {
      {"firmware, no calibration mode", false, "<calibration mode, no opt>",
       ERR_CHANNEL_INVALID_CAPTURE_MODE},
      {"firmware, no single image", false, "<single image>", ERR_CAPTURE_TIMEOUT},
      {"host, no calibration mode", true, "<calibration mode, no opt>", ERR_CHANNEL_INVALID_CAPTURE_MODE},
      {"host, no single image", true, "<single image>", ERR_CAPTURE_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the host, which keeps a pointer to it, so that it is destroyed after the
    // host.
    SharedChannelDataBackCorr shared;
    Host h;
    // A shared background selects the host path; without one the same request goes through the
    // firmware.
    if (c.host) h.shared = &shared;
    h.valid = true;
    // The key is the text the fake records for the step, so it has to match the event exactly.
    h.failAt[c.event] = c.code;
    EXPECT_EQ(0, DoEnableBackgroundCorrection(h, request(true, false, false, 0.5)));
    EXPECT_TRUE(h.enabled);
    EXPECT_TRUE(h.valid);
    if (c.host) {
      // The host path sends no "cor" commands, so the shared state is what shows that the
      // correction is on.
      EXPECT_EQ(SharedChannelDataBackCorr::kStateCorrect, shared.state.load());
    } else {
      const Commands sent = h.fw.commands();
      // Stops the test before the iterator subtraction below, which would reach in front of the
      // list if fewer than five commands had been sent.
      ASSERT_GE(sent.size(), kSwitchedOn.size());
      // Only the tail is compared, because the commands before it depend on which step failed.
      EXPECT_EQ(kSwitchedOn, Commands(sent.end() - kSwitchedOn.size(), sent.end()));
    }
  }
}

TEST(BackgroundCorrectionHW, FailuresArePassedOn) {
  auto run = [](Host& h) {
    auto mode = exposure_test::backCorrMode(4, 0, 200, 160);
    h.modes = {mode.get()};
    return DoEnableBackgroundCorrection(h, request(true, true, true));
  };
  // A brightness that cannot reach its window: the run ends with its code, the LUT comes back.
  Host dark;
  // Each frame has the level 0x40 whatever illumination is set, so no step of the search can bring
  // it into the window.
  dark.brightness = BRIGHTNESS_ILLUMINATION;
  dark.paint = [](Img8Bit& f, int) { f.Fill(0x40); };
  EXPECT_EQ(ERR_BRIGHTNESS_NOT_REACHED, run(dark));
  Commands sent = dark.fw.commands();
  ASSERT_GE(sent.size(), 5u);
  // The preparation had already replaced the LUT, so even a failed run has to write the old one
  // back and restore the state. No "cor 1" appears in this tail.
  EXPECT_EQ((Commands{"<stop>", "lut 42 200 780", "lut", "<invalidate>", "<restore>"}),
            Commands(sent.end() - 5, sent.end()));
  EXPECT_FALSE(dark.enabled);

  // A mode that cannot be set: reported, the correction stays off and invalid.
  Host noMode;
  noMode.failAt["<mode 4>"] = ERR_CHANNEL_INVALID_CAPTURE_MODE;
  EXPECT_EQ(ERR_CHANNEL_INVALID_CAPTURE_MODE, run(noMode));
  EXPECT_FALSE(noMode.valid);
  EXPECT_FALSE(noMode.enabled);

  // A slope image that never finishes.
  Host slow;
  slow.fw.refuse["avg"] = 1;
  EXPECT_EQ(ERR_COMMAND_FAILED, run(slow));
  EXPECT_FALSE(slow.valid);
}

// Bit 0x2 alone decides: 0x2 and 0x6 are valid, 0x4 is not. If the status cannot be read, the
// validity known before stands. The enabled flag starts true in each row, so the rows with a false
// answer show that an invalid correction is also switched off.
TEST(BackgroundCorrectionHW, StatusWordTellsValidity) {
  struct Case {
    uint32_t status;
    bool refuse;
    bool validBefore, enabledBefore;
    bool answer, valid;
  } cases[] = {
      {0x2, false, false, true, true, true},  {0x6, false, false, true, true, true},
      {0x4, false, true, true, false, false}, {0x4, true, true, true, true, true},
      {0x4, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    Host h;
    h.fw.status = c.status;
    if (c.refuse) h.fw.refuse["ds"] = 1;
    h.valid = c.validBefore;
    h.enabled = c.enabledBefore;
    EXPECT_EQ(c.answer, IsBackgroundCorrectionValid(h));
    EXPECT_EQ(c.valid, h.valid);
    EXPECT_EQ(c.answer, h.enabled);
  }
}

// Runs the requests through the host path by giving the host a shared background. The default
// parameter 3 means eight frames per background.
struct HostPath : ::testing::Test {
  SharedChannelDataBackCorr shared;
  Host h;
  std::unique_ptr<CaptureModeSettings> mode;
  void SetUp() override {
    h.shared = &shared;
    setAverage(3);
  }
  // Assigning mode frees the settings h.modes points to, so the pointer has to be renewed right
  // after it.
  void setAverage(int32_t param) {
    mode = exposure_test::backCorrMode(4, param, 200, 160);
    h.modes = {mode.get()};
  }
  // Counts over everything recorded so far, so a test with several runs has to clear h.fw.sent
  // between them.
  int frames() const {
    int n = 0;
    for (const auto& c : h.fw.sent) n += c == "<frame>";
    return n;
  }
};

TEST_F(HostPath, AveragesTwoToTheParameterFrames) {
  for (int32_t param : {3, 0}) {
    SCOPED_TRACE(param);
    h.fw.sent.clear();
    setAverage(param);
    // Frame n has the level 100 + n: the mean of 8 frames rounds 103.5 up.
    h.paint = [](Img8Bit& f, int n) { f.Fill(100 + n); };
    // paint gets its frame number from this counter. Without the reset the second run would start
    // at frame 8 and find the level 108 instead of 100.
    h.framesTaken = 0;
    const uint32_t before = shared.timestamp;
    ASSERT_EQ(0, DoEnableBackgroundCorrection(h, request(true, true, false)));
    EXPECT_EQ(param == 3 ? 8 : 1, frames());
    // Parameter 3 takes 2^3 = 8 frames with the levels 100 to 107: their sum is 828, and 828 / 8 =
    // 103.5 becomes 104. Parameter 0 takes one frame and keeps its 100.
    EXPECT_EQ(param == 3 ? 104 : 100, shared.background.GetLine(10)[10]);
    EXPECT_EQ(200, shared.background.GetWidth());
    EXPECT_NE(before, shared.timestamp);
    EXPECT_EQ(SharedChannelDataBackCorr::kStateCorrect, shared.state.load());
    EXPECT_TRUE(h.valid);
    EXPECT_TRUE(h.enabled);
    EXPECT_TRUE(h.fw.commands().front() == "<remember>");
  }
}

// A frame the stream refilled while it was held is partly the next one: it is not averaged, and
// the background takes the next whole frame in its place.
TEST_F(HostPath, FramesTheRingRefilledAreReplacedByWholeOnes) {
  std::set<int> everyFrame;
  // Exactly as many lost frames as the keeper accepts in a row, so the run gives up after the last
  // of them without having averaged one.
  for (int n = 0; n < RingFrameKeeper::kMaxLostInARow; ++n) everyFrame.insert(n);
  struct Case {
    const char* name;
    std::set<int> overwritten;
    StatusCode result;
    int frames;
    int level;  // of every row; -1: no background
  } cases[] = {
      // Frames 0, 1, 3, 4, 6, 7, 8 and 9 at 100 + 8n: 100 + 8 x 38 / 8.
      {"two of them", {2, 5}, STATUS_OK, 10, 138},
      {"every one", everyFrame, ERR_CAPTURE, RingFrameKeeper::kMaxLostInARow, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The background and flags of the case before are cleared, so what is found afterwards comes
    // from this run alone.
    shared.background.Free();
    h.valid = h.enabled = false;
    h.fw.sent.clear();
    h.framesTaken = 0;
    h.overwritten = c.overwritten;
    h.paint = [](Img8Bit& f, int n) { f.Fill(100 + 8 * n); };
    EXPECT_EQ(c.result, DoEnableBackgroundCorrection(h, request(true, true, false)));
    EXPECT_EQ(c.frames, frames());
    EXPECT_EQ(c.level >= 0, h.valid);
    if (c.level < 0) continue;
    ASSERT_TRUE(shared.background.IsAllocated());
    // The first and the last row are both checked, since a partly refilled frame can be wrong in
    // some rows and right in others.
    for (int32_t y : {0, 159}) EXPECT_EQ(c.level, shared.background.GetLine(y)[10]) << y;
  }
}

// Setting 3 adds "<aic 1>" and one settling pause while the preparation is running; setting 2 has
// neither. Parameter 0 keeps the image part down to a single "<frame>".
TEST_F(HostPath, PreparationPerBrightnessSetting) {
  struct Case {
    int32_t brightness;
    Commands prepared;  // after the steps switch
  } cases[] = {
      {2, {"psh 12c", "<start>", "<stop>"}},
      {3, {"psh 12c", "<start>", "<aic 1>", "<stop>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    h.fw.sent.clear();
    h.pauses.clear();
    h.brightness = c.brightness;
    setAverage(0);
    ASSERT_EQ(0, DoEnableBackgroundCorrection(h, request(true, true, true)));
    Commands expected = {"<remember>", "<calibration mode>"};
    expected.insert(expected.end(), c.prepared.begin(), c.prepared.end());
    Commands rest = {"<mode 4>", "<invalidate>", "<start>", "<frame>", "<stop>", "<invalidate>", "<restore>"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, h.fw.commands());
    EXPECT_EQ(c.brightness == 3 ? std::vector<int32_t>{kIlluminationControlSettleMs} : std::vector<int32_t>{},
              h.pauses);
  }
}

// The old background has the level 90 and the stamp 5, two values the dirty frames cannot produce,
// so the checks can tell a restored background from a new one.
TEST_F(HostPath, DirtyResultPutsThePreviousBackgroundBack) {
  shared.background.Alloc(200, 160, false);
  shared.background.Fill(90);
  shared.timestamp = 5;
  shared.state = SharedChannelDataBackCorr::kStateCorrect;
  h.valid = h.enabled = true;
  setAverage(0);
  int32_t stateDuringCheck = -1;
  // paint runs for each frame and overwrites the recorded state, so the value left at the end
  // belongs to the last image taken, the one for the dirt check.
  h.paint = [&](Img8Bit& f, int n) {
    dirty(f, n);
    stateDuringCheck = shared.state;
  };
  EXPECT_EQ(WRN_OPTICS_SURFACE_DIRTY, DoEnableBackgroundCorrection(h, request(true, true, false, 0.01)));
  EXPECT_EQ(SharedChannelDataBackCorr::kStateBackground, stateDuringCheck);
  // Column 60 is 0x20 in a dirty frame, so 90 here proves that the old pixels are back.
  EXPECT_EQ(90, shared.background.GetLine(0)[60]);
  // The stamp is not put back with the pixels: the content changed twice, and 5 would hide that.
  EXPECT_NE(5u, shared.timestamp);
  EXPECT_EQ(SharedChannelDataBackCorr::kStateCorrect, shared.state.load());
  EXPECT_TRUE(h.enabled);
}

TEST_F(HostPath, SwitchingSendsNothingAndAFailedFrameIsReported) {
  h.valid = h.enabled = true;
  shared.state = SharedChannelDataBackCorr::kStateCorrect;
  EXPECT_EQ(0, DoEnableBackgroundCorrection(h, request(false, false, false)));
  EXPECT_EQ((Commands{"<remember>", "<invalidate>", "<restore>"}), h.fw.commands());
  EXPECT_FALSE(h.enabled);
  EXPECT_EQ(SharedChannelDataBackCorr::kStateOff, shared.state.load());

  h.fw.sent.clear();
  h.failAt["<frame>"] = ERR_CAPTURE_TIMEOUT;
  EXPECT_EQ(ERR_CAPTURE_TIMEOUT, DoEnableBackgroundCorrection(h, request(true, true, false)));
  EXPECT_FALSE(h.valid);
  EXPECT_FALSE(h.enabled);
  // The failed run left no valid background, so switching on without a new image is refused.
  EXPECT_EQ(ERR_CHANNEL_NO_BACK_CORR_IMAGE, DoEnableBackgroundCorrection(h, request(true, false, false)));
}

}  // namespace
}  // namespace ORVA
