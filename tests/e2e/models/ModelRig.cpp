/*
 * Drives one simulated scanner from plugging in to captured images and reports each broken step as
 * a test failure. Open stores the device in device_, which the channel helpers then use, so it has
 * to succeed before they are called with a channel. The helpers that select modes or read memory
 * blocks activate their channel first. Open also records each serial, from which RecentCommands
 * builds the command log that Capture appends when waiting for an image fails.
 */
#include "ModelRig.h"

#include <algorithm>

#include "devhost_daemon/ctl_client.h"
#include "scanner/StatusCode.h"

namespace models_e2e {
namespace {
constexpr int32_t kWaitMs = 30000;
}

// The device is released first, while the chain it was created on is still up.
void ModelRig::TearDown() {
  if (device_) Manager()->ReleaseDevice(&device_);
  Chain::TearDown();
}

ORVA::IDevice* ModelRig::Open(const std::string& model, const std::string& serial, const std::string& scene,
                              bool productionMode, ORVA::StatusCode* initResult) {
  Plug(model, serial);
  serials_.push_back(serial);
  // The expected count is fixed at 1, so a test that opens several scanners in turn unplugs each
  // before opening the next.
  if (!WaitForCount(1)) {
    ADD_FAILURE() << model << " " << serial << " did not arrive";
    return nullptr;
  }
  // The scene is set before the device exists, so Init already runs with it in place.
  if (!scene.empty()) {
    std::string text;
    EXPECT_EQ(devhost_daemon::SendControl({"scene", serial, scene}, &text), 0) << text;
  }
  const ORVA::StatusCode created = Manager()->CreateDevice(&device_, Info(serial).deviceType, serial);
  if (created != ORVA::STATUS_OK || !device_) {
    ADD_FAILURE() << "CreateDevice: " << created;
    return nullptr;
  }
  // A failed Init still returns the device; callers passing initResult must judge the code
  // themselves.
  const ORVA::StatusCode init = device_->Init(productionMode, false);
  if (initResult)
    *initResult = init;
  else
    EXPECT_EQ(init, ORVA::STATUS_OK) << model;
  return device_;
}

ORVA::IChannel* ModelRig::ChannelOf(int32_t channelType) {
  ORVA::IChannel* channel = nullptr;
  // Without a device the comparison gets ERR_NOT_INITIALIZED, so the test fails here instead of
  // dereferencing null.
  EXPECT_EQ(device_ ? device_->GetChannel(&channel, channelType) : ORVA::ERR_NOT_INITIALIZED, ORVA::STATUS_OK)
      << "channel type " << channelType;
  return channel;
}

void ModelRig::ExpectModes(ORVA::IChannel* channel, const std::vector<ModeRow>& table) {
  ASSERT_NE(channel, nullptr);
  std::vector<int32_t> modes = channel->GetCaptureModes();
  // NONE may appear anywhere in the channel's list; the remaining modes must match the table's
  // order exactly.
  modes.erase(std::remove(modes.begin(), modes.end(), int32_t(ORVA::NONE)), modes.end());
  std::vector<int32_t> expected;
  for (const ModeRow& row : table) expected.push_back(row.mode);
  EXPECT_EQ(modes, expected);

  ORVA::IChannel* active = nullptr;
  ASSERT_EQ(device_->SetActiveChannel(&active, static_cast<ORVA::ChannelType>(channel->GetChannelType())),
            ORVA::STATUS_OK);
  for (const ModeRow& row : table) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode);
    ASSERT_EQ(channel->SetCaptureMode(row.mode, true), ORVA::STATUS_OK);
    std::vector<int32_t> steps;
    EXPECT_EQ(channel->GetImgProcStepTypeNames(steps), ORVA::STATUS_OK);
    EXPECT_EQ(steps, row.steps);
    // One nonzero dimension is enough to check both, so {800, 0} would demand a height of 0.
    if (row.size.cx || row.size.cy) {
      SIZE size{0, 0};
      EXPECT_EQ(channel->GetResultImageSize(&size), ORVA::STATUS_OK);
      EXPECT_EQ(size.cx, row.size.cx);
      EXPECT_EQ(size.cy, row.size.cy);
    }
  }
}

