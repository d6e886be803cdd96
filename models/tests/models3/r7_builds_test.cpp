// The R7C and R7 builds over a command-level scanner: the twenty modes with their steps under the
// init flag and the V89 form, the memory blocks, the hardware-clipping settings and the geometry
// tables the raw modes get.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "../support/FailingAllocations.h"
#include "../support/ModelScanner.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ChannelMemorySet.h"
#include "channel/ImgProcStepList.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "models/GeoTables_R7C.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "processing/rolling/RollMethods.h"
#include "scanner/ChannelMemory.h"
#include "scanner/EnumNames.h"

using models_test::gFailAfter;

namespace ORVA {
namespace {

// Deriving from Channel gives access to its protected members. Naming an inherited member through
// Peek yields a pointer to member of the class that declares it, so the tests can apply it to a
// plain Channel without casting it to Peek.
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
// With the default, {RLA} means an unconditional step, while {DPC, INIT} appears only in builds
// that set the init flag.
struct Step {
  int32_t type;
  When when = ALL;
};
// The steps stand in processing order, and the comparison with the step list is by position, so
// swapping two entries fails the test.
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

// One channel type with one setting of the init flag. The two flags pick the conditional steps
// from kModes, rollFirst replaces the -1 placeholder, and blocks is compared in order.
struct Build {
  const char* name;
  int32_t type;
  bool init;
  bool v89;
  int32_t rollFirst;
  std::vector<int32_t> blocks;
};
// The expected memory blocks of the builds with the init flag. Without it the geometry block alone
// is expected.
const std::vector<int32_t> kAllBlocks = {MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, MEMORY_BLOCK_GEO_CORR_PARAMS,
                                         MEMORY_BLOCK_CAMERA_HEAD,         MEMORY_BLOCK_CAMERA_HEAD_2,
                                         MEMORY_BLOCK_BASECAM_1,           MEMORY_BLOCK_BASECAM_2};
// ClippingAndBackgroundModes picks its build by index 1, so "R7C init" has to stay in second
// place.
const Build kBuilds[] = {
    {"R7C", CHANNEL_R7C, false, false, SEC, {MEMORY_BLOCK_GEO_CORR_PARAMS}},
    {"R7C init", CHANNEL_R7C, true, false, SEC, kAllBlocks},
    {"R7C_MTF", CHANNEL_R7C_MTF, false, true, SEC, {MEMORY_BLOCK_GEO_CORR_PARAMS}},
    {"R7C_MTF init", CHANNEL_R7C_MTF, true, true, SEC, kAllBlocks},
    {"R7", CHANNEL_R7_MTF, false, true, RLA, {MEMORY_BLOCK_GEO_CORR_PARAMS}},
    {"R7 init", CHANNEL_R7_MTF, true, true, RLA, kAllBlocks},
};

// Reduces a mode's full step list to what one build should contain. FINGER_ROLL_1000 gives {SEC,
// ROLL, PI} for "R7C", and {RLA, DPC, MTF, ROLL, PI} for "R7 init".
std::vector<int32_t> expected(const Mode& m, const Build& b) {
  std::vector<int32_t> out;
  for (const Step& s : m.steps) {
    // BOTH needs the two flags together: OPTICAL_ADJUSTMENT under "R7C_MTF" without init shrinks
    // to {RLA}, although its V89 flag is set.
    const bool built = s.when == ALL || (s.when == INIT && b.init) || (s.when == V89 && b.v89) ||
                       (s.when == BOTH && b.init && b.v89);
    if (built) out.push_back(s.type < 0 ? b.rollFirst : s.type);
  }
  return out;
}

// The caller owns the channel. The cast to Channel is needed because the pointers from Peek apply
// to that class and not to IChannel. A failed build comes back as null, so callers assert on the
// result first.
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
    // GetCaptureModes reports NONE ahead of the real modes, so this list has 21 entries while
    // captureModeSettings holds 20.
    std::vector<int32_t> ids = {NONE};
    for (const Mode& m : kModes) ids.push_back(m.id);
    EXPECT_EQ(c->GetCaptureModes(), ids);
    const auto& modes = c.get()->*Peek::Modes();
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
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
      // A mode without an MTF step gives null and passes both branches. Whether the step should be
      // there at all is checked in ModesStepsAndBlocks.
      ImgProcStep* mtf = s->GetImgProcStepList()->FindStep(MTF);
      if (mtf && s->GetMode() == RAW) {
        // RAW is the one mode whose filter follows the geometry correction, and it uses the SW
        // class. The other modes filter before any later step and use the FW class.
        EXPECT_NE(dynamic_cast<ImgProcStep_MTFFilter_R7C_SW*>(mtf), nullptr);
      } else if (mtf) {
        EXPECT_NE(dynamic_cast<ImgProcStep_MTFFilter_R7C_FW*>(mtf), nullptr);
      }
      // A dynamic_cast of null is null, so modes without a geometry step leave the loop body here.
      // That keeps the table checks to the three raw modes.
      auto* geo = dynamic_cast<ImgProcStep_GeoCorrTable_SW*>(s->GetImgProcStepList()->FindStep(GEO));
      if (!geo) continue;
      // The expected table is built without margins. Only its rows are compared, and the margins
      // of the step are checked on their own further down.
      const Rect none(0, 0, 0, 0);
      // The static_cast in each choice below gives the two branches of the conditional a common
      // pointer type. The standard and V89 classes are different types, and the expression would
      // not compile without it.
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
      // Equal row counts tell the three resolutions apart (640, 2560 or 5120 rows) and make the
      // first and last rows comparable.
      ASSERT_EQ(rows.size(), want->Rows().size());
      // The x0 of the first row differs between the standard and the V89 form of each size, so
      // this catches a table of the wrong generation even when the row counts agree.
      EXPECT_DOUBLE_EQ(rows[0].x0, want->Rows()[0].x0);
      EXPECT_DOUBLE_EQ(rows.back().y, want->Rows().back().y);
      // The margin is the same physical width at each resolution: 64 / 125, 256 / 500 and 512 /
      // 1000 are all 0.512 inch.
      const int32_t margin = s->GetMode() == RAW_PREVIEW_LOW ? 64 : s->GetMode() == RAW_PREVIEW ? 256 : 512;
      EXPECT_EQ(geo->GetOutputMargins().left, margin);
      EXPECT_EQ(geo->GetOutputMargins().bottom, margin);
    }
  }
}

