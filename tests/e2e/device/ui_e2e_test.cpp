// Init, the user-interface parts and Exit over the chain: what the simulated firmware received,
// the picture in the simulator's framebuffer, and a second process refused while one holds the
// scanner.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "chain.h"
#include "channel/IChannel.h"
#include "device/IBeeper.h"
#include "device/IBitmapDisplay.h"
#include "device/IDevice.h"
#include "device/IEventCounter.h"
#include "device/ISignalDisplayLED.h"
#include "foundation/AccessWords.h"
#include "image/Img24Bit.h"
#include "orva_test/env.h"
#include "sim/ui_state.h"

using device_e2e::Chain;
using device_e2e::Eventually;

namespace {

// Runs a device's calls against simulated scanners and judges them by the commands that reached
// the firmware. TakeCommands hands over what arrived since the previous call, so each test empties
// the log just before the step it checks; a call left out would mix in commands from earlier
// steps. Devices come from Open, which also records them for release in TearDown, so a test that
// stops at a failed ASSERT still gives its scanner back.
class DeviceUi : public Chain {
 protected:
  ORVA::IDevice* Open(const std::string& model, const std::string& serial) {
    Plug(model, serial);
    // The expected count comes from the devices opened so far, so it holds only while every
    // scanner in a test is plugged through Open: the first call waits for 1, the second for 2.
    EXPECT_TRUE(WaitForCount(static_cast<int32_t>(devices_.size() + 1)));
    ORVA::IDevice* device = nullptr;
    EXPECT_EQ(ORVA::STATUS_OK, Manager()->CreateDevice(&device, Info(serial).deviceType, serial));
    devices_.push_back(device);
    return device;
  }
  void TearDown() override {
    // Release comes before the base teardown because it still needs the manager. The loop takes
    // each pointer by reference, so ReleaseDevice gets the address of the stored one.
    for (auto*& d : devices_) Manager()->ReleaseDevice(&d);
    Chain::TearDown();
  }
  // Matches the whole command, arguments included: "tsi 1" does not match "tsi 10".
  static bool has(const std::vector<std::string>& sent, const std::string& command) {
    return std::find(sent.begin(), sent.end(), command) != sent.end();
  }
  std::vector<ORVA::IDevice*> devices_;
};

TEST_F(DeviceUi, InitBeepCounterPictureAndExitOnAHalvikWithABitmapDisplay) {
  ORVA::IDevice* device = Open("HALVIK_3", "UIE001");
  ASSERT_NE(device, nullptr);
  TakeCommands("UIE001");
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
  std::vector<std::string> sent = TakeCommands("UIE001");
  // Powered and restarted (the status bit was clear), the display switched on, and the host's
  // mark written last.
  EXPECT_TRUE(has(sent, "pow 100"));
  EXPECT_TRUE(has(sent, "hwr 10"));
  EXPECT_TRUE(has(sent, "tsi 1"));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ("ds 1", sent.back());

  ORVA::IChannel* channel = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->SetActiveChannel(&channel, ORVA::CHANNEL_HALVIK_TIR));
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(channel->IsActive());
  EXPECT_EQ(ORVA::STATUS_OK, device->DeActivateChannel());
  TakeCommands("UIE001");  // the channel's camera configuration on activation

