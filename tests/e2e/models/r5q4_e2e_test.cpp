// The R5B, Q4 and R5A channels on simulated ORVAR5B, QUORL_Q4 and ORVAR5A scanners: what the
// device's Init builds for each, and a capture per family of the size of its mode.
#include <algorithm>

#include "ModelRig.h"
#include "scanner/EnumNames.h"

using models_e2e::ModelRig;
using models_e2e::ModeRow;

namespace {

constexpr int32_t LANA = ORVA::IMGPROCSTEP_REMOVE_LINEANALYZER, DS = ORVA::IMGPROCSTEP_DOWN_SCALE,
                  PI = ORVA::IMGPROCSTEP_PERFECT_IMAGE, MTF = ORVA::IMGPROCSTEP_MTFFILTER,
                  ROLL = ORVA::IMGPROCSTEP_FINGERPRINT_ROLLING, SHIFT = ORVA::IMGPROCSTEP_SHIFT_IMAGE,
                  AVG = ORVA::IMGPROCSTEP_AVERAGE_IMAGES, BCL = ORVA::IMGPROCSTEP_BACKCORR_AND_CONTRASTOPT;

using R5Q4Chain = ModelRig;

// Outside production the shift step needs stored offsets: the builder seeded them from the
// firmware's own shift, so every mode comes up.
TEST_F(R5Q4Chain, R5B) {
  ASSERT_NE(Open("ORVAR5B", "R5BE01"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_R5B);
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_CHANNEL_PARAMS});
  ExpectModes(c, {{ORVA::TENPRINT_PREVIEW, {SHIFT, LANA, DS, PI}, {800, 750}},
                  {ORVA::TENPRINT_0500, {SHIFT, LANA, PI, MTF}, {1600, 1500}},
                  {ORVA::FINGER_PREVIEW, {SHIFT, LANA, DS, PI}, {800, 750}},
                  {ORVA::FINGER_FLAT_0500, {SHIFT, LANA, PI, MTF}, {1600, 1500}},
                  {ORVA::FINGER_ROLL_0500, {SHIFT, LANA, ROLL, PI, MTF}, {1600, 1500}},
                  {ORVA::EVALUATION, {SHIFT, LANA, AVG, MTF}, {1600, 1500}},
                  {ORVA::RAW, {}, {3016, 2210}}});
  Img8Bit image;
  const SIZE s = Capture(c, ORVA::TENPRINT_PREVIEW, 1, &image);
  EXPECT_EQ(s.cx, 800);
  EXPECT_EQ(s.cy, 750);
  EXPECT_GT(Spread(image), 0);
}

TEST_F(R5Q4Chain, Q4) {
  ASSERT_NE(Open("QUORL_Q4", "Q4E001"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_Q4);
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_Q2_DEVICE_PARAMS, ORVA::MEMORY_BLOCK_GEO_CORR_PARAMS});
  ExpectModes(c, {{ORVA::FINGER_PREVIEW, {BCL, DS, PI}, {640, 512}},
                  {ORVA::FINGER_FLAT_0500, {BCL, PI, MTF}, {1280, 1024}},
                  {ORVA::EVALUATION, {BCL, AVG, MTF}, {1280, 1024}},
                  {ORVA::FINGER_ROLL_0500, {BCL, ROLL, PI, MTF}, {1280, 1024}},
                  {ORVA::RAW, {}, {1280, 1024}}});
  Img8Bit image;
  const SIZE s = Capture(c, ORVA::FINGER_FLAT_0500, 1, &image);
  EXPECT_EQ(s.cx, 1280);
  EXPECT_EQ(s.cy, 1024);
  EXPECT_GT(Spread(image), 0);
}

TEST_F(R5Q4Chain, R5A) {
  ASSERT_NE(Open("ORVAR5A", "R5AE01"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_R5A);
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_GEO_CORR_PARAMS});
  // The sharpening modes need the factory's geometry table, which the simulated scanner does not
  // hold: only the mode list is checked, and the preview captured.
  std::vector<int32_t> modes = c->GetCaptureModes();
  modes.erase(std::remove(modes.begin(), modes.end(), int32_t(ORVA::NONE)), modes.end());
  EXPECT_EQ(modes, (std::vector<int32_t>{ORVA::TENPRINT_PREVIEW, ORVA::TENPRINT_0500, ORVA::PALMPRINT_PREVIEW,
                                         ORVA::PALMPRINT_0500, ORVA::FINGER_PREVIEW, ORVA::FINGER_FLAT_0500,
                                         ORVA::FINGER_ROLL_0500, ORVA::PXR1_VROLL_0500, ORVA::RAW}));
  Img8Bit image;
  const SIZE s = Capture(c, ORVA::TENPRINT_PREVIEW, 1, &image);
  EXPECT_EQ(s.cx, 1248);
  EXPECT_EQ(s.cy, 1280);
  EXPECT_GT(Spread(image), 0);
}

}  // namespace
