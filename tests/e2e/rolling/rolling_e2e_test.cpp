// Rolled captures from a simulated HALVIK over the chain: the channel of the test model in its
// rolled mode, the scanner's finger resting, rolling across the platen and lifted; the finished
// print is wider than the flat one and shows the skin without a seam. Then the HALVIK's own
// channel, whose roll window and trapezoid place the print.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "channel/IChannel.h"
#include "devhost_daemon/ctl_client.h"
#include "device/IDevice.h"
#include "image/ImgProps.h"
#include "models/TestModel.h"
#include "scanner/EnumNames.h"
#include "sim/roll_sequence.h"

using device_e2e::Chain;

namespace {

constexpr int32_t kWaitMs = 30000;
constexpr uint8_t kObject = 192;
// Half the width of the rolling finger's contact with the platen (6 mm at 500 ppi): between the
// centres of its first and its last contact every row of the contact's middle is skin.
constexpr int32_t kContactHalfWidth = 118;

class RollingChain : public Chain {
 protected:
  void SetUp() override {
    Chain::SetUp();
    // The test model's channel whatever the factory's HALVIK rows build.
    ORVA::ChannelFactory::SetBuilder(&ORVA::CreateTestModelChannel);
  }
  void TearDown() override {
    if (device_) Manager()->ReleaseDevice(&device_);
    ORVA::ChannelFactory::SetBuilder({});
    Chain::TearDown();
  }
  void Scene(const std::string& serial, const char* name) {
    std::string text;
    EXPECT_EQ(devhost_daemon::SendControl({"scene", serial, name}, &text), 0) << text;
  }
  ORVA::IDevice* device_ = nullptr;
};

// A roll processed more slowly than the scanner delivers frames skips some to stay live, and skin
// that touched the platen only in frames it skipped is missing from the print. The sanitized build
// on a loaded machine takes from 60 ms to most of a second for one 1508 x 1103 frame, several of
// the sensor's 20 ms frame times: the sensor runs at a fifth of its rate for the rolls here, so
// that the print can be judged whole. The scripted roll goes by frames, not by time: the print is
// the same.
void SlowSensor(ORVA::IDevice* device) {
  std::string answer;
  EXPECT_EQ(ORVA::STATUS_OK, device->ExecuteCommand("fsh 6", answer)) << answer;
}

// One finished image of the mode, copied.
bool CaptureOne(ORVA::IDevice* device, int32_t mode, Img8Bit* out, ImgProps* properties, int32_t* status) {
  ORVA::IChannel* channel = nullptr;
  EXPECT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(&channel, static_cast<ORVA::CaptureMode>(mode)));
  if (!channel) return false;
  EXPECT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(mode, true));
  SIZE size{0, 0};
  EXPECT_EQ(ORVA::STATUS_OK, channel->GetResultImageSize(&size));
  EXPECT_EQ(ORVA::STATUS_OK, channel->StartCapture(1, false));
  bool ok = channel->WaitForImage(kWaitMs, false) == ORVA::STATUS_OK;
  EXPECT_TRUE(ok);
  Img8Bit* image = nullptr;
  ImageContainer::ImageInfo info;
  if (ok) {
    *status = channel->GetNextImage(&image, &info, false, false);
    ok = image != nullptr;
  }
  if (ok) {
    EXPECT_EQ(image->GetWidth(), size.cx);
    EXPECT_EQ(image->GetHeight(), size.cy);
    out->CopyFrom(*image, true, false);
    *properties = info.meta.properties;
  }
  EXPECT_EQ(ORVA::STATUS_OK, channel->StopCapture(true));
  EXPECT_EQ(ORVA::STATUS_OK, device->DeActivateChannel());
  return ok;
}

