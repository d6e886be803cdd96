// The MOSKEL_ID and MOSKEL_V1 channels over a command-level scanner: their modes with the step types
// in order, in and outside production mode, on glass and on a silicone pad, with the resolutions and
// frame settings of each mode, the sizes the chains deliver, and the stored-parameter steps that
// need their blocks only outside production mode.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../support/FailingAllocations.h"
#include "../support/ModelScanner.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ChannelMemorySet.h"
#include "channel/Illumination.h"
#include "channel/ImgProcStepList.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

using models_test::gFailAfter;

namespace {

using namespace ORVA;

struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
  static auto Memories() { return &Peek::channelMemories; }
  static auto Heater() { return &Peek::heater; }
  static auto Illumination() { return &Peek::illumination; }
  static auto Analyzer() { return &Peek::lineAnalyzer; }
};

struct Model {
  int32_t channelType;
  const char* firmware;
  bool rolls;
};
const Model kModels[] = {{CHANNEL_MOSKEL_ID_V0, "V117.10", false}, {CHANNEL_MOSKEL_V1, "V118.10", true}};

using Scanner = models_test::ModelScanner;

constexpr int32_t DPC = IMGPROCSTEP_DEFECTPIXEL, RLA = IMGPROCSTEP_REMOVE_LINEANALYZER,
                  SHIFT = IMGPROCSTEP_SHIFT_IMAGE, GEO = IMGPROCSTEP_GEOCORR, FILL = IMGPROCSTEP_FILL_AREA,
                  DS = IMGPROCSTEP_DOWN_SCALE, PI = IMGPROCSTEP_PERFECT_IMAGE, CROP = IMGPROCSTEP_CROP_IMAGE,
                  MTF = IMGPROCSTEP_MTFFILTER, AVG = IMGPROCSTEP_AVERAGE_IMAGES,
                  ROLL = IMGPROCSTEP_FINGERPRINT_ROLLING, PSO = IMGPROCSTEP_PIXELSLOPEOFFSETCORR,
                  FLIP = IMGPROCSTEP_FLIP_IMAGE;

struct ModeRow {
  int32_t mode;
  std::vector<int32_t> steps;
  double capture, target;
  int32_t camMode, bufLen;
  SIZE result;
  bool stored;  // has steps whose parameters come from the scanner's blocks
};

// The camera's frames: the whole sensor, or the roll mode's window; 8 columns of row marks each.
SIZE inputOf(int32_t mode) {
  return mode == FINGER_ROLL_0500 ? SIZE{1508, 1103} : SIZE{3008, 2208};
}

