// The scanner's optics (brightness through shutter, illumination and LUT window; dirt), its
// correction engine as the background correction drives it, and the actuators of a micro-scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/exposure_knobs.h"
#include "sim/frame_pipeline.h"
#include "sim/scanner_context.h"
#include "sim_test/CommandScanner.h"

namespace {

using sim_test::Scanner;

TEST(SimExposure, BrightnessFollowsShutterIlluminationAndWindow) {
  const sim::Model& model = *sim::FindModel("ORVAR7A");
  sim::ChannelPartsState parts;
  std::array<uint8_t, 256> registers{};
  sim::StateFile state(testing::TempDir() + "/sim_exposure_state");
  sim::StartChannelParts(model, state, parts, registers);
  sim::CameraMode palm;
  palm.scans = true;
  struct Case {
    const char* name;
    uint32_t shutter, illumination, lower, upper;
    double knob;
    uint8_t grey, shown;
  } cases[] = {
      {"as built", 500, 0x80, 512, 1920, 1.0, 240, 240},
      {"as built, dark grey", 500, 0x80, 512, 1920, 1.0, 17, 17},
      {"full window", 500, 0x80, 0, 2047, 1.0, 240, 229},         // (512 + 240 x 1408 / 255) x 255 / 2047
      {"full window, no light", 0, 0x80, 0, 2047, 1.0, 240, 64},  // the raw level's pedestal
      {"half the shutter", 250, 0x80, 512, 1920, 1.0, 200, 100},
      {"twice the illumination", 500, 0x100, 512, 1920, 1.0, 100, 200},
      {"a dim scanner", 500, 0x80, 512, 1920, 0.5, 240, 120},
      {"saturated", 500, 0x80, 512, 1920, 4.0, 100, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parts.shutter = {800, c.shutter};  // the palm camera uses the second shutter
    parts.illuminationLevel = c.illumination;
    parts.lutLower = c.lower;
    parts.lutUpper = c.upper;
    sim::ExposureKnobs knobs;
    knobs.brightness = c.knob;
    const sim::OpticsRequest o = sim::OpticsOf(model, palm, parts, knobs);
    EXPECT_EQ(sim::ShownGrey(o, c.grey), c.shown);
  }
  // The host applies the LUT where the firmware has none: only the light counts.
  const sim::Model& q4 = *sim::FindModel("QUORL_Q4");
  sim::StartChannelParts(q4, state, parts, registers);
  parts.shutter = {300};
  EXPECT_EQ(sim::ShownGrey(sim::OpticsOf(q4, sim::CameraMode(), parts, sim::ExposureKnobs()), 200), 100);
}

TEST(SimExposure, DirtLeavesSharpEdgesOnAnEvenPlaten) {
  sim::FrameRequest r;
  r.mode.width = 600;
  r.mode.height = 400;
  std::vector<uint8_t> frame(600 * 400, 0xF0);
  sim::ApplyOptics(r, frame.data(), 592);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xF0), long(frame.size()));  // clean: as it was
  r.optics.dirt = true;
  sim::ApplyOptics(r, frame.data(), 592);
  long edges = 0;
  for (uint32_t y = 0; y < 400; ++y)
    for (uint32_t x = 1; x + 1 < 592; ++x)
      edges += std::abs(int(frame[y * 600 + x + 1]) - int(frame[y * 600 + x - 1])) > 50;
  EXPECT_GT(edges, 1000);
  // The row's tail is left to the info line.
  for (uint32_t y = 0; y < 400; ++y) EXPECT_EQ(frame[y * 600 + 595], 0xF0);
}

TEST(SimExposure, CorrectionImagesFinishAfterTheirPolls) {
  Scanner s("ORVAHALVIK_A", "SEXP01");
  sim::ExposureKnobs k;
  k.correctionPolls = 2;
  k.correctionMode = 4;
  sim::SetExposureKnobs("SEXP01", k);
  EXPECT_EQ(s.run("cor").answer, "0 4");
  EXPECT_EQ(s.run("avg").answer, "8");  // nothing under way
  ASSERT_TRUE(s.ok("avg 3"));
  ASSERT_TRUE(s.ok("cor 20"));
  EXPECT_EQ(s.run("avg").answer, "1");
  EXPECT_EQ(s.run("avg").answer, "1");
  EXPECT_EQ(s.run("avg").answer, "8");
  EXPECT_EQ(s.usb->context().correctionImage.imagesMade, 1u);
  // Switching values start no image.
  for (const char* v : {"cor 1", "cor 2", "cor 3", "cor 80", "cor 5"}) {
    ASSERT_TRUE(s.ok(v));
    EXPECT_EQ(s.run("avg").answer, "8") << v;
  }
  EXPECT_EQ(s.run("cor").answer, "5 4");
  ASSERT_TRUE(s.ok("sdi 1"));
  EXPECT_FALSE(s.ok("sdi 2"));
  EXPECT_EQ(s.run("sdi").answer, "1");
  ASSERT_TRUE(s.ok("ctp 2"));
  ASSERT_TRUE(s.ok("ofc 1"));
  EXPECT_FALSE(s.ok("avg 20"));
  // An engine that never finishes.
  k.correctionNever = true;
  sim::SetExposureKnobs("SEXP01", k);
  ASSERT_TRUE(s.ok("cor 0"));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.run("avg").answer, "1");
  sim::SetExposureKnobs("SEXP01", sim::ExposureKnobs());
}

TEST(SimExposure, ActuatorsMoveTheSubFramesByTheirValues) {
  struct Case {
    uint32_t word;
    double misadjust;
    bool stuck;
    double x, y;
  } cases[] = {
      {0x02000200, 0.0, false, 0.0, 0.0},      {0x13900200, 0.0, false, 0.5, 0.0},
      {0x13901390, 0.0, false, 0.5, 0.5},      {0x13900200, 0.15, false, 0.65, 0.0},
      {0x13201320, 0.15, false, 0.468, 0.468},  // 288 units stretched by 1.3
      {0x13201320, 0.15, true, 0.65, 0.65},     // stuck where the factory table puts them
  };
  for (const Case& c : cases) {
    sim::ExposureKnobs k;
    k.misadjustX = k.misadjustY = c.misadjust;
    k.actuatorStuck = c.stuck;
    double x = -1, y = -1;
    sim::ActuatorShift(c.word, k, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-9) << std::hex << c.word;
    EXPECT_NEAR(y, c.y, 1e-9) << std::hex << c.word;
  }
}

}  // namespace
