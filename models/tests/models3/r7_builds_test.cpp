// The R7C and R7 builds over a command-level scanner: the twenty modes with their steps under the
// init flag and the V89 form, the memory blocks, the hardware-clipping settings and the geometry
// tables the raw modes get.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "../support/FailingAllocations.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ChannelMemorySet.h"
#include "channel/ImgProcStepList.h"
#include "device/ChannelMemory.h"
#include "device/EnumNames.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "models/GeoTables_R7C.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"

using models_test::gFailAfter;

namespace {

using namespace ORVA;

struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
  static auto Memories() { return &Peek::channelMemories; }
};

constexpr int32_t DPC = IMGPROCSTEP_DEFECTPIXEL, RLA = IMGPROCSTEP_REMOVE_LINEANALYZER,
                  GEO = IMGPROCSTEP_GEOCORR, DS = IMGPROCSTEP_DOWN_SCALE, PI = IMGPROCSTEP_PERFECT_IMAGE,
                  MTF = IMGPROCSTEP_MTFFILTER, SEC = IMGPROCSTEP_SECTION_TO_FULL_IMAGE,
                  ROLL = IMGPROCSTEP_FINGERPRINT_ROLLING, PSO = IMGPROCSTEP_PIXELSLOPEOFFSETCORR,
                  IL = IMGPROCSTEP_INTERLACE, OA = IMGPROCSTEP_OPTICAL_ADJUSTMENT;

// When a step is built: always, with the init flag, in the V89 form, or with both.
enum When { ALL, INIT, V89, BOTH };
struct Step {
  int32_t type;
  When when = ALL;
};
struct Mode {
  int32_t id;
  std::vector<Step> steps;
};
// FINGER_ROLL_1000 starts with SEC on the R7C, with RLA on the R7 (first step filled in per build).
const std::vector<Mode> kModes = {
    {TENPRINT_PREVIEW, {{RLA}, {DPC, INIT}}},
    {TENPRINT_1000, {{RLA}, {DPC, INIT}, {MTF, V89}, {PI}}},
    {TENPRINT_0500, {{RLA}, {DPC, INIT}, {PI}}},
    {PALMPRINT_PREVIEW, {{RLA}, {DPC, INIT}}},
    {PALMPRINT_1000, {{RLA}, {DPC, INIT}, {MTF, V89}, {PI}}},
    {PALMPRINT_0500, {{RLA}, {DPC, INIT}, {PI}}},
    {FINGER_PREVIEW, {{RLA}, {DPC, INIT}, {DS}}},
    {FINGER_FLAT_1000, {{RLA}, {DPC, INIT}, {MTF, V89}, {PI}}},
    {FINGER_FLAT_0500, {{RLA}, {DPC, INIT}, {PI}}},
    {FINGER_ROLL_1000, {{-1}, {DPC, INIT}, {MTF, V89}, {ROLL}, {PI}}},
    {FINGER_ROLL_0500, {{RLA}, {DPC, INIT}, {ROLL}, {PI}}},
    {PXR1_VROLL_1000, {{SEC}, {DPC, INIT}, {MTF, V89}, {ROLL}, {PI}}},
    {PXR1_VROLL_0500, {{RLA}, {DPC, INIT}, {ROLL}, {PI}}},
    {EVALUATION_PREVIEW, {{RLA}, {DPC, INIT}}},
    {EVALUATION, {{RLA}, {DPC, INIT}, {MTF, V89}}},
    {RAW_PREVIEW_LOW, {{RLA}, {DPC, INIT}, {PSO, INIT}, {GEO}}},
    {RAW_PREVIEW, {{RLA}, {DPC, INIT}, {PSO, INIT}, {GEO}}},
    {RAW, {{IL}, {RLA}, {DPC, INIT}, {PSO, INIT}, {GEO}, {MTF, V89}}},
    {OPTICAL_ADJUSTMENT, {{RLA}, {DPC, INIT}, {MTF, BOTH}, {OA, INIT}}},
    {BACKGROUND_CORRECTION, {{RLA}}},
};