// The pad adds one fill step right after the geometry of the full-platen modes.
std::vector<ModeRow> expected(bool rolls, bool pad) {
  auto fill = [pad](std::vector<int32_t> before, std::vector<int32_t> after) {
    if (pad) before.push_back(FILL);
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  std::vector<ModeRow> rows = {
      {TENPRINT_PREVIEW, fill({DPC, RLA, SHIFT, GEO}, {DS, PI}), 500, 250, 0x81, 16, {800, 750}, true},
      {TENPRINT_0500, fill({DPC, RLA, SHIFT, GEO}, {PI, MTF}), 500, 500, 0x81, 16, {1600, 1500}, true},
      {FINGER_PREVIEW, {DPC, RLA, SHIFT, GEO, CROP, DS, PI}, 500, 250, 0x81, 16, {400, 375}, true},
      {FINGER_FLAT_0500, {DPC, RLA, SHIFT, GEO, CROP, PI, MTF}, 500, 500, 0x81, 16, {800, 750}, true},
      {EVALUATION, fill({DPC, AVG, RLA, SHIFT, GEO}, {MTF}), 500, 500, 0x81, 16, {1600, 1500}, true},
      {RAW_PREVIEW, {RLA}, 250, 250, 0x83, 16, {3000, 2208}, false},
      {RAW, fill({PSO, DPC, AVG, RLA, SHIFT, GEO}, {MTF}), 500, 500, 0x81, 16, {1960, 1930}, true},
      {LENS_EVALUATION,
       fill({PSO, DPC, AVG, RLA, FLIP, SHIFT, GEO}, {MTF}),
       500,
       500,
       0x81,
       16,
       {1960, 1930},
       true},
  };
  if (rolls)
    rows.insert(
        rows.begin() + 2,
        ModeRow{
            FINGER_ROLL_0500, {DPC, RLA, SHIFT, GEO, ROLL, PI, MTF}, 500, 500, 0x85, 128, {800, 750}, true});
  return rows;
}

TEST(MoskelIdChannels, ModesStepsAndSizesPerBuilderProductionAndSurface) {
  for (const Model& m : kModels)
    for (bool production : {false, true})
      for (bool pad : {false, true}) {
        SCOPED_TRACE(::testing::Message() << m.firmware << " production " << production << " pad " << pad);
        Scanner scanner(m.firmware, pad);
        auto c = scanner.build(m.channelType, production);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->GetChannelType(), m.channelType);
        const auto table = expected(m.rolls, pad);
        const auto& modes = c.get()->*Peek::Modes();
        ASSERT_EQ(modes.size(), table.size());
        std::vector<int32_t> ids = {NONE};
        for (size_t i = 0; i < table.size(); ++i) {
          const ModeRow& row = table[i];
          SCOPED_TRACE(row.mode);
          ids.push_back(row.mode);
          CaptureModeSettings* s = modes[i];
          EXPECT_EQ(s->GetMode(), row.mode);
          EXPECT_EQ(s->GetRawResolutionX(), 925.0);
          EXPECT_EQ(s->GetRawResolutionY(), 735.0);
          EXPECT_EQ(s->GetCaptureResolutionX(), row.capture);
          EXPECT_EQ(s->GetTargetResolutionX(), row.target);
          EXPECT_EQ(s->GetCamMode(), row.camMode);
          EXPECT_EQ(s->GetBufLen(), row.bufLen);
          EXPECT_EQ(s->GetInvalidImageCount(), 2);
          EXPECT_EQ(s->GetInitializeBackCorr(), row.mode == TENPRINT_PREVIEW);
          ImgProcStepList* list = s->GetImgProcStepList();
          ASSERT_NE(list, nullptr);
          std::vector<int32_t> types;
          list->GetStepTypes(types);
          EXPECT_EQ(types, row.steps);
          // The stored-parameter steps need their blocks (empty here) only outside production mode.
          const bool reads = row.stored && !production;
          ASSERT_EQ(list->Init(inputOf(row.mode)), reads ? ERR_DEVICE_READ_PARAM : STATUS_OK);
          if (!reads) {
            SIZE out{0, 0};
            ASSERT_EQ(list->GetOutputSize(inputOf(row.mode), &out, true, true), 0);
            EXPECT_EQ(out.cx, row.result.cx);
            EXPECT_EQ(out.cy, row.result.cy);
          }
          list->Exit();
        }
        EXPECT_EQ(c->GetCaptureModes(), ids);
        EXPECT_EQ((c.get()->*Peek::Illumination())->GetConfig().command, production ? "pli" : "_NO_FW_CMD_");
        EXPECT_EQ(c.get()->*Peek::Heater(), nullptr);
        EXPECT_EQ(c.get()->*Peek::Analyzer(), nullptr);
        std::vector<int32_t> blocks;
        (c.get()->*Peek::Memories())->GetMemoryBlockTypes(blocks);
        EXPECT_EQ(blocks, (std::vector<int32_t>{MEMORY_BLOCK_DEFECT_PIXEL_PARAMS,
                                                MEMORY_BLOCK_GEO_CORR_PARAMS, MEMORY_BLOCK_CHANNEL_PARAMS}));
      }
}

// The logger or a part missing: no channel, nothing left behind (the leak check sees to it), and
// the factory reports the failed build.
TEST(MoskelIdChannels, PartAllocationFailureGivesNull) {
  for (const Model& m : kModels)
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(::testing::Message() << m.firmware << " allocation " << k);
      Scanner scanner(m.firmware, false);
      gFailAfter = k;
      StatusCode status = 0;
      auto c = scanner.build(m.channelType, true, &status);
      gFailAfter = -1;
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(status, ERR_MEM_ALLOC);
    }
}

}  // namespace