  ORVA::IBeeper* beeper = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->GetBeeper(&beeper));
  ASSERT_NE(beeper, nullptr);
  beeper->SetVolume(60);
  EXPECT_EQ(ORVA::STATUS_OK, beeper->Beep(3));
  // Comparing the full list also fixes the order and rules out extra commands. Volume 60 must
  // arrive as hexadecimal 7f.
  EXPECT_EQ(TakeCommands("UIE001"), (std::vector<std::string>{"bvol 7f", "beep 03"}));

  ORVA::IEventCounter* counter = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->GetEventCounter(&counter));
  // Starts at -1, so a Read that reports success without storing a value fails the check.
  int32_t value = -1;
  EXPECT_EQ(ORVA::STATUS_OK, counter->Increment(1));
  EXPECT_EQ(ORVA::STATUS_OK, counter->Read(1, &value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(ORVA::STATUS_OK, counter->Clear(1));
  EXPECT_EQ(ORVA::STATUS_OK, counter->Read(1, &value));
  EXPECT_EQ(0, value);
  // Increment and the two Reads send one command each; Clear accounts for the three in the middle,
  // ending with a bare "pw ". The arguments must show as *** in the log.
  EXPECT_EQ(TakeCommands("UIE001"),
            (std::vector<std::string>{"ic 1", "rc 1", "pw ***", "cc ***", "pw ", "rc 1"}));

  ORVA::IBitmapDisplay* display = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->GetBitmapDisplay(&display));
  ASSERT_NE(display, nullptr);
  Img24Bit image;
  ASSERT_EQ(0, image.Alloc(320, 200, false));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = image.GetLine(y) + 3 * x;
      // Each colour byte follows its own formula, so swapped channels, a flip or a shift would
      // show up. Values wrap at 256: x = 40, y = 0 gives 280, stored as 24.
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  ASSERT_EQ(ORVA::STATUS_OK, display->ShowImage(image));
  const std::string png = sim::DisplayPicturePath("UIE001");
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(png); }, 10000)) << png;
  Img24Bit shown;
  FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(0, shown.LoadPNG(f, false));
  std::fclose(f);
  ASSERT_EQ(800, shown.GetWidth());
  ASSERT_EQ(480, shown.GetHeight());
  // Expected value after a trip through five bits per colour: the low three bits are dropped and
  // refilled from the top ones. 200 becomes 25, then 200 | 6 = 206; 0 and 255 stay as they are.
  auto five = [](uint8_t v) { return static_cast<uint8_t>((v >> 3) << 3 | (v >> 3) >> 2); };
  // Mismatches are counted so that a bad picture gives one failure, not up to 192000.
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c) wrong += shown.GetLine(y)[3 * x + c] != five(image.GetLine(y)[3 * x + c]);
  EXPECT_EQ(0, wrong) << "pixels differ from what was sent";
  EXPECT_EQ(0, shown.GetLine(300)[3 * 500]);  // outside the picture: still dark

  TakeCommands("UIE001");
  EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
  EXPECT_TRUE(has(TakeCommands("UIE001"), "tsi 1"));
  // The scanner keeps the host's mark: a second Init neither powers nor restarts it.
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
  sent = TakeCommands("UIE001");
  EXPECT_FALSE(has(sent, "pow 100"));
  EXPECT_FALSE(has(sent, "hwr 10"));
  EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
  // Here sent holds the second Init's commands; the guard word must not occur anywhere in a line.
  for (const auto& line : sent)
    EXPECT_EQ(std::string::npos, line.find(access_words::Get(access_words::Secret::EventCounterGuard)))
        << line;
}

TEST_F(DeviceUi, LedPanelOfASecondHalvik) {
  ORVA::IDevice* device = Open("HALVIK_2", "UIE002");
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, true));
  ORVA::ISignalDisplayLED* panel = nullptr;
  ASSERT_EQ(ORVA::STATUS_OK, device->GetSignalDisplayLED(&panel));
  ASSERT_NE(panel, nullptr);
  TakeCommands("UIE002");
  panel->Set_FingerLEDs(0x3, 0x1);
  panel->Set_QualityLEDs(0x0F00);
  std::vector<std::string> seen;
  // Polls, since the command may arrive after the setters return. Both setters end up in one
  // command: 3 is the first finger argument, and f01 is 0x0F00 | 0x1.
  ASSERT_TRUE(Eventually([&] {
    auto more = TakeCommands("UIE002");
    seen.insert(seen.end(), more.begin(), more.end());
    return has(seen, "sx 3 f01");
  }));
  EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
  EXPECT_TRUE(has(TakeCommands("UIE002"), "sx 0 0"));  // dark when released
}

TEST_F(DeviceUi, ASecondProcessIsRefusedWhileOneHoldsTheScanner) {
  ORVA::IDevice* device = Open("HALVIK_2", "UIE003");
  ASSERT_EQ(ORVA::STATUS_OK, device->Init(false, false));
  TakeCommands("UIE003");
  std::string out;
  // The probe exits with 0 whether refused or admitted; the outcome is the number it prints.
  ASSERT_EQ(0, Run({orva_test::BinPath("e2e_init_probe"), "UIE003"}, &out));
  EXPECT_EQ("-605\n", out);
  // The refused process only identified the scanner: its status register stays untouched.
  for (const auto& c : TakeCommands("UIE003")) EXPECT_NE(0, c.compare(0, 2, "ds")) << c;
  // Exit alone must free the scanner for the other process, as the device object is not released
  // until TearDown.
  EXPECT_EQ(ORVA::STATUS_OK, device->Exit());
  ASSERT_EQ(0, Run({orva_test::BinPath("e2e_init_probe"), "UIE003"}, &out));
  EXPECT_EQ("0\n", out);
}

}  // namespace