// The longest run of finger pixels in row y.
int32_t PrintWidth(const Img8Bit& image, int32_t y) {
  int32_t best = 0, run = 0;
  for (int32_t x = 0; x < image.GetWidth(); ++x) {
    run = image.GetLine(y)[x] < kObject ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

int32_t Int(const ImgProps& p, const char* key) {
  int32_t v = -1;
  EXPECT_TRUE(ImgProps_GetInt(p, v, key)) << key;
  return v;
}

TEST_F(RollingChain, RolledCaptureFromTheSimulatedScanner) {
  const std::string serial = "ROL001";
  Plug("ORVAHALVIK_A", serial);
  ASSERT_TRUE(WaitForCount(1));
  Scene(serial, "finger");
  ASSERT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device_, Info(serial).deviceType, serial));
  ASSERT_EQ(ORVA::STATUS_OK, device_->Init(false, false));
  EXPECT_TRUE(device_->IsCaptureModeSupported(ORVA::FINGER_ROLL_0500));

  Img8Bit flat, rolled;
  ImgProps flatProps, props;
  int32_t status = -1;
  ASSERT_TRUE(CaptureOne(device_, ORVA::FINGER_FLAT_0500, &flat, &flatProps, &status));
  EXPECT_EQ(status, ORVA::STATUS_OK);
  const int32_t h = flat.GetHeight();
  const int32_t flatWidth = PrintWidth(flat, h / 2);
  EXPECT_GT(flatWidth, 100);

  Scene(serial, "roll");
  SlowSensor(device_);
  ASSERT_TRUE(CaptureOne(device_, ORVA::FINGER_ROLL_0500, &rolled, &props, &status));
  EXPECT_EQ(status, ORVA::STATUS_OK);  // the roll's final status
  EXPECT_EQ(rolled.GetWidth(), flat.GetWidth());
  EXPECT_EQ(rolled.GetHeight(), h);
  bool cleared = false;
  EXPECT_TRUE(ImgProps_GetBool(props, cleared, "PlatenCleared"));
  EXPECT_TRUE(cleared);  // the finger was lifted
  EXPECT_EQ(Int(props, "RollDirection"), 1);
  EXPECT_GT(Int(props, "RollDistance"), 0);
  const int32_t left = Int(props, "TotalBoundsL"), right = Int(props, "TotalBoundsR");
  EXPECT_GT(right - left, flatWidth + 100) << ImgProps_ToString(props);
  EXPECT_GT(PrintWidth(rolled, h / 2), flatWidth + 100);

  // Without slip the skin is where it touched the platen in every frame of the scripted roll: the
  // print must show it wherever it shows the finger in the broad middle of the contact, and no
  // column of the rolled span may be background there (a seam, a frame merged in the wrong
  // place or a lost part of the running result would show).
  const int32_t content = rolled.GetWidth();
  std::vector<int> skin(size_t(content) * h, -1);
  for (const auto& f : sim::scene::ExportRollSequence(
           500, sim::scene::Surface::kGlass, sim::scene::ScannerRollPlan(), uint32_t(content), uint32_t(h)))
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < content; ++x)
        if (f.pixels[size_t(y) * content + x] < kObject)
          skin[size_t(y) * content + x] = f.pixels[size_t(y) * content + x];
  int finger = 0, mismatches = 0, gaps = 0;
  for (int32_t y = h / 2 - h / 6; y <= h / 2 + h / 6; ++y)
    for (int32_t x = 0; x < content; ++x) {
      const uint8_t v = rolled.GetLine(y)[x];
      if (v >= kObject) {
        gaps += x > left + kContactHalfWidth && x < right - kContactHalfWidth;
        continue;
      }
      ++finger;
      mismatches += skin[size_t(y) * content + x] != v;
    }
  EXPECT_GT(finger, 0);
  EXPECT_LE(mismatches, finger / 200) << "of " << finger;
  EXPECT_EQ(gaps, 0);
  EXPECT_EQ(ORVA::STATUS_OK, device_->Exit());
}

// A HALVIK A's own channel: its roll mode takes the sensor window from pixel (750, 1105) and maps
// it through the scanner's trapezoid onto the 800 x 750 finger window that the flat mode crops
// from the whole platen. The rolled print lies across the middle of that window, wider than the
// resting finger.
class HalvikRollingChain : public Chain {
 protected:
  void TearDown() override {
    if (device_) Manager()->ReleaseDevice(&device_);
    Chain::TearDown();
  }
  // The HALVIK A's channel after the device's Init, the scanner's finger resting.
  ORVA::IChannel* Open(const std::string& serial) {
    Plug("ORVAHALVIK_A", serial);
    EXPECT_TRUE(WaitForCount(1));
    std::string text;
    EXPECT_EQ(devhost_daemon::SendControl({"scene", serial, "finger"}, &text), 0) << text;
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device_, Info(serial).deviceType, serial));
    if (!device_ || device_->Init(false, false) != ORVA::STATUS_OK) return nullptr;
    ORVA::IChannel* channel = nullptr;
    EXPECT_EQ(ORVA::STATUS_OK, device_->GetChannel(&channel, ORVA::CHANNEL_HALVIK_A));
    return channel;
  }
  ORVA::IDevice* device_ = nullptr;
};