TEST(R7Builds, ClippingAndBackgroundModes) {
  device_test::FakeScanner scanner("V87.84");
  // Index 1 is the R7C build with the init flag and without the V89 form.
  auto c = make(scanner, kBuilds[1]);
  ASSERT_TRUE(c);
  for (CaptureModeSettings* s : c.get()->*Peek::Modes()) {
    SCOPED_TRACE(s->GetMode());
    const bool clip = s->GetMode() == TENPRINT_1000 || s->GetMode() == TENPRINT_0500;
    // Compared for every mode, so clipping support that turns up in a mode other than these two
    // also fails.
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
      // Counting starts at zero: k = 0 fails the first allocation and k = 7 the eighth. It is set
      // just before the factory call and switched off with -1 right after, so the test's own
      // allocations stay outside the counted stretch.
      gFailAfter = k;
      // Starts as success, so the error code checked below must have been written by the factory.
      StatusCode status = 0;
      IChannel* c = ChannelFactory::CreateInstance(&scanner, type, true, 2, nullptr, &status);
      gFailAfter = -1;
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(status, ERR_MEM_ALLOC);
      // Does nothing for the expected null. If a channel was built after all, this frees it and
      // the failure is not followed by a leak report.
      delete c;
    }
  // The parts were the first eight; the next allocation is a step, which is left out.
  gFailAfter = 8;
  // A failed step allocation does not fail the build: the channel is still delivered, one step
  // short.
  std::unique_ptr<IChannel> built(ChannelFactory::CreateInstance(&scanner, CHANNEL_R7C, true, 2, nullptr));
  gFailAfter = -1;
  EXPECT_NE(built, nullptr);
}

// The key of a defect-pixel step.
struct DefectKey : ImgProcStep_DefectPixelCorr {
  // Reads the protected key_ through a pointer to member, as Peek does for the channel. A null
  // step or one of another class gives 0, which matches the table's value for
  // BACKGROUND_CORRECTION.
  static int32_t Of(ImgProcStep* step) {
    auto* d = dynamic_cast<ImgProcStep_DefectPixelCorr*>(step);
    return d ? d->*(&DefectKey::key_) : 0;
  }
};

