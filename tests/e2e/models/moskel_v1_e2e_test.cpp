// The MOSKEL_V1 channel on a simulated MOSKEL in production mode, where its steps keep the sensor's
// design model in place of the stored blocks: the device's Init builds the channel with its nine
// modes, and a flat-finger and a ten-print capture deliver images of their modes' size.
#include "ModelRig.h"
#include "scanner/EnumNames.h"

using models_e2e::ModelRig;

namespace {

using MoskelV1Chain = ModelRig;

TEST_F(MoskelV1Chain, InitBuildsTheChannelAndAFlatFingerCaptures) {
  ASSERT_NE(Open("MOSKEL", "MSKV01", "finger", true), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_MOSKEL_V1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetCaptureModes(),
            (std::vector<int32_t>{ORVA::NONE, ORVA::TENPRINT_PREVIEW, ORVA::TENPRINT_0500,
                                  ORVA::FINGER_ROLL_0500, ORVA::FINGER_PREVIEW, ORVA::FINGER_FLAT_0500,
                                  ORVA::EVALUATION, ORVA::RAW_PREVIEW, ORVA::RAW, ORVA::LENS_EVALUATION}));
  ExpectMemoryBlocks(c, {ORVA::MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, ORVA::MEMORY_BLOCK_GEO_CORR_PARAMS,
                         ORVA::MEMORY_BLOCK_CHANNEL_PARAMS});
  Img8Bit image;
  const SIZE flat = Capture(c, ORVA::FINGER_FLAT_0500, 1, &image);
  EXPECT_EQ(flat.cx, 800);
  EXPECT_EQ(flat.cy, 750);
  const SIZE tenprint = Capture(c, ORVA::TENPRINT_0500, 1, &image);
  EXPECT_EQ(tenprint.cx, 1600);
  EXPECT_EQ(tenprint.cy, 1500);
  EXPECT_GT(Spread(image), 40);
}

}  // namespace
