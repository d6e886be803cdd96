// A capture through a channel of the test model on a simulated HALVIK over the chain, from the
// device's Init to its Exit, a device released while its channel captures, and a stop the firmware
// does not take. The factory hands out the test model in this process in place of the HALVIK's own
// channel.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "channel/IChannel.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"
#include "models/ChannelFactory.h"
#include "models/TestModel.h"
#include "scanner/EnumNames.h"

using device_e2e::Chain;

namespace {

constexpr int32_t kWaitMs = 20000;

class ChannelChain : public Chain {
 protected:
  void SetUp() override {
    Chain::SetUp();
    ORVA::ChannelFactory::SetBuilder(&ORVA::CreateTestModelChannel);
  }
  ORVA::IDevice* Open(const std::string& serial) {
    Plug("ORVAHALVIK_A", serial);
    EXPECT_TRUE(WaitForCount(1));
    std::string text;
    EXPECT_EQ(devhost_daemon::SendControl({"scene", serial, "finger"}, &text), 0) << text;
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device_, Info(serial).deviceType, serial));
    return device_;
  }
  void TearDown() override {
    if (device_) Manager()->ReleaseDevice(&device_);
    ORVA::ChannelFactory::SetBuilder(nullptr);
    Chain::TearDown();
  }
  ORVA::IDevice* device_ = nullptr;
};

// Grey levels of a frame: a finger leaves ridges, an empty platen does not.
int spread(const Img8Bit& image) {
  uint8_t lo = 255, hi = 0;
  for (int32_t y = 0; y < image.GetHeight(); y += 7)
    for (int32_t x = 0; x < image.GetWidth(); x += 7) {
      lo = std::min(lo, image.GetLine(y)[x]);
      hi = std::max(hi, image.GetLine(y)[x]);
    }
  return hi - lo;
}

TEST_F(ChannelChain, CaptureFromInitToExit) {
  ORVA::IDevice* device = Open("CHN001");
  ASSERT_NE(device, nullptr);
  TakeCommands("CHN001");
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
  // Every capture mode of the channel was configured once; the two modes of camera mode 85 follow
  // each other, so the second finds the camera set already.
  const std::vector<std::string> sent = TakeCommands("CHN001");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "cam 85"), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "cam 81"), 1);
  EXPECT_TRUE(device->IsCaptureModeSupported(ORVA::FINGER_FLAT_0500));
  EXPECT_FALSE(device->IsCaptureModeSupported(ORVA::PALMPRINT_1000));

  ORVA::IChannel* channel = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(&channel, ORVA::FINGER_FLAT_0500));
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(channel->IsActive());
  EXPECT_EQ(channel->GetCaptureMode(), ORVA::NONE);
  ASSERT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(ORVA::FINGER_FLAT_0500, true));
  SIZE size{0, 0};
  ASSERT_EQ(ORVA::STATUS_OK, channel->GetResultImageSize(&size));

  ASSERT_EQ(ORVA::STATUS_OK, channel->StartCapture(3, false));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ORVA::STATUS_OK, channel->WaitForImage(kWaitMs, false));
    Img8Bit* image = nullptr;
    ImageContainer::ImageInfo info;
    ASSERT_EQ(ORVA::STATUS_OK, channel->GetNextImage(&image, &info, false, false));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), size.cx);
    EXPECT_EQ(image->GetHeight(), size.cy);
    EXPECT_GT(info.time, 0.0);
    EXPECT_GT(spread(*image), 40);
    Img8Bit* result = nullptr;
    ImageContainer::ImageInfo resultInfo;
    ASSERT_EQ(ORVA::STATUS_OK, channel->PostprocessImage(image, &info, &result, &resultInfo));
    EXPECT_EQ(result->GetWidth(), size.cx);
    EXPECT_EQ(resultInfo.imageNumber, info.imageNumber);
  }
  EXPECT_EQ(channel->WaitForImage(100, false), ORVA::ERR_NOT_CAPTURING);
  EXPECT_FALSE(channel->IsCapturing());
  EXPECT_EQ(ORVA::STATUS_OK, channel->StopCapture(true));
  EXPECT_EQ(ORVA::STATUS_OK, device->DeActivateChannel());
  EXPECT_FALSE(channel->IsActive());
  EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
}

TEST_F(ChannelChain, ReleasingTheDeviceWhileItsChannelCaptures) {
  ORVA::IDevice* device = Open("CHN002");
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
  ORVA::IChannel* channel = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(&channel, ORVA::FINGER_FLAT_0500));
  ASSERT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(ORVA::FINGER_FLAT_0500, true));
  ASSERT_EQ(ORVA::STATUS_OK, channel->StartCapture(0, false));
  ASSERT_EQ(ORVA::STATUS_OK, channel->WaitForImage(kWaitMs, false));
  ASSERT_TRUE(channel->IsCapturing());
  // The device deletes its channel in the middle of the capture.
  Manager()->ReleaseDevice(&device_);
  EXPECT_EQ(device_, nullptr);
}

// The firmware turns busy during a live capture, so the stream's stop does not go through: the
// capture's stop, the device's deactivation of the channel and its Exit each answer the failure,
// leaving the channel active and the device in use; once the firmware answers again, Exit goes
// through.
TEST_F(ChannelChain, AStopTheFirmwareDoesNotTakeIsAnsweredUpToTheDevice) {
  ORVA::IDevice* device = Open("CHN003");
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
  ORVA::IChannel* channel = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(&channel, ORVA::FINGER_FLAT_0500));
  ASSERT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(ORVA::FINGER_FLAT_0500, true));
  ASSERT_EQ(ORVA::STATUS_OK, channel->StartCapture(0, false));
  ASSERT_EQ(ORVA::STATUS_OK, channel->WaitForImage(kWaitMs, false));
  std::string text;
  ASSERT_EQ(devhost_daemon::SendControl({"fault", "CHN003", "busy"}, &text), 0) << text;
  EXPECT_NE(ORVA::STATUS_OK, channel->StopCapture(true));
  EXPECT_NE(ORVA::STATUS_OK, device->DeActivateChannel());
  EXPECT_TRUE(channel->IsActive());
  EXPECT_NE(ORVA::STATUS_OK, device->Exit());
  EXPECT_TRUE(device->IsInitialized());
  EXPECT_TRUE(channel->IsActive());
  ASSERT_EQ(devhost_daemon::SendControl({"clear", "CHN003"}, &text), 0) << text;
  EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
  EXPECT_FALSE(device->IsInitialized());
}

}  // namespace
