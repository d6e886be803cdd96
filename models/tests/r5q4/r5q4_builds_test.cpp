// The R5B, Q4, R5A and R5C channels over a command-level scanner: each model's modes with their
// step types in and outside production, its memory blocks, the Q4 device options and the R5B
// shift-offset seeding.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ChannelMemorySet.h"
#include "channel/ImgProcStepList.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "processing/SharedChannelData.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// Builds four channel models through the factory on a simulated scanner and compares the result
// with expected step lists, memory blocks and internal members. A configuration table held in
// memory supplies the device type and options, so a test can vary the surface, flip or geometry
// format without storing anything on the scanner. Helpers assemble the expected lists from the
// parts that production or an option adds. Other tests run single steps to see their effect or
// their failure on absent data. The last test makes one allocation at a time fail, using a
// replaced nothrow operator new and a shared counter.
struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
  static auto Memories() { return &Peek::channelMemories; }
  static auto Iqe() { return &Peek::iqeParams; }
  static auto BackCorr() { return &Peek::sharedBackCorr; }
  static auto Owned() { return &Peek::ownedSharedData; }
  static auto Brightness() { return &Peek::brightnessOptimization; }
  static auto LoadOnInit() { return &Peek::loadMemoriesOnInit; }
  static auto HeaterPart() { return &Peek::heater; }
  static auto Analyzer() { return &Peek::lineAnalyzer; }
  static auto Camera() { return &Peek::cameraSettings; }
};

// A configuration table handed to the factory as it stands: a device type, its channel types and
// the stored options (none stored: every read fails).
class GivenTable : public IConfigTable {
 public:
  GivenTable(int32_t deviceType, int32_t channel0, std::map<uint8_t, uint8_t> options = {})
      : type_(deviceType), channel0_(channel0), options_(std::move(options)) {}
  bool SetChannelType(uint32_t, int32_t) override { return false; }
  bool SetBeeperType(int32_t) override { return false; }
  bool SetSignalLEDType(int32_t) override { return false; }
  bool SetDisplayType(int32_t) override { return false; }
  bool SetUserInputType(int32_t) override { return false; }
  bool SetEventCounterType(int32_t) override { return false; }
  int32_t GetDeviceType() override { return type_; }
  std::string GetProductName() override { return ""; }
  // Only index 0 carries a channel, in keeping with the channel count of 1.
  int32_t GetChannelType(uint32_t index) override { return index == 0 ? channel0_ : 0; }
  int32_t GetBeeperType() override { return 0; }
  int32_t GetUserInputType() override { return 0; }
  int32_t GetSignalLEDType() override { return 0; }
  int32_t GetDisplayType() override { return 0; }
  int32_t GetEventCounterType() override { return 0; }
  int16_t GetChannelCount() override { return 1; }
  std::string GetCertification() override { return "n/a"; }
  bool IsLocked() override { return true; }
  bool IsBootMode() override { return false; }
  StatusCode SetDeviceOption(uint8_t, uint8_t) override { return ERR_NOT_SUPPORTED; }
  // On a missing option the output value is left untouched, so a caller has to go by the status.
  StatusCode GetDeviceOption(uint8_t type, uint8_t* value) override {
    auto it = options_.find(type);
    if (it == options_.end()) return ERR_NOT_SUPPORTED;
    *value = it->second;
    return STATUS_OK;
  }
  StatusCode RemoveDeviceOption(uint8_t) override { return ERR_NOT_SUPPORTED; }
  StatusCode ClearDeviceOptions() override { return ERR_NOT_SUPPORTED; }
  bool IsDeviceOptionTypeAllowed(uint8_t) override { return true; }
  int32_t GetActiveAreaParameterGranularity() override { return 1; }
  const PartSize* GetBitmapDisplaySize() override { return &none_; }
  uint8_t GetBitmapDisplayConfigValue() override { return 0; }
  const PartSize* GetTouchPadSize() override { return &none_; }
  uint8_t GetTouchPadConfigValue() override { return 0; }
  int32_t GetResetMethod() override { return 0; }
  IFram* GetFram() override { return nullptr; }
  StatusCode GetResetCommands(std::list<ResetCommand>&) override { return ERR_NOT_SUPPORTED; }

