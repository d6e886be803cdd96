// The scanner's test image: switching it applies the firmware background correction again with
// the test-image value 4 added (or taken away), makes new correction images when the correction
// is on, sends nothing when the value does not change, and keeps the value when the switch fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OperationsRig.h"
#include "channel/LUT.h"
#include "channel/Shutter.h"

namespace channel_test {
namespace {

using Commands = std::vector<std::string>;

// A channel with a firmware LUT (no automatic LUT) and a shutter, whose preview mode makes the
// correction image with BackCorrAvgParam 3; the scanner's correction mode is 1 and every image is
// finished at the first poll.
struct TestImageRig {
  OperationsRig rig;
  TestImageRig() {
    rig.Build(ORVA::CHANNEL_KA1,
              {new ORVA::CaptureModeSettings_WithBackCorrInit(ORVA::FINGER_PREVIEW, 500, 500, 500, 500, 500,
                                                              500, 0x81, false, 0, 4, nullptr, nullptr, 0, 0,
                                                              3, nullptr),
               PlainMode(ORVA::FINGER_FLAT_0500, nullptr)},
              new ORVA::LUT_HW(&rig.scanner, {0, 2047, 512, 1920, 1408, 15, 0.0, 8}),
              new ORVA::Shutter(&rig.scanner, {"psh", 1000, 226, 227, 0, 0, 0, 0}));
    rig.scanner.script["lut"] = {0, 0, "42 200 780"};
    rig.scanner.script["alp 9"] = {0, 1, "#ERR unknown"};
    rig.scanner.script["cor"] = {0, 0, "0 1"};
    rig.scanner.script["avg"] = {0, 0, "8"};
    rig.scanner.script["ds"] = {0, 0, "0"};
  }
  // The correction engine's commands since the last call.
  Commands Correction() {
    Commands kept;
    for (const std::string& c : rig.Sent()) {
      const std::string name = c.substr(0, c.find(' '));
      if (name == "cor" || name == "avg" || name == "ds") kept.push_back(c);
    }
    return kept;
  }
};

TEST(TestImage, SwitchesTheCorrectionWithTheTestImageValue) {
  TestImageRig t;
  ORVA::Channel& c = *t.rig.channel;
  t.rig.Init();
  EXPECT_EQ(c.EnableTestImage(true), ORVA::ERR_CHANNEL_NOT_ACTIVE);
  ASSERT_EQ(c.Activate(), 0);
  ASSERT_EQ(c.SetCaptureMode(ORVA::FINGER_FLAT_0500, true), 0);
  t.Correction();

  struct Step {
    const char* name;
    std::function<ORVA::StatusCode()> call;
    ORVA::StatusCode result;
    Commands sent;
  } steps[] = {
      {"test image on, correction off", [&] { return c.EnableTestImage(true); }, 0, {"cor 6"}},
      {"on again: nothing", [&] { return c.EnableTestImage(true); }, 0, {}},
      {"test image off", [&] { return c.EnableTestImage(false); }, 0, {"cor 2"}},
      {"correction on",
       [&] { return c.EnableBackgroundCorrection(true, true, false, 1.0); },
       0,
       {"cor", "avg 3", "cor 2", "cor 0", "avg", "cor 1", "ds", "ds 2"}},
      // New images with the test image: switched off with 6, taken with 4, switched on with 5,
      // and no dirt check.
      {"test image on, correction on",
       [&] { return c.EnableTestImage(true); },
       0,
       {"cor", "avg 3", "cor 6", "cor 4", "avg", "cor 5", "ds", "ds 2"}},
      {"test image off, correction on",
       [&] { return c.EnableTestImage(false); },
       0,
       {"cor", "avg 3", "cor 2", "cor 0", "avg", "cor 1", "ds", "ds 2"}},
      {"correction off",
       [&] { return c.EnableBackgroundCorrection(false, false, false, 1.0); },
       0,
       {"cor 2"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.call(), s.result);
    EXPECT_EQ(t.Correction(), s.sent);
  }
  // The caller's mode is back after each switch.
  EXPECT_EQ(c.GetCaptureMode(), ORVA::FINGER_FLAT_0500);
}

TEST(TestImage, AFailedSwitchKeepsTheValue) {
  TestImageRig t;
  ORVA::Channel& c = *t.rig.channel;
  t.rig.Ready();
  t.Correction();
  t.rig.scanner.script["cor 6"] = {0, 1, "#ERR refused"};
  EXPECT_EQ(c.EnableTestImage(true), ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(t.Correction(), Commands{"cor 6"});
  // The value is stored: asking for it again changes nothing and sends nothing.
  EXPECT_EQ(c.EnableTestImage(true), ORVA::STATUS_OK);
  EXPECT_EQ(t.Correction(), Commands{});
  // A reset passes it on.
  t.rig.scanner.script.erase("cor 6");
  EXPECT_EQ(c.Reset(), ORVA::STATUS_OK);
  EXPECT_EQ(t.Correction(), Commands{"cor 6"});
}

}  // namespace
}  // namespace channel_test
