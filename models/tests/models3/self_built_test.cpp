// The channels that build their own capture modes: the MOSKEL_ID_V2 and HALVIK_TIR modes with
// their steps under the init flag, the supported-mode lists, the memory blocks, and the rolled
// modes that always take the pad parameters.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "channel/CaptureModeSettings.h"
#include "channel/ChannelMemorySet.h"
#include "channel/ImgProcStepList.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "models/ChannelHalvikTIR.h"
#include "models/ChannelMoskelIdV2.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "scanner/EnumNames.h"

namespace {

using namespace ORVA;

// Builds both channels through the factory, with the init flag clear and then set, and compares
// every capture mode with a table row holding its camera mode, resolution, buffer length and
// ordered steps. Channel members that only a derived class may name are reached by member pointers
// formed in a struct derived from Channel and then applied to the factory's object. The first test
// checks step types alone; the second checks which concrete filter and geometry classes stand
// behind those types.
struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
  static auto Memories() { return &Peek::channelMemories; }
};

constexpr int32_t RLA = IMGPROCSTEP_REMOVE_LINEANALYZER, GEO = IMGPROCSTEP_GEOCORR,
                  DS = IMGPROCSTEP_DOWN_SCALE, PI = IMGPROCSTEP_PERFECT_IMAGE, MTF = IMGPROCSTEP_MTFFILTER,
                  CROP = IMGPROCSTEP_CROP_IMAGE, AVG = IMGPROCSTEP_AVERAGE_IMAGES,
                  ROLL = IMGPROCSTEP_FINGERPRINT_ROLLING, DYN = IMGPROCSTEP_CROP_IMAGE_DYNAMIC;

struct Step {
  int32_t type;
  // A step marked true is expected only when the channel is built with init set. EVALUATION
  // therefore expects RLA, MTF, AVG without init and RLA, GEO, MTF, AVG with it.
  bool needsInit = false;
};
struct Mode {
  int32_t id;
  int32_t camMode;
  // One value serves both axes, since the test compares it with the X and the Y target resolution.
  double target;
  int32_t bufLen;
  std::vector<Step> steps;
};

// Row order matters: rows are matched by index with the channel's settings, and their ids must
// follow the same order in the supported-mode list.
const std::vector<Mode> kMoskelIdV2 = {
    {TENPRINT_PREVIEW, 0x84, 250, 16, {{RLA}, {DS}, {PI}}},
    {TENPRINT_0500, 0x84, 500, 16, {{RLA}, {PI}, {MTF}}},
    {FINGER_PREVIEW, 0x86, 250, 128, {{RLA}, {CROP}, {DS}, {PI}}},
    {FINGER_FLAT_0500, 0x86, 500, 128, {{RLA}, {CROP}, {PI}, {MTF}}},
    {EVALUATION, 0x84, 500, 16, {{RLA}, {GEO, true}, {MTF}, {AVG}}},
    {RAW, 0x80, 500, 16, {{RLA}, {GEO, true}, {MTF, true}, {AVG}}},
};
// The full-resolution flat modes run MTF before PI here but after it in the table above, so rows
// cannot be copied between the two. The rolled modes differ in where cropping sits: before ROLL in
// the first, after it in the other two.
const std::vector<Mode> kHalvikTIR = {
    {TENPRINT_PREVIEW, 0x84, 250, 16, {{RLA}, {GEO, true}, {DS}, {PI}}},
    {TENPRINT_0500, 0x84, 500, 16, {{RLA}, {GEO, true}, {MTF}, {PI}}},
    {FINGER_PREVIEW, 0x86, 250, 128, {{RLA}, {GEO, true}, {CROP}, {DS}, {PI}}},
    {FINGER_FLAT_0500, 0x86, 500, 128, {{RLA}, {GEO, true}, {MTF}, {CROP}, {PI}}},
    {EVALUATION, 0x84, 500, 16, {{RLA}, {GEO, true}, {MTF}, {AVG}}},
    {RAW, 0x80, 500, 16, {{RLA}, {GEO, true}, {MTF, true}, {AVG, true}}},
    {FINGER_ROLL_0500, 0x86, 500, 16, {{RLA}, {GEO, true}, {MTF}, {CROP}, {ROLL}, {PI}}},
    {FINGER_ROLL_FLEXIBLE_0500, 0x86, 500, 16, {{RLA}, {GEO, true}, {MTF}, {ROLL}, {DYN}, {PI}}},
    {PXR1_VROLL_0500, 0x86, 500, 16, {{RLA}, {GEO, true}, {MTF}, {ROLL}, {CROP}, {PI}}},
};

struct Model {
  const char* name;
  int32_t type;
  // Expected for every mode of the model, whatever its target resolution.
  double rawX, rawY;
  const std::vector<Mode>* modes;
};
const Model kModels[] = {
    {"MoskelIdV2", CHANNEL_MOSKEL_ID_V2, 795.6, 618.3, &kMoskelIdV2},
    {"HalvikTIR", CHANNEL_HALVIK_TIR, 1162.0, 626.0, &kHalvikTIR},
};

