// orva-ui-parts SERIAL: takes one scanner into use and works its user-interface parts: a beep,
// the LEDs (housing LEDs or the LED panel), a test picture on the colour display; then releases
// it. Prints each step with its result; exit code 0 when Init and Exit succeeded.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "device/IBeeper.h"
#include "device/IBitmapDisplay.h"
#include "device/IDevice.h"
#include "device/ISignalDisplayLED.h"
#include "device/ISignalLED.h"
#include "device/Manager.h"
#include "image/Img24Bit.h"
#include "scanner/EnumNames.h"

namespace {

// Searches the list up to 100 times with 50 ms between rounds, so a scanner that turns up within
// about 5 s is still found. A device that matches but cannot be created is tried again in the next
// round. The caller has to release the returned device; nullptr means the time ran out.
ORVA::IDevice* findDevice(ORVA::IManager* manager, const std::string& serial) {
  for (int i = 0; i < 100; ++i) {
    // The count is asked for again at each step, as the list may change while it is being walked.
    for (int32_t index = 0; index < manager->GetDeviceCount(); ++index) {
      ORVA::DeviceInfo info;
      ORVA::IDevice* device = nullptr;
      if (manager->GetDeviceInfo(index, &info) == 0 && info.serialNumber == serial &&
          manager->CreateDevice(&device, static_cast<uint32_t>(index)) >= 0)
        return device;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// Colour bars over the top two thirds, a grey ramp below.
void testPicture(Img24Bit& image, int width, int height) {
  // The colours are listed as red, green, blue, while the image stores blue first, hence the
  // swapped indexes where they are copied.
  static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                     {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  image.Alloc(width, height, false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.GetLine(y) + 3 * x;
      if (y < height * 2 / 3) {
        // Integer division splits the width into eight bars: at width 800 each is 100 pixels wide,
        // and the last x, 799, gives 6392 / 800 = 7, still inside the table.
        const uint8_t* c = bars[x * 8 / width];
        p[2] = c[0], p[1] = c[1], p[0] = c[2];
      } else {
        // Dividing by width - 1 makes the ramp end on full white: at width 800, x = 799 gives
        // exactly 255.
        p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 255 / (width - 1));
      }
    }
}

// The results of the parts are printed but do not change the return value. Init fails on negative
// codes alone, so a positive one lets the run go on, whereas Exit must return 0 for success.
int run(const std::string& serial) {
  ORVA::IManager* manager = ORVA::InitManager();
  ORVA::IDevice* device = findDevice(manager, serial);
  if (!device) {
    std::printf("%s: not listed\n", serial.c_str());
    return 1;
  }
  ORVA::StatusCode code = device->Init(false, false);
  std::printf("Init: %d (%s)\n", code, ORVA::StatusCodeToString(code).c_str());
  if (code < 0) {
    manager->ReleaseDevice(&device);
    return 1;
  }
  ORVA::IBeeper* beeper = nullptr;
  // A part is used when its getter returns 0 and sets the pointer; otherwise its step is skipped
  // without a message. The same holds for the parts below.
  if (device->GetBeeper(&beeper) == 0 && beeper) {
    // The volume must be set in a statement of its own: the order in which the arguments of the
    // printf below are evaluated is not fixed.
    beeper->SetVolume(60);
    std::printf("Beep 3 at 60 %% (%s): %d\n", ORVA::BeeperTypeToString(beeper->GetBeeperType()).c_str(),
                beeper->Beep(3));
  }
  ORVA::ISignalLED* led = nullptr;
  if (device->GetSignalLED(&led) == 0 && led) {
    uint32_t leds = 0;
    std::printf("Housing LEDs on: %d\n", led->SetLEDs(0x3));
    led->GetLEDs(&leds);
    std::printf("Housing LEDs read back: 0x%x\n", leds);
  }
  ORVA::ISignalDisplayLED* panel = nullptr;
  if (device->GetSignalDisplayLED(&panel) == 0 && panel) {
    panel->Set_FingerLEDs(0x3FF, 0x3);
    panel->Set_QualityLEDs(0x00FF00);
    panel->Set_RollLEDs(0x1F000000);
    uint32_t l1 = 0, l2 = 0, quality = 0, roll = 0;
    panel->Get_FingerLEDs(&l1, &l2);
    panel->Get_QualityLEDs(&quality);
    panel->Get_RollLEDs(&roll);
    std::printf("LED panel: finger 0x%x 0x%x, quality 0x%x, roll 0x%x\n", l1, l2, quality, roll);
    // The pause has to come before Exit, or the LED values could still be unsent when the device
    // is shut down.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the panel's worker sends them
  }
  ORVA::IBitmapDisplay* display = nullptr;
  if (device->GetBitmapDisplay(&display) == 0 && display) {
    Img24Bit picture;
    // The picture takes the display's own size, so it fills the screen whatever the model.
    testPicture(picture, display->GetSize()->width, display->GetSize()->height);
    std::printf("Picture %dx%d on the display: %d\n", picture.GetWidth(), picture.GetHeight(),
                display->ShowImage(picture));
  }
  // Shutting down goes from the inside out: the device leaves use, is handed back to the manager,
  // and then the manager itself ends.
  code = device->Exit();
  std::printf("Exit: %d\n", code);
  manager->ReleaseDevice(&device);
  ORVA::ExitManager();
  return code == 0 ? 0 : 1;
}

}  // namespace

// Returns 2 for wrong usage and 1 for a failed run or an exception, so a caller can tell the two
// apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SERIAL\n", argv[0]);
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orva-ui-parts: %s\n", e.what());
    return 1;
  }
}
