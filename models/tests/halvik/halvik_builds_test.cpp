// The HALVIK and MOSKEL channels over a command-level scanner: their modes with the step types in
// order, in and outside production mode, on glass and on a silicone pad, with the sizes the chains
// deliver and the parameter blocks they require only outside production mode; the shutter range by
// firmware version; the trapezoid model against the sensor.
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
#include "channel/Illumination.h"
#include "channel/ImgProcStepList.h"
#include "channel/Shutter.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "models/ModelParamsHalvik.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

using models_test::gFailAfter;

namespace {

using namespace ORVA;

// Naming the members through a derived struct gets past their access protection. The resulting
// pointers still belong to Channel, so they apply to a channel of another class without a cast.
struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
  static auto Heater() { return &Peek::heater; }
  static auto Shutter() { return &Peek::shutter; }
  static auto Illumination() { return &Peek::illumination; }
  static auto Analyzer() { return &Peek::lineAnalyzer; }
};

struct Model {
  int32_t channelType;
  const char* firmware;  // "v" of the scanner
};
// Each channel type is paired with a firmware of its own major number, from 101 for the A model to
// 116 for MOSKEL.
const Model kModels[] = {{CHANNEL_HALVIK_A, "V101.37"},
                         {CHANNEL_HALVIK_B, "V102.37"},
                         {CHANNEL_HALVIK_D, "V115.10"},
                         {CHANNEL_MOSKEL, "V116.10"}};

using Scanner = models_test::ModelScanner;

constexpr int32_t DPC = IMGPROCSTEP_DEFECTPIXEL, LANA = IMGPROCSTEP_REMOVE_LINEANALYZER,
                  SHIFT = IMGPROCSTEP_SHIFT_IMAGE, GEO = IMGPROCSTEP_GEOCORR, FILL = IMGPROCSTEP_FILL_AREA,
                  DS = IMGPROCSTEP_DOWN_SCALE, PI = IMGPROCSTEP_PERFECT_IMAGE, CROP = IMGPROCSTEP_CROP_IMAGE,
                  MTF = IMGPROCSTEP_MTFFILTER, AVG = IMGPROCSTEP_AVERAGE_IMAGES,
                  ROLL = IMGPROCSTEP_FINGERPRINT_ROLLING, PSO = IMGPROCSTEP_PIXELSLOPEOFFSETCORR;

struct ModeSteps {
  int32_t mode;
  // Compared as a whole, so a step that is missing, added or out of place fails the test.
  std::vector<int32_t> steps;
  SIZE result;
};

// The camera's frames: the whole sensor, or the roll mode's window; 8 columns of row marks each.
SIZE inputOf(int32_t mode) {
  return mode == FINGER_ROLL_0500 ? SIZE{1508, 1103} : SIZE{3008, 2208};
}