 private:
  int32_t type_, channel0_;
  std::map<uint8_t, uint8_t> options_;
  PartSize none_;
};

// The scanner and table are only borrowed, while the returned pointer owns the channel. A failed
// creation is recorded as a test failure but still returned as null, so tests assert on the result
// before using it.
std::unique_ptr<Channel> build(device_test::FakeScanner& scanner, int32_t type, bool production,
                               IConfigTable* table = nullptr) {
  StatusCode s = 0;
  IChannel* made = ChannelFactory::CreateInstance(&scanner, type, production, 2, table, &s);
  EXPECT_EQ(s, STATUS_OK);
  return std::unique_ptr<Channel>(dynamic_cast<Channel*>(made));
}

constexpr int32_t DPC = IMGPROCSTEP_DEFECTPIXEL, LANA = IMGPROCSTEP_REMOVE_LINEANALYZER,
                  GEO = IMGPROCSTEP_GEOCORR, DS = IMGPROCSTEP_DOWN_SCALE, PI = IMGPROCSTEP_PERFECT_IMAGE,
                  MTF = IMGPROCSTEP_MTFFILTER, ROLL = IMGPROCSTEP_FINGERPRINT_ROLLING,
                  PSO = IMGPROCSTEP_PIXELSLOPEOFFSETCORR, SHIFT = IMGPROCSTEP_SHIFT_IMAGE,
                  FILL = IMGPROCSTEP_FILL_AREA, AVG = IMGPROCSTEP_AVERAGE_IMAGES,
                  BCL = IMGPROCSTEP_BACKCORR_AND_CONTRASTOPT, FLIP = IMGPROCSTEP_FLIP_IMAGE;

using Steps = std::vector<int32_t>;
struct ModeSteps {
  int32_t mode;
  Steps steps;
};

// The first list is taken by value and extended, so shared pieces such as the production prefix
// can be reused for each row.
Steps cat(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An ASSERT in here leaves only this helper; the calling test goes on with its remaining checks.
void expectModes(Channel& channel, const std::vector<ModeSteps>& table) {
  const auto& modes = channel.*Peek::Modes();
  // Guards the indexing below, and also catches a mode added to the channel but not to the table.
  ASSERT_EQ(modes.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].mode);
    EXPECT_EQ(modes[i]->GetMode(), table[i].mode);
    std::vector<int32_t> types;
    ASSERT_NE(modes[i]->GetImgProcStepList(), nullptr);
    modes[i]->GetImgProcStepList()->GetStepTypes(types);
    EXPECT_EQ(types, table[i].steps);
  }
}

std::vector<int32_t> blockIds(Channel& channel) {
  std::vector<int32_t> ids;
  (channel.*Peek::Memories())->GetMemoryBlockTypes(ids);
  return ids;
}

// The reference points into the channel's own settings, so it must not be used after the channel
// is gone.
ImgProcStepList& stepsOf(Channel& channel, int32_t mode) {
  for (CaptureModeSettings* s : channel.*Peek::Modes())
    if (s->GetMode() == mode) return *s->GetImgProcStepList();
  // An exception fails the running test, where an empty list could let a missing mode pass for one
  // without steps.
  throw std::runtime_error("no such mode");
}

