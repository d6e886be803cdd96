// The channel factory over a command-level scanner: the dispatch over every channel type, each KA
// model's modes with their step types in order, the firmware answers the builders read, and a
// part that cannot be allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "../support/FailingAllocations.h"
#include "../support/ModelScanner.h"
#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ChannelMemorySet.h"
#include "channel/ImgProcStepList.h"
#include "channel/MicroScanSettings.h"
#include "channel/Shutter.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "scanner/ChannelMemory.h"
#include "scanner/EnumNames.h"

using models_test::gFailAfter;

namespace ORVA {
namespace {

struct Peek : Channel {
  static auto Modes() { return &Peek::captureModeSettings; }
  static auto Memories() { return &Peek::channelMemories; }
  static auto ShutterPart() { return &Peek::shutter; }
};

std::unique_ptr<Channel> build(device_test::FakeScanner& scanner, int32_t type,
                               StatusCode* status = nullptr) {
  StatusCode s = 0;
  IChannel* made = ChannelFactory::CreateInstance(&scanner, type, false, 2, nullptr, &s);
  if (status) *status = s;
  return std::unique_ptr<Channel>(dynamic_cast<Channel*>(made));
}

TEST(ChannelFactory, DispatchOverEveryChannelType) {
  device_test::FakeScanner scanner("V85.45");
  for (int32_t type = -1; type <= 25; ++type) {
    SCOPED_TRACE(type);
    StatusCode status = 1;
    auto channel = build(scanner, type, &status);
    const bool ka = type == 1 || type == 2 || type == 3 || type == 4;
    const bool r5q4 = type == 5 || type == 6 || type == 7 || type == 17;
    const bool halvik = type == 8 || type == 9 || type == 11 || type == 12;
    const bool later =
        type == 13 || type == 14 || type == 15 || type == 16 || type == 20 || type == 21 || type == 23;
    EXPECT_EQ(channel != nullptr, ka || r5q4 || halvik || later);
    EXPECT_EQ(status, STATUS_OK);
    if (channel) {
      EXPECT_EQ(channel->GetChannelType(), type);
    }
    const bool row = !(type < 1 || type == 10 || type == 18 || type == 19 || type == 22 || type > 23);
    EXPECT_EQ(ChannelFactory::HasBuilder(type), row);
  }
  EXPECT_EQ(ChannelFactory::CreateInstance_KA2(&scanner, CHANNEL_KA1, false, 2, nullptr), nullptr);
}

struct ModeSteps {
  int32_t mode;
  std::vector<int32_t> steps;
};
constexpr int32_t DPC = IMGPROCSTEP_DEFECTPIXEL, LANA = IMGPROCSTEP_REMOVE_LINEANALYZER,
                  GEO = IMGPROCSTEP_GEOCORR, DS = IMGPROCSTEP_DOWN_SCALE, PI = IMGPROCSTEP_PERFECT_IMAGE,
                  MTF = IMGPROCSTEP_MTFFILTER, SEC = IMGPROCSTEP_SECTION_TO_FULL_IMAGE,
                  ROLL = IMGPROCSTEP_FINGERPRINT_ROLLING, PSO = IMGPROCSTEP_PIXELSLOPEOFFSETCORR;

void expectModes(Channel& channel, const std::vector<ModeSteps>& table) {
  const auto& modes = channel.*Peek::Modes();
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

TEST(ChannelFactory, KA1ModesAndSteps) {
  device_test::FakeScanner scanner("V85.45");
  auto c = build(scanner, CHANNEL_KA1);
  ASSERT_TRUE(c);
  expectModes(*c, {{FINGER_PREVIEW, {DPC, LANA, GEO, DS, PI}},
                   {FINGER_FLAT_1000, {DPC, LANA, GEO, PI, MTF}},
                   {FINGER_FLAT_0500, {DPC, LANA, GEO, DS, PI, MTF}},
                   {FINGER_ROLL_1000, {DPC, GEO, SEC, ROLL, PI, MTF}},
                   {FINGER_ROLL_0500, {DPC, GEO, SEC, ROLL, DS, PI, MTF}},
                   {RAW_PREVIEW, {DPC, LANA, GEO}},
                   {RAW, {DPC, LANA, GEO, MTF}}});
  EXPECT_EQ(c->GetSerialNumber(), "SN0001");
}

TEST(ChannelFactory, KA2ModesStepsAndMicroScans) {
  device_test::FakeScanner scanner("V85.45");
  for (int32_t type : {CHANNEL_KA2, CHANNEL_KA2_V1}) {
    auto c = build(scanner, type);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetChannelType(), type);
    const int32_t TRZ = GEO;
    expectModes(*c, {{TENPRINT_PREVIEW_LOW, {DPC, LANA, TRZ}},
                     {TENPRINT_PREVIEW, {LANA, DS, DPC, TRZ}},
                     {TENPRINT_1000, {DPC, LANA, TRZ, PI, MTF}},
                     {TENPRINT_0500, {DPC, LANA, TRZ, DS, PI, MTF}},
                     {PALMPRINT_PREVIEW_LOW, {DPC, LANA, TRZ}},
                     {PALMPRINT_PREVIEW, {LANA, DS, DPC, TRZ}},
                     {PALMPRINT_1000, {DPC, LANA, TRZ, PI, MTF}},
                     {PALMPRINT_0500, {DPC, LANA, TRZ, DS, PI, MTF}},
                     {RAW_PREVIEW_LOW, {DPC, LANA, TRZ}},
                     {RAW_PREVIEW, {DPC, LANA, TRZ}},
                     {RAW, {DPC, LANA, TRZ, MTF}}});
    // Only RAW carries a start table: it is the calibration mode.
    for (CaptureModeSettings* s : c.get()->*Peek::Modes()) {
      MicroScanSettings* ms = s->GetMicroScanSettings();
      EXPECT_EQ(ms && !ms->GetStartTable().empty(), s->GetMode() == RAW);
    }
  }
}

TEST(ChannelFactory, KA3ModesAndSteps) {
  device_test::FakeScanner scanner("V90.24");
  auto c = build(scanner, CHANNEL_KA3);
  ASSERT_TRUE(c);
  expectModes(*c, {{TENPRINT_PREVIEW, {DPC, GEO, LANA, PI}},
                   {TENPRINT_1000, {DPC, GEO, LANA, PI, MTF}},
                   {TENPRINT_0500, {DPC, GEO, LANA, DS, PI, MTF}},
                   {FINGER_PREVIEW, {DPC, GEO, LANA, DS, PI}},
                   {FINGER_FLAT_1000, {DPC, GEO, LANA, PI, MTF}},
                   {FINGER_FLAT_0500, {DPC, GEO, LANA, DS, PI, MTF}},
                   {FINGER_ROLL_1000, {DPC, GEO, SEC, ROLL, PI, MTF}},
                   {FINGER_ROLL_0500, {DPC, GEO, SEC, ROLL, DS, PI, MTF}},
                   {EVALUATION, {DPC, GEO, LANA, MTF}},
                   {RAW_PREVIEW, {DPC, LANA, GEO}},
                   {RAW, {PSO, DPC, LANA, GEO, MTF}}});
}

// Refused build-time answers ("sn", "ini1", ":t") fall back and still give a channel.
TEST(ChannelFactory, RefusedAnswersFallBack) {
  device_test::FakeScanner scanner("V85.45");
  scanner.script["sn"] = {0, 1, ""};
  auto c = build(scanner, CHANNEL_KA2);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetSerialNumber(), "");
}

// A part that cannot be allocated: no channel, nothing left behind (the leak check sees to it),
// and the factory tells a failed build from a missing builder.
TEST(ChannelFactory, PartAllocationFailureGivesNull) {
  device_test::FakeScanner scanner("V85.45");
  for (int32_t type : {CHANNEL_KA1, CHANNEL_KA2, CHANNEL_KA3})
    for (int k = 0; k < 7; ++k) {
      SCOPED_TRACE(k);
      gFailAfter = k;
      StatusCode status = 0;
      auto c = build(scanner, type, &status);
      gFailAfter = -1;
      EXPECT_EQ(c, nullptr);
      EXPECT_EQ(status, ERR_MEM_ALLOC);
    }
}

size_t stepCount(Channel& channel) {
  size_t n = 0;
  for (CaptureModeSettings* s : channel.*Peek::Modes()) {
    std::vector<int32_t> types;
    if (s && s->GetImgProcStepList()) s->GetImgProcStepList()->GetStepTypes(types);
    n += types.size();
  }
  return n;
}

// Every builder against each of its allocations failing in turn: a part or the channel gives no
// channel, a step is left out of its list and the build goes on, and nothing leaks (the leak check
// sees to it). The sweep ends at the first count that no allocation of the build reaches. The
// subclass channels make their parts themselves and go on without one, so a whole channel may
// come back too.
class StepAllocation : public testing::TestWithParam<int32_t> {};

TEST_P(StepAllocation, FailureLeavesTheStepOut) {
  device_test::FakeScanner scanner("V85.45");
  const int32_t type = GetParam();
  auto whole = build(scanner, type);
  ASSERT_TRUE(whole);
  const size_t steps = stepCount(*whole);
  whole.reset();
  size_t leftOut = 0;
  for (int k = 0; k < 10000; ++k) {
    SCOPED_TRACE(k);
    gFailAfter = k;
    StatusCode status = 0;
    auto c = build(scanner, type, &status);
    const bool reached = gFailAfter.load() < 0;
    gFailAfter = -1;
    if (!reached) {
      ASSERT_TRUE(c);
      EXPECT_EQ(stepCount(*c), steps);
      break;
    }
    if (!c) {
      EXPECT_EQ(status, ERR_MEM_ALLOC);
      continue;
    }
    EXPECT_EQ(status, STATUS_OK);
    const size_t made = stepCount(*c);
    EXPECT_TRUE(made == steps || made == steps - 1) << made << " of " << steps;
    if (made == steps - 1) ++leftOut;
  }
  // Each step was one of the failed allocations.
  EXPECT_GE(leftOut, steps);
}

INSTANTIATE_TEST_SUITE_P(EveryBuilder, StepAllocation,
                         testing::Values(CHANNEL_KA1, CHANNEL_KA2, CHANNEL_KA2_V1, CHANNEL_KA3, CHANNEL_R5B,
                                         CHANNEL_R5A, CHANNEL_Q4, CHANNEL_HALVIK_A, CHANNEL_HALVIK_B,
                                         CHANNEL_HALVIK_D, CHANNEL_MOSKEL, CHANNEL_R7C, CHANNEL_R7C_MTF,
                                         CHANNEL_MOSKEL_ID_V0, CHANNEL_MOSKEL_V1, CHANNEL_R5C,
                                         CHANNEL_MOSKEL_ID_V2, CHANNEL_HALVIK_TIR, CHANNEL_R7_MTF));
// The KA3's shutter limit follows bit 0x200 of "ini1", read before anything is built: 90 with it,
// 319 without it, and 319 when the answer cannot be read.
TEST(ChannelFactory, KA3ShutterLimitFromIni1) {
  struct Case {
    const char* name;
    device_io_test::Reply ini1;
    int32_t limit;
  } cases[] = {
      {"bit 0x200", {0, 0, "200"}, 90},       {"every bit", {0, 0, "ffffffff"}, 90},
      {"all bits below", {0, 0, "1ff"}, 319}, {"bit 0x400 only", {0, 0, "400"}, 319},
      {"no answer", {-1, 0, ""}, 319},        {"an answer that is no number", {0, 0, "#ERR"}, 319},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_test::FakeScanner scanner("V90.24");
    scanner.script["ini1"] = c.ini1;
    auto channel = build(scanner, CHANNEL_KA3);
    ASSERT_TRUE(channel);
    ASSERT_FALSE(scanner.sent.empty());
    EXPECT_EQ(scanner.sent.front(), "ini1");
    Shutter* shutter = channel.get()->*Peek::ShutterPart();
    ASSERT_NE(shutter, nullptr);
    EXPECT_EQ(shutter->GetUpperLimit(), c.limit);
  }
}

// The KA2's defect-pixel block is sized and erased as the palm camera's EEPROM reports it (":t"
// of 0x18000000: bytes, erase flag, type); without a report it is 16384 bytes written in place.
// A write shows both: an erase before the data, or the whole block in 128-byte transfers.
TEST(ChannelFactory, KA2DefectBlockFromTheEepromReport) {
  struct Case {
    const char* name;
    // Plain fields, not a Reply: g++ 12 at -O3 takes a table of Reply strings for uninitialised.
    struct {
      int result;
      uint8_t status;
      const char* answer;
    } report;
    std::vector<std::string> erases;
    size_t writes;  // ":w" transfers of the write
  } cases[] = {
      {"0x20000 bytes, erased first", {0, 0, "20000 1 AT25M01"}, {":c18000000:0:"}, 1},
      {"0x20000 bytes in place", {0, 0, "20000 0 AT25M01"}, {}, 0x20000 / 128},
      {"no report", {-1, 0, ""}, {}, 16384 / 128},
      {"a report that does not parse", {0, 0, "EEPROM"}, {}, 16384 / 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_test::FakeScanner scanner("V85.45");
    scanner.script[":t18000000"] = {c.report.result, c.report.status, c.report.answer};
    auto channel = build(scanner, CHANNEL_KA2);
    ASSERT_TRUE(channel);
    IChannelMemory* defects = (channel.get()->*Peek::Memories())->Find(MEMORY_BLOCK_DEFECT_PIXEL_PARAMS);
    ASSERT_NE(defects, nullptr);
    scanner.sent.clear();
    EXPECT_EQ(defects->WriteBlock({1, 2, 3, 4}, 0x4450504C, true), 0);
    std::vector<std::string> erases;
    size_t writes = 0;
    for (const std::string& command : scanner.sent) {
      if (command.compare(0, 2, ":c") == 0) erases.push_back(command);
      writes += command.compare(0, 2, ":w") == 0;
    }
    EXPECT_EQ(erases, c.erases);
    EXPECT_EQ(writes, c.writes);
  }
}

// The KA1's MTF filters take the silicone pad's set on a pad and the glass set otherwise; the two
// 500 ppi modes end with the placeholder instead.
TEST(ChannelFactory, KA1MtfSetOfTheSurface) {
  struct Set {
    const char* name;
    int32_t kernel;
    std::vector<int32_t> first, second;
  };
  const Set pad{"MTF_Params_KA1_ORVAR7AW", 3, {1302, -302, 229, -78}, {1000, 0, 0, 0}};
  const Set glass{"MTF_Params_KA1_ORVAR7A", 5, {1000, -235, 141, -99, 56, -13}, {1000, 0, 0, 0, 0, 0}};
  for (bool onPad : {true, false}) {
    SCOPED_TRACE(onPad ? "pad" : "glass");
    const Set& want = onPad ? pad : glass;
    models_test::ModelScanner scanner("V85.45", onPad);
    auto c = scanner.build(CHANNEL_KA1, false);
    ASSERT_TRUE(c);
    std::vector<int32_t> filtered;
    for (CaptureModeSettings* s : c.get()->*Peek::Modes()) {
      auto* mtf = dynamic_cast<ImgProcStep_MTFFilter_SW*>(s->GetImgProcStepList()->FindStep(MTF));
      if (!mtf) continue;
      filtered.push_back(s->GetMode());
      SCOPED_TRACE(s->GetMode());
      const MTF_Params& p = mtf->GetParams();
      EXPECT_STREQ(p.name, want.name);
      EXPECT_EQ(p.enabled, 1);
      EXPECT_EQ(p.brightThreshold, 200);
      EXPECT_EQ(p.darkThreshold, 30);
      EXPECT_EQ(p.lineThreshold1, 256);
      EXPECT_EQ(p.lineThreshold2, 257);
      EXPECT_EQ(p.type, 0);
      EXPECT_EQ(p.subFilterCount, 1);
      EXPECT_EQ(p.kernelSize, want.kernel);
      EXPECT_EQ(p.normalized, 1);
      EXPECT_EQ(std::vector<int32_t>(p.vertCoeffs[0], p.vertCoeffs[0] + want.first.size()), want.first);
      EXPECT_EQ(std::vector<int32_t>(p.horzCoeffs[0], p.horzCoeffs[0] + want.second.size()), want.second);
    }
    EXPECT_EQ(filtered, (std::vector<int32_t>{FINGER_FLAT_1000, FINGER_ROLL_1000, RAW}));
  }
}

}  // namespace
}  // namespace ORVA