// The pad adds one fill step right after the geometry of the full-platen modes.
std::vector<ModeSteps> expected(bool pad) {
  // Both lists are copies, so the fill step can be inserted freely. For TENPRINT_PREVIEW on a pad
  // the result is DPC, LANA, SHIFT, GEO, FILL, DS, PI; on glass FILL is absent.
  auto fill = [pad](std::vector<int32_t> before, std::vector<int32_t> after) {
    if (pad) before.push_back(FILL);
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  // The rows stand in the order in which the channel holds its modes, because the tests compare
  // them by index. Sizes follow from the steps: the 1600 x 1500 object halves to 800 x 750 in DS,
  // and the 800 x 750 crop to 400 x 375. RAW adds margins of 180 on both sides, 380 above and 50
  // below, which makes 1960 x 1930.
  return {{TENPRINT_PREVIEW, fill({DPC, LANA, SHIFT, GEO}, {DS, PI}), {800, 750}},
          {TENPRINT_0500, fill({DPC, LANA, SHIFT, GEO}, {PI, MTF}), {1600, 1500}},
          {FINGER_PREVIEW, {DPC, LANA, SHIFT, GEO, CROP, DS, PI}, {400, 375}},
          {FINGER_FLAT_0500, {DPC, LANA, SHIFT, GEO, CROP, PI, MTF}, {800, 750}},
          {FINGER_ROLL_0500, {DPC, LANA, SHIFT, GEO, ROLL, PI, MTF}, {800, 750}},
          {EVALUATION, fill({DPC, AVG, LANA, SHIFT, GEO}, {MTF}), {1600, 1500}},
          {RAW, fill({PSO, DPC, AVG, LANA, SHIFT, GEO}, {MTF}), {1960, 1930}}};
}

TEST(HalvikChannels, ModesStepsAndSizesPerBuilderProductionAndSurface) {
  for (const Model& m : kModels)
    for (bool production : {false, true})
      for (bool pad : {false, true}) {
        SCOPED_TRACE(::testing::Message() << m.firmware << " production " << production << " pad " << pad);
        Scanner scanner(m.firmware, pad);
        auto c = scanner.build(m.channelType, production);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->GetChannelType(), m.channelType);
        const auto table = expected(pad);
        const auto& modes = c.get()->*Peek::Modes();
        // Has to be fatal, since the loop below indexes modes by the table's length.
        ASSERT_EQ(modes.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i) {
          SCOPED_TRACE(table[i].mode);
          CaptureModeSettings* s = modes[i];
          EXPECT_EQ(s->GetMode(), table[i].mode);
          ImgProcStepList* list = s->GetImgProcStepList();
          ASSERT_NE(list, nullptr);
          std::vector<int32_t> types;
          list->GetStepTypes(types);
          EXPECT_EQ(types, table[i].steps);
          // The stored-parameter steps need their blocks (empty here) only outside production mode.
          ASSERT_EQ(list->Init(inputOf(table[i].mode)), production ? STATUS_OK : ERR_DEVICE_READ_PARAM);
          // Sizes are checked only here, because outside production mode Init has just been
          // expected to fail.
          if (production) {
            SIZE out{0, 0};
            ASSERT_EQ(list->GetOutputSize(inputOf(table[i].mode), &out, true, true), 0);
            EXPECT_EQ(out.cx, table[i].result.cx);
            EXPECT_EQ(out.cy, table[i].result.cy);
          }
          // Runs after the failed Init as well as after the successful one.
          list->Exit();
          const bool preview = table[i].mode == TENPRINT_PREVIEW || table[i].mode == FINGER_PREVIEW;
          // The two preview modes are the only ones with DS, and it has to count as
          // post-processing there. It also explains the target resolution: 500 halved is 250.
          EXPECT_EQ(list->IsStepPostProcessing(DS), preview);
          EXPECT_EQ(s->GetTargetResolutionX(), preview ? 250.0 : 500.0);
        }
        // The reported list starts with NONE, which has no settings entry, so it is one longer
        // than the table.
        EXPECT_EQ(c->GetCaptureModes(),
                  (std::vector<int32_t>{NONE, TENPRINT_PREVIEW, TENPRINT_0500, FINGER_PREVIEW,
                                        FINGER_FLAT_0500, FINGER_ROLL_0500, EVALUATION, RAW}));
        // The illumination command depends on production mode alone, the heater on the B model
        // alone.
        EXPECT_EQ((c.get()->*Peek::Illumination())->GetConfig().command, production ? "pli" : "_NO_FW_CMD_");
        EXPECT_EQ(c.get()->*Peek::Heater() != nullptr, m.channelType == CHANNEL_HALVIK_B);
        // The channel has no analyzer part even though each chain contains the LANA step.
        EXPECT_EQ(c.get()->*Peek::Analyzer(), nullptr);
      }
}

// A finger in the middle of a bright platen: dark ridges every 9 pixels inside an ellipse.
void paintFinger(Img8Bit& frame) {
  // The ellipse sits below the middle. On the 2208-row frame its centre is at 1545.6 and its
  // half-height 552, so it spans rows 994 to 2097 and stays inside the frame.
  const double cx = frame.GetWidth() / 2.0, cy = frame.GetHeight() * 0.7;
  const double rx = frame.GetWidth() / 6.0, ry = frame.GetHeight() / 4.0;
  for (int32_t y = 0; y < frame.GetHeight(); ++y)
    for (int32_t x = 0; x < frame.GetWidth(); ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const bool inside = dx * dx + dy * dy < 1.0;
      // Diagonal stripes: of nine neighbouring pixels in a row four are 40 and five are 170,
      // against a platen of 235.
      frame.GetLine(y)[x] = inside ? static_cast<uint8_t>((x + y) % 9 < 4 ? 40 : 170) : 235;
    }
}

// The whole chain of each finished mode turns a frame into an image of the mode's size.
TEST(HalvikChannels, ChainsTurnAFrameIntoTheirImage) {
  Scanner scanner("V101.37", false);
  // Production mode is needed here, as Init would otherwise stop at the empty parameter blocks.
  // The glass surface goes with expected(false) below.
  auto c = scanner.build(CHANNEL_HALVIK_A, true);
  ASSERT_TRUE(c);
  const auto table = expected(false);
  for (size_t i = 0; i < table.size(); ++i) {
    CaptureModeSettings* s = (c.get()->*Peek::Modes())[i];
    SCOPED_TRACE(s->GetMode());
    const SIZE in = inputOf(s->GetMode());
    Img8Bit frame, out;
    ASSERT_EQ(frame.Alloc(in, false), 0);
    frame.SetResolution(500, 500);
    paintFinger(frame);
    ImgProcStepList* list = s->GetImgProcStepList();
    ASSERT_EQ(list->Init(in), 0);
    // The output is allocated at the expected size beforehand; the checks after the run show that
    // the chain has left that size in place.
    ASSERT_EQ(out.Alloc(table[i].result, false), 0);
    ImgProcMetaInfo meta;
    StatusCode r = 0;
    // The first call is unconditional because r starts at 0. After that a positive result feeds
    // the same frame again, up to three calls in all, and zero or a negative value ends the loop.
    for (int k = 0; k < 3 && (k == 0 || r > 0); ++k)
      r = list->Execute(PROC_BEGIN, &frame, &out, &meta, true, true);
    EXPECT_GE(r, 0);
    EXPECT_EQ(out.GetWidth(), table[i].result.cx);
    EXPECT_EQ(out.GetHeight(), table[i].result.cy);
    list->Exit();
  }
}