// The widest run of finger pixels over the rows of the image, and its row.
int32_t WidestRow(const Img8Bit& image, int32_t* row) {
  int32_t best = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const int32_t w = PrintWidth(image, y);
    if (w > best) {
      best = w;
      *row = y;
    }
  }
  return best;
}

// The roll window is the object's columns 400 to 1199 and rows 750 to 1499: a pixel of the
// rolled image lies on the sensor where the ten-print image's pixel 400 columns and 750 rows
// further on does, counted from the window's first sensor pixel (750, 1105).
TEST_F(HalvikRollingChain, TheRollWindowIsTheFingerWindowOfTheSensor) {
  ORVA::IChannel* channel = Open("ROH001");
  ASSERT_NE(channel, nullptr);
  ORVA::IChannel* active = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device_->SetActiveChannel(&active, ORVA::CHANNEL_HALVIK_A));
  const double points[][2] = {{0, 0}, {400, 375}, {120, 600}, {799, 749}};
  double onSensor[4][2] = {};
  ASSERT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(ORVA::TENPRINT_0500, true));
  for (int i = 0; i < 4; ++i) {
    const double inObject[2] = {points[i][0] + 400, points[i][1] + 750};
    ASSERT_EQ(ORVA::STATUS_OK, channel->TransformCoordImgPixelToSensorPixel(inObject, onSensor[i]));
  }
  ASSERT_EQ(ORVA::STATUS_OK, channel->SetCaptureMode(ORVA::FINGER_ROLL_0500, true));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << points[i][0] << ", " << points[i][1]);
    double inWindow[2] = {0, 0};
    ASSERT_EQ(ORVA::STATUS_OK, channel->TransformCoordImgPixelToSensorPixel(points[i], inWindow));
    EXPECT_NEAR(inWindow[0] + 750, onSensor[i][0], 0.01);
    EXPECT_NEAR(inWindow[1] + 1105, onSensor[i][1], 0.01);
  }
  ASSERT_EQ(ORVA::STATUS_OK, device_->DeActivateChannel());
  EXPECT_EQ(ORVA::STATUS_OK, device_->Exit());
}

TEST_F(HalvikRollingChain, RolledCaptureThroughTheHalvikChannel) {
  const std::string serial = "ROH002";
  ASSERT_NE(Open(serial), nullptr);
  std::string text;
  Img8Bit flat, rolled;
  ImgProps flatProps, props;
  int32_t status = -1;
  ASSERT_TRUE(CaptureOne(device_, ORVA::FINGER_FLAT_0500, &flat, &flatProps, &status));
  EXPECT_EQ(status, ORVA::STATUS_OK);
  int32_t flatRow = 0;
  const int32_t flatWidth = WidestRow(flat, &flatRow);
  EXPECT_GT(flatWidth, 40);

  ASSERT_EQ(devhost_daemon::SendControl({"scene", serial, "roll"}, &text), 0) << text;
  SlowSensor(device_);
  ASSERT_TRUE(CaptureOne(device_, ORVA::FINGER_ROLL_0500, &rolled, &props, &status));
  const std::string found = ImgProps_ToString(props);
  ASSERT_EQ(status, ORVA::STATUS_OK) << found;  // the roll's final status
  ASSERT_EQ(rolled.GetWidth(), 800);
  ASSERT_EQ(rolled.GetHeight(), 750);
  // The roll ended because the finger was lifted, after every frame of the roll.
  bool cleared = false;
  EXPECT_TRUE(ImgProps_GetBool(props, cleared, "PlatenCleared")) << found;
  EXPECT_TRUE(cleared) << found;
  EXPECT_EQ(Int(props, "RollDirection"), 1);
  EXPECT_GT(Int(props, "RollDistance"), 0);
  // The contact's centre crosses 40 % of the window's 1500 sensor columns: some 320 columns of
  // the 500 ppi object from the 925 ppi sensor. The print spans at least 240 more than the
  // resting finger, across the middle of the window's height, where the finger lies.
  int32_t row = 0;
  const int32_t width = WidestRow(rolled, &row);
  const int32_t left = Int(props, "TotalBoundsL"), right = Int(props, "TotalBoundsR");
  EXPECT_GT(right - left, flatWidth + 240) << found;
  EXPECT_GT(width, flatWidth + 240) << "the resting finger " << flatWidth << " wide";
  EXPECT_GT(row, rolled.GetHeight() / 4);
  EXPECT_LT(row, rolled.GetHeight() * 3 / 4);
  EXPECT_EQ(ORVA::STATUS_OK, device_->Exit());
}

}  // namespace
