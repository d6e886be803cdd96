// The illumination measurement window the channel's Init places: the channel types that have one,
// the row inside the image (12 plus the fill area's delta, never above row 12), its sensor row
// through the enabled steps, and the position H - (sensor y + 0.5) sent as "ily0".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OperationsRig.h"

namespace channel_test {
namespace {

// The fill-area step, whose delta the window's row follows (an empty text: it gives none).
class FillStep : public ORVA::ImgProcStep {
 public:
  explicit FillStep(std::string delta)
      : ImgProcStep(ORVA::IMGPROCSTEP_FILL_AREA, true, true, false, false), delta_(std::move(delta)) {}

 protected:
  ORVA::StatusCode GetParameter_Impl(ORVA::ImgProcStepParam id, std::string& value) override {
    if (id != ORVA::FILLAREA_CONFIG_DELTA || delta_.empty()) return ORVA::ERR_NOT_SUPPORTED;
    value = delta_;
    return ORVA::STATUS_OK;
  }

 private:
  std::string delta_;
};

// Image row y lies on sensor row y / 2 + 1.25 while the step is enabled; disabled it maps nothing.
class SensorStep : public ORVA::ImgProcStep {
 public:
  SensorStep() : ImgProcStep(ORVA::IMGPROCSTEP_GEOCORR, true, true, false, false) {}

 protected:
  ORVA::StatusCode TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]) override {
    out[0] = in[0];
    out[1] = IsEnabled() ? in[1] / 2 + 1.25 : in[1];
    return ORVA::STATUS_OK;
  }
};

struct Case {
  const char* name;
  int32_t channelType;
  int32_t height;     // of the frames, which the steps keep
  const char* delta;  // null: no fill-area step; "": a fill-area step without a delta
  int32_t mode;       // the mode the channel has
  const char* sent;   // null: no "ily0"
};

std::vector<std::string> windowCommands(OperationsRig& rig) {
  std::vector<std::string> sent = rig.Sent(), out;
  std::copy_if(sent.begin(), sent.end(), std::back_inserter(out),
               [](const std::string& c) { return c.compare(0, 4, "ily0") == 0; });
  return out;
}

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  auto* list = new ORVA::ImgProcStepList();
  if (c.delta) list->AddStep(new FillStep(c.delta));
  list->AddStep(new SensorStep());
  OperationsRig rig(c.channelType, {PlainMode(c.mode, list)});
  rig.scanner.geometry.Height = c.height;
  rig.Init();
  const std::vector<std::string> sent = windowCommands(rig);
  if (c.sent) {
    EXPECT_EQ(sent, std::vector<std::string>{c.sent});
  } else {
    EXPECT_TRUE(sent.empty()) << sent.front();
  }
  // Whatever happened, the channel is initialised, inactive and in no mode.
  EXPECT_TRUE(rig.channel->IsInitialized());
  EXPECT_FALSE(rig.channel->IsActive());
  EXPECT_EQ(rig.channel->GetCaptureMode(), ORVA::NONE);
}

TEST(IlluminationWindow, RowDeltaAndPositionOnAHalvikA) {
  const int32_t T = ORVA::TENPRINT_0500;
  const Case cases[] = {
      // Row 12 at sensor row 7.25: 24 - 7.75 = 16.25, sent as 16.
      {"no fill area", ORVA::CHANNEL_HALVIK_A, 24, nullptr, T, "ily0 10"},
      {"a fill area without a delta", ORVA::CHANNEL_HALVIK_A, 24, "", T, "ily0 10"},
      // Row 17 at 9.75: 24 - 10.25 = 13.75.
      {"delta 5", ORVA::CHANNEL_HALVIK_A, 24, "5", T, "ily0 d"},
      {"a negative delta keeps row 12", ORVA::CHANNEL_HALVIK_A, 24, "-3", T, "ily0 10"},
      // Row 32 at 17.25: 40 - 17.75 = 22.25.
      {"delta 20 in a taller image", ORVA::CHANNEL_HALVIK_A, 40, "20", T, "ily0 16"},
      {"no ten-print mode", ORVA::CHANNEL_HALVIK_A, 24, "5", ORVA::FINGER_FLAT_0500, nullptr},
  };
  for (const Case& c : cases) check(c);
}

TEST(IlluminationWindow, OnlyTheHalvikAndMoskelChannelsPlaceIt) {
  for (int32_t type = 1; type <= 23; ++type) {
    const bool has = type == ORVA::CHANNEL_HALVIK_A || type == ORVA::CHANNEL_HALVIK_B ||
                     type == ORVA::CHANNEL_HALVIK_D || type == ORVA::CHANNEL_MOSKEL ||
                     type == ORVA::CHANNEL_MOSKEL_ID_V0 || type == ORVA::CHANNEL_MOSKEL_V1;
    const std::string name = "channel type " + std::to_string(type);
    check({name.c_str(), type, 24, nullptr, ORVA::TENPRINT_0500, has ? "ily0 10" : nullptr});
  }
}

}  // namespace
}  // namespace channel_test