// The A and B models are tested on both sides of the change, minor version 35 giving 900 and 36
// giving 700. The D and MOSKEL rows use 35 as well and expect 700, so the higher limit must not
// spread to them.
TEST(HalvikChannels, ShutterLimitFollowsTheFirmwareOfTheAAndBModels) {
  const struct {
    int32_t type;
    const char* firmware;
    int32_t limit;
  } cases[] = {{CHANNEL_HALVIK_A, "V101.35", 900}, {CHANNEL_HALVIK_A, "V101.36", 700},
               {CHANNEL_HALVIK_B, "V102.35", 900}, {CHANNEL_HALVIK_B, "V102.36", 700},
               {CHANNEL_HALVIK_D, "V115.35", 700}, {CHANNEL_MOSKEL, "V116.35", 700}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.firmware);
    Scanner scanner(k.firmware, false);
    auto c = scanner.build(k.type, false);
    ASSERT_TRUE(c);
    EXPECT_EQ((c.get()->*Peek::Shutter())->GetConfig().upperLimit, k.limit);
  }
}

TEST(HalvikChannels, TrapezoidRecordMapsTheBottomCentreAndTheObjectIntoTheSensor) {
  const GeoCorrTrapez_Params_HALVIK_A model(RECT{0, 0, 0, 0});
  const TrapezParams& t = model.GetTrapezParams();
  GeoPoint img;
  // The object's bottom centre, 1600 / 2 and 1500 - 1, has to meet column 3000 / 2 and row 2208 -
  // 1 of the sensor.
  ASSERT_EQ(t.PtObjToImg(GeoPoint{800.0, 1499.0}, img), 0);
  EXPECT_NEAR(img.x, 1500.0, 1e-6);
  EXPECT_NEAR(img.y, 2207.0, 1e-6);
  GeoPoint corners[4];
  ASSERT_EQ(t.CalcCorners(0, 0, 1600, 1500, corners), 0);
  for (const GeoPoint& p : corners) {
    EXPECT_GE(p.x, 0.0);
    // The bound is 3000 and not the frame's 3008, which leaves out the 8 columns of row marks.
    EXPECT_LT(p.x, 3000.0);
    EXPECT_GE(p.y, 0.0);
    EXPECT_LT(p.y, 2208.0);
  }
  // The object window of the roll mode falls inside the camera's 1500 x 1103 sensor window.
  ASSERT_EQ(t.CalcCorners(400, 750, 1200, 1500, corners), 0);
  for (const GeoPoint& p : corners) {
    // Subtracting 750 and 1105 turns sensor coordinates into window coordinates. The window is
    // centred across, (3000 - 1500) / 2 = 750, and reaches down to the sensor's end, 1105 + 1103 =
    // 2208.
    EXPECT_GE(p.x - 750.0, 0.0);
    EXPECT_LT(p.x - 750.0, 1500.0);
    EXPECT_GE(p.y - 1105.0, 0.0);
    EXPECT_LT(p.y - 1105.0, 1103.0);
  }
  EXPECT_EQ(model.GetDstSize().cx, 1600);
  // Margins enlarge the destination: 1500 rows plus 380 above and 50 below give 1930.
  EXPECT_EQ(GeoCorrTrapez_Params_HALVIK_A(RECT{180, 380, 180, 50}).GetDstSize().cy, 1930);
}

TEST(HalvikChannels, PartAllocationFailureGivesNull) {
  for (const Model& m : kModels) {
    // The B model has one part more than the others, its heater. A new part in a builder means
    // raising these counts, or its failure goes untested here.
    const int parts = m.channelType == CHANNEL_HALVIK_B ? 6 : 5;
    for (int k = 0; k < parts; ++k) {
      SCOPED_TRACE(::testing::Message() << m.firmware << " allocation " << k);
      Scanner scanner(m.firmware, false);
      // Armed after the scanner exists, so that only allocations of the build are counted; k = 0
      // fails the first one.
      gFailAfter = k;
      StatusCode status = 0;
      auto c = scanner.build(m.channelType, true, &status);
      // Disarmed before the checks, so that a count left over can't make an allocation outside the
      // build fail.
      gFailAfter = -1;
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(status, ERR_MEM_ALLOC);
    }
  }
}

}  // namespace