void ModelRig::ExpectMemoryBlocks(ORVA::IChannel* channel, const std::vector<int32_t>& blocks) {
  ASSERT_NE(channel, nullptr);
  ORVA::IChannel* active = nullptr;
  ASSERT_EQ(device_->SetActiveChannel(&active, static_cast<ORVA::ChannelType>(channel->GetChannelType())),
            ORVA::STATUS_OK);
  std::vector<int32_t> types;
  EXPECT_EQ(channel->GetMemoryBlockTypes(types), ORVA::STATUS_OK);
  EXPECT_EQ(types, blocks);
}

// ASSERT macros need a void function, so failures here are recorded with ADD_FAILURE and left by
// return or break.
SIZE ModelRig::Capture(ORVA::IChannel* channel, int32_t mode, int count, Img8Bit* last) {
  SIZE got{0, 0};
  if (!channel) {
    ADD_FAILURE() << "no channel";
    return got;
  }
  ORVA::IChannel* active = nullptr;
  EXPECT_EQ(device_->SetActiveChannel(&active, static_cast<ORVA::ChannelType>(channel->GetChannelType())),
            ORVA::STATUS_OK);
  EXPECT_EQ(channel->SetCaptureMode(mode, true), ORVA::STATUS_OK);
  SIZE size{0, 0};
  EXPECT_EQ(channel->GetResultImageSize(&size), ORVA::STATUS_OK);
  if (channel->StartCapture(static_cast<uint16_t>(count), false) != ORVA::STATUS_OK) {
    ADD_FAILURE() << "StartCapture in mode " << mode;
    return got;
  }
  for (int taken = 0; taken < count; ++taken) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", image " << taken);
    const ORVA::StatusCode waited = channel->WaitForImage(kWaitMs, false);
    if (waited != ORVA::STATUS_OK) {
      ADD_FAILURE() << "WaitForImage in mode " << mode << " after " << taken << " images: " << waited
                    << RecentCommands();
      // Leaving the loop still reaches StopCapture, and got keeps the size of the last image
      // fetched, or {0, 0} if there was none.
      break;
    }
    Img8Bit* image = nullptr;
    ImageContainer::ImageInfo info;
    const ORVA::StatusCode next = channel->GetNextImage(&image, &info, false, true);
    // Only negative codes count as errors here; a positive one passes if an image came with it.
    if (next < 0 || !image) {
      ADD_FAILURE() << "GetNextImage: " << next;
      break;
    }
    EXPECT_EQ(image->GetWidth(), size.cx);
    EXPECT_EQ(image->GetHeight(), size.cy);
    got = SIZE{image->GetWidth(), image->GetHeight()};
    // The pixels are copied before ReleaseImage gives the image back to the channel.
    if (last && taken == count - 1) *last = *image;
    channel->ReleaseImage(false);
  }
  channel->StopCapture(true);
  return got;
}

std::string ModelRig::RecentCommands() {
  std::string text = "\nlast commands of the scanners:";
  std::vector<std::string> all;
  // Commands starting with ":r" are dropped so that they don't use up the 40 lines shown below.
  for (const std::string& serial : serials_)
    for (std::string& c : TakeCommands(serial))
      if (c.compare(0, 2, ":r") != 0) all.push_back(serial + ": " + c);
  // With 55 commands the output starts at index 15; the size test keeps the unsigned subtraction
  // from wrapping when there are fewer than 40.
  for (size_t i = all.size() > 40 ? all.size() - 40 : 0; i < all.size(); ++i) text += "\n  " + all[i];
  return text;
}

// Samples every seventh pixel of every seventh row: extremes of 30 and 200 give 170, a uniform
// image gives 0.
int ModelRig::Spread(const Img8Bit& image) {
  uint8_t lo = 255, hi = 0;
  for (int32_t y = 0; y < image.GetHeight(); y += 7)
    for (int32_t x = 0; x < image.GetWidth(); x += 7) {
      lo = std::min(lo, image.GetLine(y)[x]);
      hi = std::max(hi, image.GetLine(y)[x]);
    }
  // An image without pixels leaves lo at 255 and hi at 0, which yields 0 rather than a negative
  // spread.
  return hi > lo ? hi - lo : 0;
}

}  // namespace models_e2e