struct Build {
  const char* name;
  int32_t type;
  bool init;
  bool v89;
  int32_t rollFirst;
  std::vector<int32_t> blocks;
};
const std::vector<int32_t> kAllBlocks = {MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, MEMORY_BLOCK_GEO_CORR_PARAMS,
                                         MEMORY_BLOCK_CAMERA_HEAD,         MEMORY_BLOCK_CAMERA_HEAD_2,
                                         MEMORY_BLOCK_BASECAM_1,           MEMORY_BLOCK_BASECAM_2};
const Build kBuilds[] = {
    {"R7C", CHANNEL_R7C, false, false, SEC, {MEMORY_BLOCK_GEO_CORR_PARAMS}},
    {"R7C init", CHANNEL_R7C, true, false, SEC, kAllBlocks},
    {"R7C_MTF", CHANNEL_R7C_MTF, false, true, SEC, {MEMORY_BLOCK_GEO_CORR_PARAMS}},
    {"R7C_MTF init", CHANNEL_R7C_MTF, true, true, SEC, kAllBlocks},
    {"R7", CHANNEL_R7_MTF, false, true, RLA, {MEMORY_BLOCK_GEO_CORR_PARAMS}},
    {"R7 init", CHANNEL_R7_MTF, true, true, RLA, kAllBlocks},
};

std::vector<int32_t> expected(const Mode& m, const Build& b) {
  std::vector<int32_t> out;
  for (const Step& s : m.steps) {
    const bool built = s.when == ALL || (s.when == INIT && b.init) || (s.when == V89 && b.v89) ||
                       (s.when == BOTH && b.init && b.v89);
    if (built) out.push_back(s.type < 0 ? b.rollFirst : s.type);
  }
  return out;
}

std::unique_ptr<Channel> make(device_test::FakeScanner& scanner, const Build& b) {
  IChannel* c = ChannelFactory::CreateInstance(&scanner, b.type, b.init, 2, nullptr);
  return std::unique_ptr<Channel>(dynamic_cast<Channel*>(c));
}

TEST(R7Builds, ModesStepsAndBlocks) {
  device_test::FakeScanner scanner("V89.84");
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    auto c = make(scanner, b);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetChannelType(), b.type);
    std::vector<int32_t> ids = {NONE};
    for (const Mode& m : kModes) ids.push_back(m.id);
    EXPECT_EQ(c->GetCaptureModes(), ids);
    const auto& modes = c.get()->*Peek::Modes();
    ASSERT_EQ(modes.size(), kModes.size());
    for (size_t i = 0; i < kModes.size(); ++i) {
      SCOPED_TRACE(kModes[i].id);
      EXPECT_EQ(modes[i]->GetMode(), kModes[i].id);
      std::vector<int32_t> types;
      modes[i]->GetImgProcStepList()->GetStepTypes(types);
      EXPECT_EQ(types, expected(kModes[i], b));
      EXPECT_DOUBLE_EQ(modes[i]->GetRawResolutionX(), 1000.0);
    }
    std::vector<int32_t> blocks;
    (c.get()->*Peek::Memories())->GetMemoryBlockTypes(blocks);
    EXPECT_EQ(blocks, b.blocks);
  }
}

