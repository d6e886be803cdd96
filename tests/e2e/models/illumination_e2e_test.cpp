// The firmware's status text, its illumination control switch and the illumination window over
// the chain: a channel's status text from "cam" and "ist ff", the control switch and its state,
// the host background correction a QUORL Q4 prepares with the control switched on, and the window
// a HALVIK's or MOSKEL's Init places where the channel's own steps put image row 12.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ModelRig.h"
#include "scanner/EnumNames.h"

using models_e2e::ModelRig;

namespace {

using IlluminationChain = ModelRig;

constexpr double kNoDirtCheck = 1.0;

std::vector<std::string> starting(const std::vector<std::string>& commands, const std::string& prefix) {
  std::vector<std::string> out;
  std::copy_if(commands.begin(), commands.end(), std::back_inserter(out),
               [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; });
  return out;
}

TEST_F(IlluminationChain, StatusTextAndIlluminationControl) {
  ASSERT_NE(Open("ORVAHALVIK_A", "ILC001", ""), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_HALVIK_A);
  ASSERT_NE(c, nullptr);
  // The text needs no active channel: the camera mode as the scanner reports it, two digits at least.
  std::string cam;
  ASSERT_EQ(device_->ExecuteCommand("cam", cam), ORVA::STATUS_OK);
  char value[16];
  std::snprintf(value, sizeof value, "%02lx", std::strtoul(cam.c_str(), nullptr, 16));
  std::string text;
  ASSERT_EQ(c->GetStatusText(text), ORVA::STATUS_OK);
  EXPECT_EQ(text, std::string("Mode: 'ready' (0x") + value + ")\n");

  ORVA::IChannel* active = nullptr;
  ASSERT_EQ(device_->SetActiveChannel(&active, ORVA::CHANNEL_HALVIK_A), ORVA::STATUS_OK);
  TakeCommands("ILC001");
  bool enabled = true;
  EXPECT_EQ(c->IsIlluminationControlEnabled(&enabled), ORVA::STATUS_OK);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(c->EnableIlluminationControl(true), ORVA::STATUS_OK);
  EXPECT_EQ(c->IsIlluminationControlEnabled(&enabled), ORVA::STATUS_OK);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(c->EnableIlluminationControl(false), ORVA::STATUS_OK);
  EXPECT_EQ(c->IsIlluminationControlEnabled(&enabled), ORVA::STATUS_OK);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(starting(TakeCommands("ILC001"), "aic"),
            (std::vector<std::string>{"aic", "aic 1", "aic", "aic 0", "aic"}));
}

// The Q4 prepares its host background with the illumination control switched on, then averages
// the frames of its RAW mode.
TEST_F(IlluminationChain, Q4PreparedHostBackgroundCorrection) {
  ASSERT_NE(Open("QUORL_Q4", "ILQ001", "empty"), nullptr);
  ORVA::IChannel* c = ChannelOf(ORVA::CHANNEL_Q4);
  ASSERT_NE(c, nullptr);
  ORVA::IChannel* active = nullptr;
  ASSERT_EQ(device_->SetActiveChannel(&active, ORVA::CHANNEL_Q4), ORVA::STATUS_OK);
  TakeCommands("ILQ001");
  EXPECT_EQ(c->EnableBackgroundCorrection(true, true, true, kNoDirtCheck), ORVA::STATUS_OK)
      << RecentCommands();
  EXPECT_EQ(starting(TakeCommands("ILQ001"), "aic"), std::vector<std::string>{"aic 1"});
  bool enabled = false;
  EXPECT_EQ(c->IsIlluminationControlEnabled(&enabled), ORVA::STATUS_OK);
  EXPECT_TRUE(enabled);
}

// The position is H - (sensor y + 0.5) of image row 12 (no fill area on glass), H the ten-print
// image's height before its steps are switched on, the sensor row through the switched-on steps:
// what the channel answers for that mode afterwards.
TEST_F(IlluminationChain, InitPlacesTheIlluminationWindow) {
  const struct {
    const char* model;
    const char* serial;
    int32_t channelType;
  } cases[] = {{"ORVAHALVIK_A", "ILW001", ORVA::CHANNEL_HALVIK_A},
               {"ORVAMOSKEL", "ILW002", ORVA::CHANNEL_MOSKEL}};
  for (const auto& m : cases) {
    SCOPED_TRACE(m.model);
    ASSERT_NE(Open(m.model, m.serial, ""), nullptr);
    const std::vector<std::string> sent = starting(TakeCommands(m.serial), "ily0");
    ASSERT_EQ(sent.size(), 1u);
    // The scanner took it.
    std::string row;
    ASSERT_EQ(device_->ExecuteCommand("ily0", row), ORVA::STATUS_OK);
    EXPECT_EQ("ily0 " + row, sent[0]);

    ORVA::IChannel* c = ChannelOf(m.channelType);
    ASSERT_NE(c, nullptr);
    ORVA::IChannel* active = nullptr;
    ASSERT_EQ(device_->SetActiveChannel(&active, static_cast<ORVA::ChannelType>(m.channelType)),
              ORVA::STATUS_OK);
    ASSERT_EQ(c->SetCaptureMode(ORVA::TENPRINT_0500, false), ORVA::STATUS_OK);
    SIZE size{0, 0};
    ASSERT_EQ(c->GetResultImageSize(&size), ORVA::STATUS_OK);
    ASSERT_EQ(c->EnableImgProcSteps(true), ORVA::STATUS_OK);
    EXPECT_FALSE(c->IsImgProcStepAvailable(ORVA::IMGPROCSTEP_FILL_AREA));
    const double image[2] = {0.0, 12.0};
    double sensor[2] = {0.0, 0.0};
    ASSERT_EQ(c->TransformCoordImgPixelToSensorPixel(image, sensor), ORVA::STATUS_OK);
    const long position = static_cast<long>(size.cy - (sensor[1] + 0.5));
    ASSERT_GT(position, 0);
    char expected[32];
    std::snprintf(expected, sizeof expected, "ily0 %lx", static_cast<unsigned long>(position));
    EXPECT_EQ(sent[0], expected);
    Manager()->ReleaseDevice(&device_);
    Unplug(m.serial);
    ASSERT_TRUE(WaitForCount(0));
  }
}

}  // namespace