TEST(R5BChannel, ModesStepsAndBlocksByProductionAndSurface) {
  struct Case {
    bool production, pad;
  };
  for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "production " << c.production << " pad " << c.pad);
    device_test::FakeScanner scanner("V95.10");
    GivenTable table(
        DEVICE_ORVAR5B, CHANNEL_R5B,
        {{DEVICE_OPTION_SCANNER_SURFACE, c.pad ? SCANNER_SURFACE_SILICONE_PAD : SCANNER_SURFACE_GLASS}});
    auto ch = build(scanner, CHANNEL_R5B, c.production, &table);
    ASSERT_TRUE(ch);
    // Production puts DPC and GEO ahead of everything else. With a pad as well, TENPRINT_PREVIEW
    // becomes DPC, GEO, SHIFT, LANA, DS, FILL, PI; with neither it is SHIFT, LANA, DS, PI.
    const Steps fw = c.production ? Steps{DPC, GEO} : Steps{};
    // The pad adds FILL to the tenprint modes, EVALUATION and production RAW; the finger modes
    // stay the same on both surfaces.
    const Steps f = c.pad ? Steps{FILL} : Steps{};
    // Production RAW does not use the common prefix: its GEO comes after LANA. Outside production
    // the mode is still listed, but with no steps.
    expectModes(*ch, {{TENPRINT_PREVIEW, cat(fw, cat({SHIFT, LANA, DS}, cat(f, {PI})))},
                      {TENPRINT_0500, cat(fw, cat({SHIFT, LANA}, cat(f, {PI, MTF})))},
                      {FINGER_PREVIEW, cat(fw, {SHIFT, LANA, DS, PI})},
                      {FINGER_FLAT_0500, cat(fw, {SHIFT, LANA, PI, MTF})},
                      {FINGER_ROLL_0500, cat(fw, {SHIFT, LANA, ROLL, PI, MTF})},
                      {EVALUATION, cat(fw, cat({SHIFT, LANA, AVG}, cat(f, {MTF})))},
                      {RAW, c.production ? cat({DPC, SHIFT, AVG, LANA, GEO}, cat(f, {MTF})) : Steps{}}});
    // Neither the blocks nor the IQE parameters depend on the surface, so production alone decides
    // here.
    if (c.production) {
      EXPECT_EQ(blockIds(*ch), (std::vector<int32_t>{MEMORY_BLOCK_DEFECT_PIXEL_PARAMS,
                                                     MEMORY_BLOCK_GEO_CORR_PARAMS, MEMORY_BLOCK_CAMERA_HEAD,
                                                     MEMORY_BLOCK_IQE_PARAMS, MEMORY_BLOCK_CHANNEL_PARAMS}));
      EXPECT_NE(ch.get()->*Peek::Iqe(), nullptr);
    } else {
      EXPECT_EQ(blockIds(*ch), (std::vector<int32_t>{MEMORY_BLOCK_CHANNEL_PARAMS}));
      EXPECT_EQ(ch.get()->*Peek::Iqe(), nullptr);
    }
    EXPECT_EQ(ch.get()->*Peek::Brightness(), 2);
    EXPECT_EQ(ch.get()->*Peek::BackCorr(), nullptr);
  }
}

// The stored offsets of the channel's parameter block, read back by a step of its own.
ImageOffsets storedOffsets(Channel& channel, device_test::FakeScanner& scanner, StatusCode* init) {
  IChannelMemory* params = (channel.*Peek::Memories())->Find(MEMORY_BLOCK_CHANNEL_PARAMS);
  // A separate step reads the block afresh, so the test sees what was stored and not what a step
  // of the channel may hold in memory. The offsets mean something only when the status handed back
  // is STATUS_OK.
  ImgProcStep_ShiftImage_FW reader(params, 4, true, &scanner, 1, false);
  SIZE input{1600, 1500};
  *init = reader.Init(&input);
  return reader.GetOffsets();
}

TEST(R5BChannel, SeedsBothOffsetsFromTheFirmwareShift) {
  struct Case {
    const char* answer;
    bool pad;
    bool seeded;
    // The answer is hexadecimal, so "40" is 64, and it belongs to the surface in use. The other
    // surface's offset lies 30 away: on glass the pair is 64 and 64 + 30 = 94, with a pad it is 64
    // - 30 = 34 and 64.
    int32_t noPad, padOffset;
  } cases[] = {
      {"40", false, true, 64, 94},
      {"40", true, true, 34, 64},
      {"0", false, false, 0, 0},
      {"ffffffff", false, false, 0, 0},  // negative as a signed value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << " pad " << c.pad);
    device_test::FakeScanner scanner("V95.10");
    // Has to be scripted before the channel is built, because seeding happens during the build.
    scanner.script["oy0"] = {0, 0, c.answer};
    GivenTable table(
        DEVICE_ORVAR5B, CHANNEL_R5B,
        {{DEVICE_OPTION_SCANNER_SURFACE, c.pad ? SCANNER_SURFACE_SILICONE_PAD : SCANNER_SURFACE_GLASS}});
    auto ch = build(scanner, CHANNEL_R5B, false, &table);
    ASSERT_TRUE(ch);
    StatusCode init = 0;
    const ImageOffsets o = storedOffsets(*ch, scanner, &init);
    // A shift of zero or below stores nothing, so the reader fails on the absent block and there
    // are no offsets to compare.
    if (!c.seeded) {
      EXPECT_EQ(init, ERR_DEVICE_READ_PARAM);
      continue;
    }
    EXPECT_EQ(init, STATUS_OK);
    EXPECT_EQ(o.yOffsetNoPad, c.noPad);
    EXPECT_EQ(o.yOffsetPad, c.padOffset);
  }
}