// The firmware filter where the V89 form asks for one, the device-read filter at the end of RAW,
// the full table from the geometry block, and the tables of the firmware generation.
TEST(R7Builds, FilterKindsAndTablesOfTheV89Form) {
  device_test::FakeScanner scanner("V89.84");
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    auto c = make(scanner, b);
    ASSERT_TRUE(c);
    for (CaptureModeSettings* s : c.get()->*Peek::Modes()) {
      SCOPED_TRACE(s->GetMode());
      ImgProcStep* mtf = s->GetImgProcStepList()->FindStep(MTF);
      if (mtf && s->GetMode() == RAW) {
        EXPECT_NE(dynamic_cast<ImgProcStep_MTFFilter_R7C_SW*>(mtf), nullptr);
      } else if (mtf) {
        EXPECT_NE(dynamic_cast<ImgProcStep_MTFFilter_R7C_FW*>(mtf), nullptr);
      }
      auto* geo = dynamic_cast<ImgProcStep_GeoCorrTable_SW*>(s->GetImgProcStepList()->FindStep(GEO));
      if (!geo) continue;
      const Rect none(0, 0, 0, 0);
      std::unique_ptr<GeoParams_Table_Double_R7CTrapez> want;
      if (s->GetMode() == RAW_PREVIEW_LOW)
        want.reset(b.v89 ? static_cast<GeoParams_Table_Double_R7CTrapez*>(
                               new GeoParams_Table_Double_R7C_v89_125PPI(none))
                         : new GeoParams_Table_Double_R7C_125PPI(none));
      else if (s->GetMode() == RAW_PREVIEW)
        want.reset(b.v89 ? static_cast<GeoParams_Table_Double_R7CTrapez*>(
                               new GeoParams_Table_Double_R7C_v89_500PPI(none))
                         : new GeoParams_Table_Double_R7C_500PPI(none));
      else
        want.reset(b.v89 ? static_cast<GeoParams_Table_Double_R7CTrapez*>(
                               new GeoParams_Table_Double_FULL_R7C_v89(none))
                         : new GeoParams_Table_Double_FULL_R7C(none));
      const auto& rows = geo->GetTable().Rows();
      ASSERT_EQ(rows.size(), want->Rows().size());
      EXPECT_DOUBLE_EQ(rows[0].x0, want->Rows()[0].x0);
      EXPECT_DOUBLE_EQ(rows.back().y, want->Rows().back().y);
      const int32_t margin = s->GetMode() == RAW_PREVIEW_LOW ? 64 : s->GetMode() == RAW_PREVIEW ? 256 : 512;
      EXPECT_EQ(geo->GetOutputMargins().left, margin);
      EXPECT_EQ(geo->GetOutputMargins().bottom, margin);
    }
  }
}

TEST(R7Builds, ClippingAndBackgroundModes) {
  device_test::FakeScanner scanner("V87.84");
  auto c = make(scanner, kBuilds[1]);
  ASSERT_TRUE(c);
  for (CaptureModeSettings* s : c.get()->*Peek::Modes()) {
    SCOPED_TRACE(s->GetMode());
    const bool clip = s->GetMode() == TENPRINT_1000 || s->GetMode() == TENPRINT_0500;
    EXPECT_EQ(s->GetSupportsClipToActiveArea(), clip);
    if (clip) {
      EXPECT_NE(dynamic_cast<CaptureModeSettings_WithHardwareClipping*>(s), nullptr);
      EXPECT_TRUE(s->GetVerticalFlipActiveArea());
    }
    const bool back = s->GetMode() == BACKGROUND_CORRECTION;
    EXPECT_EQ(s->GetInitializeBackCorr(), back);
    if (back) {
      EXPECT_EQ(s->GetBackCorrAvgParam(), 3);
      EXPECT_NE(s->GetOffsetImageCorrector(), nullptr);
    }
  }
}

// The logger, a part or the BIV line analyzer missing: no channel, nothing left behind (the leak
// check sees to it), and the factory reports the failed build. The channel itself comes after the
// steps (the sweep over every builder covers it).
TEST(R7Builds, AnAllocationFailureGivesNoChannel) {
  device_test::FakeScanner scanner("V250.14");
  for (int32_t type : {CHANNEL_R7C, CHANNEL_R7_MTF})
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(testing::Message() << type << " allocation " << k);
      gFailAfter = k;
      StatusCode status = 0;
      IChannel* c = ChannelFactory::CreateInstance(&scanner, type, true, 2, nullptr, &status);
      gFailAfter = -1;
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(status, ERR_MEM_ALLOC);
      delete c;
    }
  // The parts were the first eight; the next allocation is a step, which is left out.
  gFailAfter = 8;
  std::unique_ptr<IChannel> built(ChannelFactory::CreateInstance(&scanner, CHANNEL_R7C, true, 2, nullptr));
  gFailAfter = -1;
  EXPECT_NE(built, nullptr);
}

}  // namespace
