// The HALVIK and MOSKEL channels on simulated scanners, outside production mode, so that their
// steps read the parameter blocks the scanners left the factory with: the modes with their steps
// and sizes, the memory blocks, and captures of the flat finger, the ten-print and the raw image.
#include "ModelRig.h"
#include "scanner/EnumNames.h"

using models_e2e::ModelRig;
using models_e2e::ModeRow;

namespace {

constexpr int32_t DPC = ORVA::IMGPROCSTEP_DEFECTPIXEL, LANA = ORVA::IMGPROCSTEP_REMOVE_LINEANALYZER,
                  SHIFT = ORVA::IMGPROCSTEP_SHIFT_IMAGE, GEO = ORVA::IMGPROCSTEP_GEOCORR,
                  DS = ORVA::IMGPROCSTEP_DOWN_SCALE, PI = ORVA::IMGPROCSTEP_PERFECT_IMAGE,
                  CROP = ORVA::IMGPROCSTEP_CROP_IMAGE, MTF = ORVA::IMGPROCSTEP_MTFFILTER,
                  AVG = ORVA::IMGPROCSTEP_AVERAGE_IMAGES, ROLL = ORVA::IMGPROCSTEP_FINGERPRINT_ROLLING,
                  PSO = ORVA::IMGPROCSTEP_PIXELSLOPEOFFSETCORR;

using HalvikChain = ModelRig;

TEST_F(HalvikChain, HalvikAModesBlocksAndCaptures) {
  ASSERT_NE(Open("ORVAHALVIK_A", "HVKE01"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_HALVIK_A);
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, ORVA::MEMORY_BLOCK_GEO_CORR_PARAMS,
                         ORVA::MEMORY_BLOCK_CHANNEL_PARAMS});
  ExpectModes(c, {{ORVA::TENPRINT_PREVIEW, {DPC, LANA, SHIFT, GEO, DS, PI}, {800, 750}},
                  {ORVA::TENPRINT_0500, {DPC, LANA, SHIFT, GEO, PI, MTF}, {1600, 1500}},
                  {ORVA::FINGER_PREVIEW, {DPC, LANA, SHIFT, GEO, CROP, DS, PI}, {400, 375}},
                  {ORVA::FINGER_FLAT_0500, {DPC, LANA, SHIFT, GEO, CROP, PI, MTF}, {800, 750}},
                  {ORVA::FINGER_ROLL_0500, {DPC, LANA, SHIFT, GEO, ROLL, PI, MTF}, {800, 750}},
                  {ORVA::EVALUATION, {DPC, AVG, LANA, SHIFT, GEO, MTF}, {1600, 1500}},
                  {ORVA::RAW, {PSO, DPC, AVG, LANA, SHIFT, GEO, MTF}, {1960, 1930}}});
  Img8Bit image;
  const SIZE flat = Capture(c, ORVA::FINGER_FLAT_0500, 2, &image);
  EXPECT_EQ(flat.cx, 800);
  EXPECT_EQ(flat.cy, 750);
  // The resting finger lies where the flat finger's window is: the image holds its ridges.
  EXPECT_GT(Spread(image), 40);
  const SIZE tenprint = Capture(c, ORVA::TENPRINT_0500, 1, &image);
  EXPECT_EQ(tenprint.cx, 1600);
  EXPECT_EQ(tenprint.cy, 1500);
  EXPECT_GT(Spread(image), 40);
  const SIZE raw = Capture(c, ORVA::RAW, 1);
  EXPECT_EQ(raw.cx, 1960);
  EXPECT_EQ(raw.cy, 1930);
}

TEST_F(HalvikChain, MoskelFlatCapture) {
  ASSERT_NE(Open("ORVAMOSKEL", "MSKE01"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_MOSKEL);
  ASSERT_NE(c, nullptr);
  Img8Bit image;
  const SIZE flat = Capture(c, ORVA::FINGER_FLAT_0500, 1, &image);
  EXPECT_EQ(flat.cx, 800);
  EXPECT_EQ(flat.cy, 750);
}

}  // namespace