TEST(SelfBuiltChannels, ModesStepsAndBlocks) {
  // Declared outside the loops so that it outlives each channel built on it.
  device_test::FakeScanner scanner("V130.62");
  for (const Model& m : kModels)
    for (bool init : {false, true}) {
      SCOPED_TRACE(m.name);
      SCOPED_TRACE(init);
      std::unique_ptr<Channel> c(
          dynamic_cast<Channel*>(ChannelFactory::CreateInstance(&scanner, m.type, init, 4, nullptr)));
      // A null here also covers an object that is not a Channel, because the cast then yields
      // null.
      ASSERT_TRUE(c);
      EXPECT_EQ(c->GetChannelType(), m.type);
      EXPECT_EQ(c->GetChannelSelectMask(), 4);
      EXPECT_EQ(c->GetSerialNumber(), "SN0001");
      // NONE leads the supported list but has no settings, so six modes give seven ids.
      std::vector<int32_t> ids = {NONE};
      for (const Mode& mode : *m.modes) ids.push_back(mode.id);
      EXPECT_EQ(c->GetCaptureModes(), ids);
      std::vector<int32_t> blocks;
      (c.get()->*Peek::Memories())->GetMemoryBlockTypes(blocks);
      EXPECT_EQ(blocks, (std::vector<int32_t>{MEMORY_BLOCK_CHANNEL_PARAMS, MEMORY_BLOCK_GEO_CORR_PARAMS}));
      const auto& settings = c.get()->*Peek::Modes();
      // Must stop the test on a mismatch, because the loop below indexes the table by the
      // settings' positions.
      ASSERT_EQ(settings.size(), m.modes->size());
      for (size_t i = 0; i < settings.size(); ++i) {
        const Mode& want = (*m.modes)[i];
        const CaptureModeSettings& s = *settings[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(s.GetCamMode(), want.camMode);
        EXPECT_DOUBLE_EQ(s.GetRawResolutionX(), m.rawX);
        EXPECT_DOUBLE_EQ(s.GetRawResolutionY(), m.rawY);
        // Stays at 500 even where the target is 250; those modes carry a DS step.
        EXPECT_DOUBLE_EQ(s.GetCaptureResolutionX(), 500.0);
        EXPECT_DOUBLE_EQ(s.GetTargetResolutionX(), want.target);
        EXPECT_DOUBLE_EQ(s.GetTargetResolutionY(), want.target);
        EXPECT_EQ(s.GetBufLen(), want.bufLen);
        EXPECT_EQ(s.GetInitializeBackCorr(), want.id == TENPRINT_0500);
        EXPECT_EQ(s.GetOffsetImageCorrector() != nullptr, want.id == TENPRINT_0500);
        std::vector<int32_t> types, expected;
        s.GetImgProcStepList()->GetStepTypes(types);
        // Filtering keeps the table order, so a step in the wrong place fails as surely as a
        // missing one.
        for (const Step& step : want.steps)
          if (init || !step.needsInit) expected.push_back(step.type);
        EXPECT_EQ(types, expected);
      }
    }
}

// The HALVIK_TIR filters are the scanner's (the device-read set in RAW); its geometry steps read
// the block in every mode but RAW.
TEST(SelfBuiltChannels, HalvikTirFiltersAndGeometry) {
  // The channel is built with init set, so a GEO step is expected in every mode, RAW included.
  device_test::FakeScanner scanner("V130.62");
  std::unique_ptr<Channel> c(
      dynamic_cast<Channel*>(ChannelFactory::CreateInstance(&scanner, CHANNEL_HALVIK_TIR, true, 2, nullptr)));
  ASSERT_TRUE(c);
  for (CaptureModeSettings* s : c.get()->*Peek::Modes()) {
    SCOPED_TRACE(s->GetMode());
    ImgProcStep* mtf = s->GetImgProcStepList()->FindStep(MTF);
    ImgProcStep* geo = s->GetImgProcStepList()->FindStep(GEO);
    ASSERT_NE(geo, nullptr);
    if (s->GetMode() == RAW) {
      // Casting a null pointer gives null, so this also fails when RAW has no filter at all.
      EXPECT_NE(dynamic_cast<ImgProcStep_MTFFilter_R7C_SW*>(mtf), nullptr);
      EXPECT_NE(dynamic_cast<ImgProcStep_GeoCorrTable_SW*>(geo), nullptr);
    } else {
      // Preview modes have no MTF step, so null is accepted here; a filter that exists must be of
      // this class.
      EXPECT_TRUE(!mtf || dynamic_cast<ImgProcStep_MTFFilter_R7C_FW*>(mtf));
      EXPECT_NE(dynamic_cast<ImgProcStep_GeoCorrTable_FW*>(geo), nullptr);
    }
  }
}

}  // namespace