// None of these is 0, so a key cannot be confused with the result for a missing step.
constexpr int32_t kDPPL = 0x4450504C, kDPPS = 0x44505053, kDPPP = 0x44505050, kDPFP = 0x44504650,
                  kDPFS = 0x44504653;

// One mode's settings: capture and target ppi (the same in X and Y), CamMode, single shot, invalid
// images, buffers, line-analyzer offsets (X and Y alike) and the defect-pixel key (0: none).
struct ModeValues {
  int32_t id;
  double capture, target;
  int32_t camMode;
  bool singleShot;
  int32_t invalid, bufLen, lana, defectKey;
};
// The rows follow the channel's mode order, since the test pairs them by index. The single-shot
// modes share no invalid images, 4 buffers and offsets of 600. FINGER_PREVIEW is the only row
// whose capture and target differ, 500 against 250, in line with its DS step.
const ModeValues kModeValues[] = {
    {TENPRINT_PREVIEW, 125, 125, 0x85, false, 2, 16, 16, kDPPL},
    {TENPRINT_1000, 1000, 1000, 0x8C, true, 0, 4, 600, kDPPS},
    {TENPRINT_0500, 500, 500, 0xAC, true, 0, 4, 600, kDPPP},
    {PALMPRINT_PREVIEW, 125, 125, 0x85, false, 2, 16, 16, kDPPL},
    {PALMPRINT_1000, 1000, 1000, 0x86, true, 0, 4, 600, kDPPS},
    {PALMPRINT_0500, 500, 500, 0xA4, true, 0, 4, 600, kDPPP},
    {FINGER_PREVIEW, 500, 250, 0xA9, false, 2, 16, 16, kDPFP},
    {FINGER_FLAT_1000, 1000, 1000, 0x89, false, 2, 16, 16, kDPFS},
    {FINGER_FLAT_0500, 500, 500, 0xA9, false, 2, 16, 16, kDPFP},
    {FINGER_ROLL_1000, 1000, 1000, 0x8A, false, 2, 128, 16, kDPFS},
    {FINGER_ROLL_0500, 500, 500, 0xA9, false, 2, 128, 16, kDPFP},
    {PXR1_VROLL_1000, 1000, 1000, 0x8A, false, 2, 128, 16, kDPFS},
    {PXR1_VROLL_0500, 500, 500, 0xA9, false, 2, 128, 16, kDPFP},
    {EVALUATION_PREVIEW, 125, 125, 0x85, false, 2, 16, 16, kDPPL},
    {EVALUATION, 1000, 1000, 0x87, true, 0, 4, 600, kDPPS},
    {RAW_PREVIEW_LOW, 125, 125, 0x82, false, 2, 16, 600, kDPPL},
    {RAW_PREVIEW, 500, 500, 0xA0, false, 2, 16, 600, kDPPP},
    {RAW, 1000, 1000, 0x8F, false, 2, 4, 600, kDPPS},
    {OPTICAL_ADJUSTMENT, 1000, 1000, 0x83, false, 2, 4, 600, kDPPS},
    {BACKGROUND_CORRECTION, 1000, 1000, 0x84, false, 2, 4, 600, 0},
};

// The roll-method type (1 to 8) of a roll method, by its class.
int32_t methodType(const IRollMethod* m) {
  // Has to come before typeid, which throws std::bad_typeid for a dereferenced null pointer of a
  // polymorphic class.
  if (!m) return 0;
  // Compares the exact dynamic class. A class derived from one of these would give -1, a value
  // that no roll map contains.
  const std::type_info& t = typeid(*m);
  if (t == typeid(RollMethod_LeastError_KA1)) return 1;
  if (t == typeid(RollMethod_Flex_KA1)) return 2;
  if (t == typeid(RollMethod_LeastError_KA3)) return 3;
  if (t == typeid(RollMethod_Flex_KA3)) return 4;
  if (t == typeid(RollMethod_LeastError_500ppi)) return 5;
  if (t == typeid(RollMethod_Flex_500ppi)) return 6;
  if (t == typeid(RollMethod_FlexVertical_1000ppi)) return 7;
  if (t == typeid(RollMethod_FlexVertical_500ppi)) return 8;
  return -1;
}