TEST(R5BChannel, StoredOffsetsAreNotReseededAndProductionNeverSeeds) {
  device_test::FakeScanner scanner("V95.10");
  scanner.script["oy0"] = {0, 0, "40"};
  auto first = build(scanner, CHANNEL_R5B, false);
  ASSERT_TRUE(first);
  // A new firmware shift does not replace offsets that can be read.
  scanner.script["oy0"] = {0, 0, "50"};
  // Runs on the same scanner, so it finds the block that the first build stored.
  auto second = build(scanner, CHANNEL_R5B, false);
  StatusCode init = 0;
  // Hexadecimal 50 is 80, so a result of 64 shows that the first seeding was kept.
  EXPECT_EQ(storedOffsets(*second, scanner, &init).yOffsetNoPad, 64);

  // A new scanner is needed, since the other one already holds offsets and would hide whether
  // production seeds.
  device_test::FakeScanner fresh("V95.10");
  fresh.script["oy0"] = {0, 0, "40"};
  auto production = build(fresh, CHANNEL_R5B, true);
  ASSERT_TRUE(production);
  storedOffsets(*production, fresh, &init);
  // The firmware offers a usable shift, yet the block is still unreadable after a production
  // build.
  EXPECT_EQ(init, ERR_DEVICE_READ_PARAM);
}

