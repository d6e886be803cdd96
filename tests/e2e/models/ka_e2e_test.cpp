// The KA channels on simulated ORVAR7A (KA1 and KA2) and ORVAR7B (KA3) scanners: what the device's
// Init builds for each (memory blocks, capture modes with their steps in order and the sizes of
// their images) and one capture per model of its mode's size.
#include "ModelRig.h"
#include "scanner/EnumNames.h"

using models_e2e::ModelRig;

namespace {

// Each test opens one simulated scanner by model name and serial, asks it for its channels by
// type, and compares what was built against literal tables before capturing. The short constants
// name processing steps so that a table row reads as mode, step list in order, and image width and
// height. Step order is part of the expectation: the same steps in another sequence are a
// different row. The captures come last and tie the tables to real output, since the sizes they
// expect repeat those of the matching rows. The first model's tables sit in a helper that takes
// both of its channels.
constexpr int32_t DPC = ORVA::IMGPROCSTEP_DEFECTPIXEL, LANA = ORVA::IMGPROCSTEP_REMOVE_LINEANALYZER,
                  GEO = ORVA::IMGPROCSTEP_GEOCORR, DS = ORVA::IMGPROCSTEP_DOWN_SCALE,
                  PI = ORVA::IMGPROCSTEP_PERFECT_IMAGE, MTF = ORVA::IMGPROCSTEP_MTFFILTER,
                  SEC = ORVA::IMGPROCSTEP_SECTION_TO_FULL_IMAGE, ROLL = ORVA::IMGPROCSTEP_FINGERPRINT_ROLLING,
                  PSO = ORVA::IMGPROCSTEP_PIXELSLOPEOFFSETCORR;

using KAChain = ModelRig;

// The ORVAR7A's finger channel (KA1) and palm channel (KA2, or KA2_V1 after "V85." firmware).
void checkOrvar7a(KAChain& rig, ORVA::IChannel* finger, ORVA::IChannel* palm) {
  // Both channels are needed below, so a null one ends this helper before any table is compared.
  ASSERT_TRUE(finger && palm);
  rig.ExpectMemoryBlocks(finger, {ORVA::MEMORY_BLOCK_CHANNEL_PARAMS, ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS,
                                  ORVA::MEMORY_BLOCK_GEO_CORR_PARAMS});
  // Down-scaling accounts for the halved sizes: 1600 x 1500 in FINGER_FLAT_1000 becomes 800 x 750
  // in FINGER_FLAT_0500, which adds DS. Roll modes have no LANA and place SEC and then ROLL
  // straight after GEO. The raw modes have neither DS nor PI and keep the larger 1700 x 1750
  // frame.
  rig.ExpectModes(finger, {{ORVA::FINGER_PREVIEW, {DPC, LANA, GEO, DS, PI}, {400, 375}},
                           {ORVA::FINGER_FLAT_1000, {DPC, LANA, GEO, PI, MTF}, {1600, 1500}},
                           {ORVA::FINGER_FLAT_0500, {DPC, LANA, GEO, DS, PI, MTF}, {800, 750}},
                           {ORVA::FINGER_ROLL_1000, {DPC, GEO, SEC, ROLL, PI, MTF}, {1600, 1500}},
                           {ORVA::FINGER_ROLL_0500, {DPC, GEO, SEC, ROLL, DS, PI, MTF}, {800, 750}},
                           {ORVA::RAW_PREVIEW, {DPC, LANA, GEO}, {1700, 1750}},
                           {ORVA::RAW, {DPC, LANA, GEO, MTF}, {1700, 1750}}});
  rig.ExpectMemoryBlocks(palm, {ORVA::MEMORY_BLOCK_CHANNEL_PARAMS, ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS});
  // The two PREVIEW modes shrink before defect correction (LANA, DS, DPC), unlike the 0500 modes,
  // where DS follows GEO. The PREVIEW_LOW modes reach the same 828 x 852 with no DS at all. Widths
  // are not exact halves here: 4964 / 2 is 2482, yet the 0500 modes give 2480.
  rig.ExpectModes(palm, {{ORVA::TENPRINT_PREVIEW_LOW, {DPC, LANA, GEO}, {828, 852}},
                         {ORVA::TENPRINT_PREVIEW, {LANA, DS, DPC, GEO}, {828, 852}},
                         {ORVA::TENPRINT_1000, {DPC, LANA, GEO, PI, MTF}, {4964, 5120}},
                         {ORVA::TENPRINT_0500, {DPC, LANA, GEO, DS, PI, MTF}, {2480, 2560}},
                         {ORVA::PALMPRINT_PREVIEW_LOW, {DPC, LANA, GEO}, {828, 852}},
                         {ORVA::PALMPRINT_PREVIEW, {LANA, DS, DPC, GEO}, {828, 852}},
                         {ORVA::PALMPRINT_1000, {DPC, LANA, GEO, PI, MTF}, {4964, 5120}},
                         {ORVA::PALMPRINT_0500, {DPC, LANA, GEO, DS, PI, MTF}, {2480, 2560}},
                         {ORVA::RAW_PREVIEW_LOW, {DPC, LANA, GEO}, {1028, 902}},
                         {ORVA::RAW_PREVIEW, {DPC, LANA, GEO}, {2984, 2610}},
                         {ORVA::RAW, {DPC, LANA, GEO, MTF}, {5924, 5170}}});
}

TEST_F(KAChain, Orvar7aBuildsKA1AndKA2AndCapturesWithBoth) {
  ASSERT_NE(Open("ORVAR7A", "KAE001"), nullptr);
  ORVA::IChannel* finger = ChannelOf(ORVA::CHANNEL_KA1);
  ORVA::IChannel* palm = ChannelOf(ORVA::CHANNEL_KA2);
  checkOrvar7a(*this, finger, palm);
  Img8Bit image;
  const SIZE flat = Capture(finger, ORVA::FINGER_FLAT_0500, 2, &image);
  EXPECT_EQ(flat.cx, 800);
  EXPECT_EQ(flat.cy, 750);
  EXPECT_GT(Spread(image), 40);
  const SIZE preview = Capture(palm, ORVA::TENPRINT_PREVIEW_LOW, 2, &image);
  EXPECT_EQ(preview.cx, 828);
  EXPECT_EQ(preview.cy, 852);
  // The palm capture reused the same image object, so this judges the palm picture, not the finger
  // one.
  EXPECT_GT(Spread(image), 40);
}

// Firmware after "V85." makes the palm channel a KA2_V1: the same channel under its own type.
TEST_F(KAChain, Orvar7aV86BuildsKA2V1) {
  ASSERT_NE(Open("ORVAR7A_V86", "KAE002"), nullptr);
  ORVA::IChannel* palm = ChannelOf(ORVA::CHANNEL_KA2_V1);
  ASSERT_NE(palm, nullptr);
  EXPECT_EQ(palm->GetChannelType(), ORVA::CHANNEL_KA2_V1);
  ORVA::IChannel* none = nullptr;
  // The new type replaces the old one and is no alias: asking for KA2 on this firmware must fail.
  EXPECT_EQ(device_->GetChannel(&none, ORVA::CHANNEL_KA2), ORVA::ERR_NO_MATCHING_CHANNEL);
  // Only the number of modes is compared here, and it agrees with the eleven palm rows in
  // checkOrvar7a plus NONE.
  EXPECT_EQ(palm->GetCaptureModes().size(), 12u);  // NONE and the eleven modes
  const SIZE preview = Capture(palm, ORVA::PALMPRINT_PREVIEW_LOW);
  EXPECT_EQ(preview.cx, 828);
  EXPECT_EQ(preview.cy, 852);
}

// The ORVAR7B's one channel (KA3); its second index has none.
TEST_F(KAChain, Orvar7bBuildsKA3AndCaptures) {
  ASSERT_NE(Open("ORVAR7B", "KAE003"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_KA3);
  ORVA::IChannel* second = nullptr;
  // An index without a channel still reports success, so the status alone does not tell a caller
  // that it got one; the pointer has to be tested.
  ASSERT_EQ(device_->SetActiveChannel(&second, int32_t{1}), ORVA::STATUS_OK);
  EXPECT_EQ(second, nullptr);
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_CHANNEL_PARAMS, ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS});
  // Here GEO comes before LANA, except in the two raw modes, which keep LANA first. RAW alone
  // begins with PSO.
  ExpectModes(c, {{ORVA::TENPRINT_PREVIEW, {DPC, GEO, LANA, PI}, {800, 750}},
                  {ORVA::TENPRINT_1000, {DPC, GEO, LANA, PI, MTF}, {3200, 3000}},
                  {ORVA::TENPRINT_0500, {DPC, GEO, LANA, DS, PI, MTF}, {1600, 1500}},
                  {ORVA::FINGER_PREVIEW, {DPC, GEO, LANA, DS, PI}, {400, 375}},
                  {ORVA::FINGER_FLAT_1000, {DPC, GEO, LANA, PI, MTF}, {1600, 1500}},
                  {ORVA::FINGER_FLAT_0500, {DPC, GEO, LANA, DS, PI, MTF}, {800, 750}},
                  {ORVA::FINGER_ROLL_1000, {DPC, GEO, SEC, ROLL, PI, MTF}, {1600, 1500}},
                  {ORVA::FINGER_ROLL_0500, {DPC, GEO, SEC, ROLL, DS, PI, MTF}, {800, 750}},
                  {ORVA::EVALUATION, {DPC, GEO, LANA, MTF}, {3200, 3000}},
                  {ORVA::RAW_PREVIEW, {DPC, LANA, GEO}, {900, 850}},
                  {ORVA::RAW, {PSO, DPC, LANA, GEO, MTF}, {3600, 3400}}});
  Img8Bit image;
  const SIZE flat = Capture(c, ORVA::FINGER_FLAT_0500, 2, &image);
  EXPECT_EQ(flat.cx, 800);
  EXPECT_EQ(flat.cy, 750);
  EXPECT_GT(Spread(image), 40);
}

}  // namespace