// The roll step of each roll mode: the selector it starts with, and the roll-method type of each
// selector of its map (an unmapped selector leaves the method as it is).
struct RollMap {
  int32_t mode;
  SIZE size;
  // Must be a key of types, because the test looks it up with at(), which throws for a missing
  // key.
  int32_t selector;
  std::map<int32_t, int32_t> types;
};
// The 1000 ppi modes take 1600 x 1500 pixels and the 500 ppi modes 800 x 750, which is the same
// 1.6 x 1.5 inch area.
const RollMap kRollMaps[] = {
    {FINGER_ROLL_1000, {1600, 1500}, 3, {{1, 4}, {3, 3}}},
    {FINGER_ROLL_0500, {800, 750}, 3, {{1, 6}, {3, 5}}},
    {PXR1_VROLL_1000, {1600, 1500}, 2, {{2, 7}}},
    {PXR1_VROLL_0500, {800, 750}, 2, {{2, 8}}},
};

// The erase commands (":c<address>:<sector>:") of one write of each block, in the channel's order.
using Erases = std::vector<std::string>;
// The four blocks that follow the defect and geometry blocks, one erase each and the same for
// every build. The numbers are hexadecimal, so the second block starts right at the end of the
// first: 18000000 + 200 = 18000200.
const std::vector<Erases> kSharedTail = {
    {":c18000000:200:"}, {":c18000200:200:"}, {":c10000:8000:"}, {":c18000:8000:"}};

struct ValueBuild {
  const char* name;
  const char* firmware;  // the configuration table's device type follows it
  int32_t type;
  Erases defects, geometry;
};
// On the R7C firmwares the defect block takes four sectors of 20000 hex, ending where the geometry
// block starts: 100000 + 4 * 20000 = 180000. The R7 has sectors of half that size, and its
// geometry block lies below the defect block at 80000.
const ValueBuild kValueBuilds[] = {
    {"R7C",
     "V87.84",
     CHANNEL_R7C,
     {":c100000:20000:", ":c120000:20000:", ":c140000:20000:", ":c160000:20000:"},
     {":c180000:20000:"}},
    {"R7C_V1",
     "V88.84",
     CHANNEL_R7C,
     {":c100000:20000:", ":c120000:20000:", ":c140000:20000:", ":c160000:20000:"},
     {":c180000:20000:"}},
    {"R7C_V2",
     "V89.84",
     CHANNEL_R7C_MTF,
     {":c100000:20000:", ":c120000:20000:", ":c140000:20000:", ":c160000:20000:"},
     {":c180000:20000:"}},
    {"R7",
     "V250.14",
     CHANNEL_R7_MTF,
     {":c100000:10000:", ":c110000:10000:", ":c120000:10000:", ":c130000:10000:"},
     {":c80000:20000:"}},
};

