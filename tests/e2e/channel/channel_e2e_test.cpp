// A capture through a channel of the test model on a simulated HALVIK over the chain, from the
// device's Init to its Exit, the frames after a broken transfer of each kind, a device released
// while its channel captures, and a stop the firmware does not take. The factory hands out the
// test model in this process in place of the HALVIK's own channel.
#include <algorithm>
#include <cstdint>
#include <sstream>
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
  // The device of this serial initialised, its flat-finger channel active and capturing live,
  // a first image taken.
  void StartLiveCapture(const std::string& serial, ORVA::IChannel** channel) {
    ORVA::IDevice* device = Open(serial);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
    ASSERT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(channel, ORVA::FINGER_FLAT_0500));
    ASSERT_EQ(ORVA::STATUS_OK, (*channel)->SetCaptureMode(ORVA::FINGER_FLAT_0500, true));
    ASSERT_EQ(ORVA::STATUS_OK, (*channel)->StartCapture(0, false));
    ASSERT_EQ(ORVA::STATUS_OK, (*channel)->WaitForImage(kWaitMs, false));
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

// The image number a raw frame's rows carry (byte W-8, low four bits), or -1 when its rows are
// not those of one frame: each row marked with the same number, the row counter (byte W-5)
// running on by one.
int wholeFrameMark(const Img8Bit& frame) {
  const int32_t w = frame.GetWidth();
  if (w < 8 || frame.GetHeight() < 1) return -1;
  const uint8_t* first = frame.GetLine(0);
  for (int32_t y = 1; y < frame.GetHeight(); ++y) {
    const uint8_t* row = frame.GetLine(y);
    if ((row[w - 8] & 0x0F) != (first[w - 8] & 0x0F)) return -1;
    if (uint8_t(row[w - 5] - first[w - 5]) != uint8_t(y)) return -1;
  }
  return first[w - 8] & 0x0F;
}

// A broken transfer of each kind restarts the transport's stream within a capture, after a
// first capture left its frames in the ring: every raw frame the channel hands out with success
// is one whole frame, newer than the one before it (the break costs frames, never old ones).
TEST_F(ChannelChain, FramesAfterABrokenTransferAreWholeAndInOrder) {
  // A raw frame takes 13 driver stages: the transfer faults hit the third frame's first stage; the
  // sensor's overflow counts frames.
  const std::vector<std::vector<std::string>> faults = {
      {"xact", "--skip", "26"}, {"short", "--skip", "26", "--length", "100"}, {"overflow", "--skip", "2"}};
  int n = 0;
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault[0]);
    const std::string serial = "CHNB0" + std::to_string(n++);
    ORVA::IDevice* device = Open(serial);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
    ORVA::IChannel* channel = nullptr;
    ASSERT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(&channel, ORVA::RAW));
    ASSERT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(ORVA::RAW, true));
    std::ostringstream marks;
    int previous = -1;
    auto takeFrames = [&](int count) {
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(ORVA::STATUS_OK, channel->WaitForImage(kWaitMs, false)) << marks.str();
        Img8Bit* image = nullptr;
        ImageContainer::ImageInfo info;
        ASSERT_EQ(ORVA::STATUS_OK, channel->GetNextImage(&image, &info, false, false)) << marks.str();
        ASSERT_NE(image, nullptr);
        const int mark = wholeFrameMark(*image);
        marks << ' ' << mark;
        EXPECT_GE(mark, 0) << "not one frame:" << marks.str();
        if (mark < 0) continue;
        // Newer: a frame the ring still holds from before is at most the ring and one behind (a
        // step of 11 to 15 of the numbers' round), the same frame again a step of 0; frames lost
        // to a late reader are a step forward.
        const int step = (mark - previous + 16) % 16;
        if (previous >= 0) {
          EXPECT_TRUE(step >= 1 && step <= 10) << "marks" << marks.str();
        }
        previous = mark;
      }
    };
    ASSERT_EQ(ORVA::STATUS_OK, channel->StartCapture(4, false));
    takeFrames(4);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ORVA::STATUS_OK, channel->StopCapture(true));
    std::vector<std::string> words = {"fault", serial};
    words.insert(words.end(), fault.begin(), fault.end());
    std::string text;
    ASSERT_EQ(devhost_daemon::SendControl(words, &text), 0) << text;
    ASSERT_EQ(ORVA::STATUS_OK, channel->StartCapture(8, false));
    takeFrames(8);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ORVA::STATUS_OK, channel->StopCapture(true));
    EXPECT_EQ(ORVA::STATUS_OK, device->DeActivateChannel());
    EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
    Manager()->ReleaseDevice(&device_);
    Unplug(serial);
    ASSERT_TRUE(WaitForCount(0));
  }
}

TEST_F(ChannelChain, ReleasingTheDeviceWhileItsChannelCaptures) {
  ORVA::IChannel* channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartLiveCapture("CHN002", &channel));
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
  ORVA::IChannel* channel = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartLiveCapture("CHN003", &channel));
  ORVA::IDevice* device = device_;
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