// Options -> steps: the flip option's flags, the geometry format's two steps.
TEST(Q4Channel, DeviceOptionsChooseFlipAndGeometrySteps) {
  struct Case {
    std::map<uint8_t, uint8_t> options;
    // These two say whether the steps are expected at all; the pair below gives the directions for
    // the pixel check. A stored option is not enough by itself: FLIP_IMAGE_DISABLED adds no flip,
    // and the legacy geometry format adds no GEO.
    bool flip, geo;
    bool flipH, flipV;
  } cases[] = {
      {{}, false, false, false, false},
      {{{DEVICE_OPTION_FLIP_IMAGE, FLIP_IMAGE_DISABLED}}, false, false, false, false},
      {{{DEVICE_OPTION_FLIP_IMAGE, FLIP_IMAGE_HORIZONTAL}}, true, false, true, false},
      {{{DEVICE_OPTION_FLIP_IMAGE, FLIP_IMAGE_VERTICAL}}, true, false, false, true},
      {{{DEVICE_OPTION_FLIP_IMAGE, FLIP_IMAGE_HORIZONTAL_VERTICAL}}, true, false, true, true},
      {{{DEVICE_OPTION_GEO_CORR_PARAM_FORMAT, GEO_CORR_PARAM_FORMAT_LEGACY_Q4}}, false, false, false, false},
      {{{DEVICE_OPTION_GEO_CORR_PARAM_FORMAT, GEO_CORR_PARAM_FORMAT_ORVA_Q4}}, false, true, false, false},
      {{{DEVICE_OPTION_GEO_CORR_PARAM_FORMAT, GEO_CORR_PARAM_FORMAT_ORVA_DROMMEL},
        {DEVICE_OPTION_FLIP_IMAGE, FLIP_IMAGE_HORIZONTAL_VERTICAL}},
       true,
       true,
       true,
       true},
  };
  for (const Case& c : cases)
    for (bool production : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "flip " << c.flipH << c.flipV << " geo " << c.geo << " production " << production);
      device_test::FakeScanner scanner("QUORL Q4A");
      GivenTable table(DEVICE_QUORL_Q4, CHANNEL_Q4, c.options);
      auto ch = build(scanner, CHANNEL_Q4, production, &table);
      ASSERT_TRUE(ch);
      // The order is fixed: BCL, then FLIP, then both GEO steps. With both options stored,
      // FINGER_PREVIEW becomes BCL, FLIP, GEO, GEO, DS, PI.
      Steps head{BCL};
      if (c.flip) head.push_back(FLIP);
      if (c.geo) head.insert(head.end(), {GEO, GEO});
      // RAW outside production drops this common head too and is left with an empty list.
      expectModes(*ch, {{FINGER_PREVIEW, cat(head, {DS, PI})},
                        {FINGER_FLAT_0500, cat(head, {PI, MTF})},
                        {EVALUATION, cat(head, {AVG, MTF})},
                        {FINGER_ROLL_0500, cat(head, {ROLL, PI, MTF})},
                        {RAW, production ? cat(head, {MTF}) : Steps{}}});
      // Without a flip step there is no pixel movement to check.
      if (!c.flip) continue;
      // The flip step moves pixel (0, 0) of a 2 x 2 image where its flags say.
      ImgProcStep* flip = stepsOf(*ch, FINGER_FLAT_0500).FindStep(FLIP);
      ASSERT_NE(flip, nullptr);
      SIZE size{2, 2};
      // Init comes first to give the step its image size; Execute is tried only if it succeeds.
      ASSERT_EQ(flip->Init(&size), STATUS_OK);
      Img8Bit src, dst;
      src.Alloc(2, 2, false);
      dst.Alloc(2, 2, false);
      // The rows become 0, 1 and 10, 11. Each value occurs once, so the place of the 0 in the
      // result identifies the flip.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) src.GetLine(y)[x] = static_cast<uint8_t>(10 * y + x);
      ASSERT_GE(flip->Execute(PROC_BEGIN, &src, &dst, nullptr), 0);
      // Takes the result from dst unless the step left it without a width, in which case src is
      // read.
      const Img8Bit& out = dst.GetWidth() ? dst : src;
      // With both flags set the 0 has to be at row 1, column 1; with only the horizontal flag it
      // is at row 0, column 1.
      EXPECT_EQ(out.GetLine(c.flipV ? 1 : 0)[c.flipH ? 1 : 0], 0);
    }
}

// Stored geometry is required outside production only, never in RAW: with nothing stored, a
// required step fails its Init.
TEST(Q4Channel, GeometryStepsRequireStoredParametersOutsideProduction) {
  for (bool production : {false, true}) {
    SCOPED_TRACE(production);
    device_test::FakeScanner scanner("QUORL Q4A");
    // This format is what puts GEO steps into the channel; without the option there would be
    // nothing to initialise.
    GivenTable table(DEVICE_QUORL_Q4, CHANNEL_Q4,
                     {{DEVICE_OPTION_GEO_CORR_PARAM_FORMAT, GEO_CORR_PARAM_FORMAT_ORVA_Q4}});
    auto ch = build(scanner, CHANNEL_Q4, production, &table);
    ASSERT_TRUE(ch);
    for (int32_t mode : {FINGER_FLAT_0500, RAW}) {
      SCOPED_TRACE(mode);
      ImgProcStepList& list = stepsOf(*ch, mode);
      if (mode == RAW && !production) {
        // The mode exists without steps here, so the search for GEO below would fail.
        EXPECT_EQ(list.GetStepCount(), 0u);
        continue;
      }
      ImgProcStep* geo = list.FindStep(GEO);
      ASSERT_NE(geo, nullptr);
      SIZE size{1280, 1024};
      // Of the three combinations that reach this line, only FINGER_FLAT_0500 outside production
      // counts as required. Both production modes must accept absent parameters.
      const bool required = mode != RAW && !production;
      const StatusCode init = geo->Init(&size);
      if (required)
        EXPECT_EQ(init, ERR_DEVICE_READ_PARAM);
      else
        EXPECT_GE(init, 0);
    }
  }
}