// Every mode's settings and defect key, the roll maps, the clipping modes' granularity from the
// device's configuration table (4 for these device types) and where each block lies, of each
// build with the init flag on a scanner of its firmware.
TEST(R7Builds, ModeValuesRollMapsGranularityAndBlockPlaces) {
  for (const ValueBuild& b : kValueBuilds) {
    SCOPED_TRACE(b.name);
    // A new scanner for each build, because the firmware is fixed at construction and the
    // configuration table follows it.
    models_test::ModelScanner scanner(b.firmware, false);
    std::unique_ptr<Channel> c = scanner.build(b.type, true);
    ASSERT_TRUE(c);
    const auto& modes = c.get()->*Peek::Modes();
    ASSERT_EQ(modes.size(), std::size(kModeValues));
    for (size_t i = 0; i < modes.size(); ++i) {
      const ModeValues& v = kModeValues[i];
      const CaptureModeSettings& s = *modes[i];
      SCOPED_TRACE(v.id);
      EXPECT_EQ(s.GetMode(), v.id);
      EXPECT_DOUBLE_EQ(s.GetCaptureResolutionX(), v.capture);
      EXPECT_DOUBLE_EQ(s.GetCaptureResolutionY(), v.capture);
      EXPECT_DOUBLE_EQ(s.GetTargetResolutionX(), v.target);
      EXPECT_DOUBLE_EQ(s.GetTargetResolutionY(), v.target);
      EXPECT_DOUBLE_EQ(s.GetRawResolutionY(), 1000.0);
      EXPECT_EQ(s.GetCamMode(), v.camMode);
      EXPECT_EQ(s.GetSingleShotMode(), v.singleShot);
      EXPECT_EQ(s.GetInvalidImageCount(), v.invalid);
      EXPECT_EQ(s.GetBufLen(), v.bufLen);
      EXPECT_EQ(s.GetLanaOffsX(), v.lana);
      EXPECT_EQ(s.GetLanaOffsY(), v.lana);
      EXPECT_EQ(s.GetMicroScanSettings(), nullptr);
      EXPECT_EQ(DefectKey::Of(s.GetImgProcStepList()->FindStep(DPC)), v.defectKey);
      const bool clips = v.id == TENPRINT_1000 || v.id == TENPRINT_0500;
      EXPECT_EQ(s.GetSupportsClipToActiveArea(), clips);
      if (clips) {
        EXPECT_EQ(s.GetActiveAreaParameterGranularity(), 4);
      }
    }
    for (const RollMap& r : kRollMaps) {
      SCOPED_TRACE(testing::Message() << "roll mode " << r.mode);
      // Stays null when the mode or its roll step is missing. The cast then gives null too, and
      // the assertion stops the test before the step is used.
      ImgProcStep* step = nullptr;
      for (CaptureModeSettings* s : modes)
        if (s->GetMode() == r.mode) step = s->GetImgProcStepList()->FindStep(ROLL);
      auto* roll = dynamic_cast<ImgProcStep_FingerprintRolling_SW*>(step);
      ASSERT_NE(roll, nullptr);
      // Init comes before the first look at the roll method, which should then be the one of the
      // starting selector. Exit closes the step after the selector loop.
      ASSERT_EQ(roll->Init(&r.size), 0);
      EXPECT_EQ(methodType(roll->GetRollMethod()), r.types.at(r.selector));
      // The method carries over from one selector to the next, so the previous type is read anew
      // each time. FINGER_ROLL_0500 starts with type 5, then selector 1 gives 6, 2 keeps 6, 3
      // gives 5 and 4 keeps 5.
      for (int32_t selector = 1; selector <= 4; ++selector) {
        SCOPED_TRACE(testing::Message() << "selector " << selector);
        const int32_t before = methodType(roll->GetRollMethod());
        // An unmapped selector is also expected to return 0; it just has no effect.
        EXPECT_EQ(roll->SetParameter(ROLL_CONFIG_ROLL_METHOD_TYPE, std::to_string(selector)), 0);
        auto it = r.types.find(selector);
        EXPECT_EQ(methodType(roll->GetRollMethod()), it == r.types.end() ? before : it->second);
      }
      roll->Exit();
    }
    // Six lists in the order of the memory set: defects, geometry, then the shared four.
    std::vector<Erases> erases = {b.defects, b.geometry};
    erases.insert(erases.end(), kSharedTail.begin(), kSharedTail.end());
    ChannelMemorySet& memories = *(c.get()->*Peek::Memories());
    ASSERT_EQ(memories.size(), erases.size());
    for (size_t i = 0; i < memories.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "block " << memories.At(i)->GetMemoryId());
      // Drops the commands of the channel build and of the previous block, so that only this write
      // is examined.
      scanner.fake.sent.clear();
      // Four bytes are enough, as the block's sectors are erased whatever the payload: the defect
      // block still sends four erase commands.
      EXPECT_EQ(memories.At(i)->WriteBlock({1, 2, 3, 4}, 0x54455354, true), 0);
      Erases sent;
      std::string firstWrite;
      for (const std::string& command : scanner.fake.sent) {
        if (command.compare(0, 2, ":c") == 0) sent.push_back(command);
        // Keeps just the first transfer, which shows where the data starts.
        if (command.compare(0, 2, ":w") == 0 && firstWrite.empty()) firstWrite = command;
      }
      EXPECT_EQ(sent, erases[i]);
      // Written from the block's start in 128-byte transfers.
      unsigned long address = 0;
      // The start address is taken from the block's first erase command; %lx stops at the colon,
      // so ":c10000:8000:" gives 0x10000.
      ASSERT_EQ(std::sscanf(erases[i][0].c_str(), ":c%lx:", &address), 1);
      char expected[32];
      // Write commands pad the address to eight digits, unlike the erase commands: 0x10000 becomes
      // ":w00010000:00000080:", where 80 hex is the 128 bytes.
      std::snprintf(expected, sizeof expected, ":w%08lx:00000080:", address);
      EXPECT_EQ(firstWrite, expected);
    }
  }
}

}  // namespace
}  // namespace ORVA
