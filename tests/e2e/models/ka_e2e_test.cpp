// The KA channels on simulated ORVAR7A (KA1 and KA2) and ORVAR7B (KA3) scanners: what the device's
// Init builds for each, and a capture per model of the size of its mode.
#include "ModelRig.h"
#include "device/EnumNames.h"

using models_e2e::ModelRig;
using models_e2e::ModeRow;

namespace {

constexpr int32_t DPC = ORVA::IMGPROCSTEP_DEFECTPIXEL, LANA = ORVA::IMGPROCSTEP_REMOVE_LINEANALYZER,
                  GEO = ORVA::IMGPROCSTEP_GEOCORR, DS = ORVA::IMGPROCSTEP_DOWN_SCALE,
                  PI = ORVA::IMGPROCSTEP_PERFECT_IMAGE, MTF = ORVA::IMGPROCSTEP_MTFFILTER,
                  SEC = ORVA::IMGPROCSTEP_SECTION_TO_FULL_IMAGE, ROLL = ORVA::IMGPROCSTEP_FINGERPRINT_ROLLING,
                  PSO = ORVA::IMGPROCSTEP_PIXELSLOPEOFFSETCORR;

using KAChain = ModelRig;

TEST_F(KAChain, KA1) {
  ASSERT_NE(Open("ORVAR7A", "KA1E01"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_KA1);
  ExpectMemoryBlocks(c, {3, 4, 5});
  ExpectModes(c, {{ORVA::FINGER_PREVIEW, {DPC, LANA, GEO, DS, PI}, {0, 0}},
                  {ORVA::FINGER_FLAT_1000, {DPC, LANA, GEO, PI, MTF}, {0, 0}},
                  {ORVA::FINGER_FLAT_0500, {DPC, LANA, GEO, DS, PI, MTF}, {0, 0}},
                  {ORVA::FINGER_ROLL_1000, {DPC, GEO, SEC, ROLL, PI, MTF}, {0, 0}},
                  {ORVA::FINGER_ROLL_0500, {DPC, GEO, SEC, ROLL, DS, PI, MTF}, {0, 0}},
                  {ORVA::RAW_PREVIEW, {DPC, LANA, GEO}, {0, 0}},
                  {ORVA::RAW, {DPC, LANA, GEO, MTF}, {0, 0}}});
  Img8Bit image;
  SIZE s = Capture(c, ORVA::FINGER_FLAT_0500, 1, &image);
  std::printf("size %ld x %ld spread %d\n", long(s.cx), long(s.cy), Spread(image));
}

}  // namespace