TEST(Q4Channel, SharedBackgroundBlocksAndBrightnessByDeviceType) {
  // The two device types share one channel type, so the brightness value has to come from the
  // table's device type.
  for (int32_t device : {DEVICE_QUORL_Q4, DEVICE_QUORL_Q4B}) {
    SCOPED_TRACE(device);
    device_test::FakeScanner scanner("QUORL Q4A");
    GivenTable table(device, CHANNEL_Q4);
    auto ch = build(scanner, CHANNEL_Q4, false, &table);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch.get()->*Peek::Brightness(), device == DEVICE_QUORL_Q4 ? 3 : 1);
    SharedChannelDataBackCorr* shared = ch.get()->*Peek::BackCorr();
    ASSERT_NE(shared, nullptr);
    // The list holds the same object as the background pointer. It is a single object reached two
    // ways, and must be released only once.
    const auto& owned = ch.get()->*Peek::Owned();
    ASSERT_EQ(owned.size(), 1u);
    // The cast to the base type makes both sides comparable, as the list stores base pointers.
    EXPECT_EQ(owned[0], static_cast<SharedChannelData*>(shared));
    EXPECT_EQ(blockIds(*ch),
              (std::vector<int32_t>{MEMORY_BLOCK_Q2_DEVICE_PARAMS, MEMORY_BLOCK_GEO_CORR_PARAMS}));
    EXPECT_EQ(ch.get()->*Peek::HeaterPart(), nullptr);
    EXPECT_EQ(ch.get()->*Peek::Analyzer(), nullptr);
    EXPECT_EQ(ch.get()->*Peek::Camera(), nullptr);
  }
  // Without a table the brightness optimisation is the plain one.
  device_test::FakeScanner scanner("QUORL Q4A");
  // With a null table there is no device type to go by.
  auto ch = build(scanner, CHANNEL_Q4, false);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch.get()->*Peek::Brightness(), 1);
}

// Also the starting point for the R5C test, so a change here alters the expectations of both
// models.
std::vector<ModeSteps> r5aModes(bool production) {
  const Steps dpc = production ? Steps{DPC} : Steps{};
  const Steps geo = production ? Steps{GEO} : Steps{};
  // LANA stands between the two production steps. TENPRINT_0500 is thus DPC, LANA, GEO, MTF, PI in
  // production and LANA, MTF, PI outside it. RAW has its own order, with PSO in front, and does
  // not go through this helper.
  auto m = [&](const Steps& rest) { return cat(cat(dpc, {LANA}), cat(geo, rest)); };
  return {{TENPRINT_PREVIEW, m({DS, PI})},
          {TENPRINT_0500, m({MTF, PI})},
          {PALMPRINT_PREVIEW, m({DS, PI})},
          {PALMPRINT_0500, m({MTF, PI})},
          {FINGER_PREVIEW, m({DS, PI})},
          {FINGER_FLAT_0500, m({MTF, PI})},
          {FINGER_ROLL_0500, m({ROLL, MTF, PI})},
          {PXR1_VROLL_0500, m({ROLL, MTF, PI})},
          {RAW, production ? Steps{PSO, DPC, LANA, GEO, MTF} : Steps{}}};
}

TEST(R5AChannel, ModesStepsAndBlocksByProduction) {
  for (bool production : {false, true}) {
    SCOPED_TRACE(production);
    device_test::FakeScanner scanner("V105.53");
    auto ch = build(scanner, CHANNEL_R5A, production);
    ASSERT_TRUE(ch);
    expectModes(*ch, r5aModes(production));
    if (production)
      EXPECT_EQ(blockIds(*ch), (std::vector<int32_t>{MEMORY_BLOCK_DEFECT_PIXEL_PARAMS,
                                                     MEMORY_BLOCK_GEO_CORR_PARAMS, MEMORY_BLOCK_IQE_PARAMS}));
    else
      EXPECT_EQ(blockIds(*ch), (std::vector<int32_t>{MEMORY_BLOCK_GEO_CORR_PARAMS}));
    // The IQE parameters have to be present exactly when their memory block is among those listed
    // for production.
    EXPECT_EQ(ch.get()->*Peek::Iqe() != nullptr, production);
    EXPECT_TRUE(ch.get()->*Peek::LoadOnInit());
  }
}

// No scanner identifies as an R5C: its channel comes from a configuration table of its device
// type given to the factory directly.
TEST(R5CChannel, BuildsFromAGivenTableOfItsDeviceType) {
  GivenTable table(DEVICE_ORVAR5C, CHANNEL_R5C);
  for (bool production : {false, true}) {
    SCOPED_TRACE(production);
    device_test::FakeScanner scanner("V110.01");
    auto ch = build(scanner, table.GetChannelType(0), production, &table);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->GetChannelType(), CHANNEL_R5C);
    std::vector<ModeSteps> modes;
    // Removes the two R5A modes that this model lacks and keeps the order of the rest.
    for (const ModeSteps& m : r5aModes(production))
      if (m.mode != FINGER_PREVIEW && m.mode != PXR1_VROLL_0500) modes.push_back(m);
    const Steps dpc = production ? Steps{DPC} : Steps{};
    const Steps geo = production ? Steps{GEO} : Steps{};
    // Inserting one place before the end keeps RAW last: nine R5A modes less two, plus this one,
    // make eight. Its steps are DPC, LANA, GEO, MTF in production and LANA, MTF otherwise.
    modes.insert(modes.end() - 1, ModeSteps{EVALUATION, cat(cat(dpc, {LANA}), cat(geo, {MTF}))});
    expectModes(*ch, modes);
    for (CaptureModeSettings* s : ch.get()->*Peek::Modes()) {
      // Previews are held to half the resolution of the other modes, 254 against 508, in line with
      // the DS step that they carry.
      const bool preview = s->GetMode() == TENPRINT_PREVIEW || s->GetMode() == PALMPRINT_PREVIEW;
      EXPECT_EQ(s->GetTargetResolutionX(), preview ? 254.0 : 508.0) << s->GetMode();
    }
  }
}

}  // namespace
}  // namespace ORVA

namespace {
// Number of nothrow allocations still to succeed before one fails; a negative value switches the
// failure off. It is atomic because allocations may come from any thread.
std::atomic<int> gFailAfter{-1};
}  // namespace

// Nothrow allocations fail from the armed count on, as a full heap would.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // fetch_sub returns the value before the decrement. Armed with 2, two calls pass, the third sees
  // 0 and returns null, and the counter is left at -1, so later calls succeed again.
  if (gFailAfter.load() >= 0 && gFailAfter.fetch_sub(1) == 0) return nullptr;
  // This operator is noexcept, so an exception escaping from the ordinary one would end the
  // program; it has to become a null result.
  try {
    // Forwarding to the ordinary operator keeps the memory releasable by the ordinary delete.
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

namespace ORVA {
namespace {

// A part that cannot be allocated: no channel and nothing left behind (the leak check sees to it).
TEST(R5Q4Channels, PartAllocationFailureGivesNull) {
  struct Case {
    int32_t type;
    // Has to match the number of nothrow allocations made while building. If it is too high, the
    // counter never reaches zero during creation, a channel comes back and the test fails; if it
    // is too low, the last parts go untested.
    int parts;  // the trace channel and the model's parts
  } cases[] = {{CHANNEL_R5B, 7}, {CHANNEL_R5A, 7}, {CHANNEL_R5C, 7}, {CHANNEL_Q4, 4}};
  for (const Case& c : cases)
    for (int k = 0; k < c.parts; ++k) {
      SCOPED_TRACE(testing::Message() << c.type << " part " << k);
      device_test::FakeScanner scanner("V95.10");
      // Armed only around the factory call, so that allocations by the scanner or the test
      // framework do not use up the count.
      gFailAfter = k;
      StatusCode status = 0;
      IChannel* made = ChannelFactory::CreateInstance(&scanner, c.type, true, 2, nullptr, &status);
      // Disarms before the checks, which matters when creation ended before the count ran out.
      gFailAfter = -1;
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(status, ERR_MEM_ALLOC);
      // Does nothing for the expected null; it frees the channel if one was made after all, so
      // that a failed expectation does not also show up as a leak.
      delete made;
    }
}

}  // namespace
}  // namespace ORVA
