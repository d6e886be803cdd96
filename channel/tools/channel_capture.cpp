// orva-channel-capture [--test-model] SERIAL MODE COUNT FILE: takes one scanner into use,
// activates the channel of capture mode MODE (a name such as FINGER_FLAT_0500 or its number),
// captures COUNT images, post-processes the last one and saves it as FILE (the extension picks
// the format); then releases the scanner. With --test-model the scanner's channels are those of
// the test model, whatever the model's own builder makes (its rolled mode FINGER_ROLL_0500 gives
// one rolled print per image). Prints each step with its result and each image's properties;
// exit code 0 when every step succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "channel/IChannel.h"
#include "device/IDevice.h"
#include "device/Manager.h"
#include "image/ImgProps.h"
#include "models/ChannelFactory.h"
#include "models/TestModel.h"
#include "scanner/EnumNames.h"

namespace {

constexpr int32_t kWaitMs = 20000;

ORVA::IDevice* findDevice(ORVA::IManager* manager, const std::string& serial) {
  for (int i = 0; i < 100; ++i) {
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

int32_t modeOf(const std::string& text) {
  for (int32_t mode = ORVA::NONE; mode <= ORVA::LENS_EVALUATION; ++mode)
    if (ORVA::CaptureModeToString(mode) == text) return mode;
  return std::atoi(text.c_str());
}

bool report(const char* step, ORVA::StatusCode code) {
  std::printf("%s: %d (%s)\n", step, code, ORVA::StatusCodeToString(code).c_str());
  return code >= 0;
}

bool capture(ORVA::IDevice* device, int32_t mode, int count, const std::string& file) {
  ORVA::IChannel* channel = nullptr;
  if (!report("SetActiveChannel", device->SetActiveChannel(&channel, static_cast<ORVA::CaptureMode>(mode))) ||
      !channel)
    return false;
  if (!report("SetCaptureMode", channel->SetCaptureMode(mode, true))) return false;
  SIZE size{0, 0};
  if (report("GetResultImageSize", channel->GetResultImageSize(&size)))
    std::printf("  %d x %d pixels at %.0f ppi\n", size.cx, size.cy, channel->GetTargetResolutionX());
  if (!report("StartCapture", channel->StartCapture(static_cast<uint16_t>(count), false))) return false;
  bool ok = true;
  Img8Bit* image = nullptr;
  ImageContainer::ImageInfo info;
  for (int i = 0; i < count && ok; ++i) {
    ok = report("WaitForImage", channel->WaitForImage(kWaitMs, false)) &&
         report("GetNextImage", channel->GetNextImage(&image, &info, false, false));
    if (ok) std::printf("  image %d: status %d, frame time %.3f s\n", i + 1, info.imageNumber, info.time);
    if (ok && !info.meta.properties.empty())
      std::printf("  properties:%s\n", ImgProps_ToString(info.meta.properties).c_str());
  }
  Img8Bit* result = nullptr;
  ImageContainer::ImageInfo resultInfo;
  if (ok && report("PostprocessImage", channel->PostprocessImage(image, &info, &result, &resultInfo))) {
    ok = result->Save(file.c_str()) >= 0;
    std::printf("Saved %s: %s\n", file.c_str(), ok ? "yes" : "no");
  }
  ok = report("StopCapture", channel->StopCapture(true)) && ok;
  return report("DeActivateChannel", device->DeActivateChannel()) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool testModel = argc == 6 && std::string(argv[1]) == "--test-model";
  if (argc != 5 && !testModel) {
    std::fprintf(stderr, "usage: %s [--test-model] SERIAL MODE COUNT FILE\n", argv[0]);
    return 2;
  }
  if (testModel) {
    ORVA::ChannelFactory::SetBuilder(&ORVA::CreateTestModelChannel);
    ++argv;
  }
  ORVA::IManager* manager = ORVA::InitManager();
  ORVA::IDevice* device = findDevice(manager, argv[1]);
  bool ok = device != nullptr;
  if (!device) std::printf("%s: not listed\n", argv[1]);
  if (ok && (ok = report("Init", device->Init(false, false)))) {
    ok = capture(device, modeOf(argv[2]), std::atoi(argv[3]), argv[4]);
    ok = report("Exit", device->Exit()) && ok;
  }
  if (device) manager->ReleaseDevice(&device);
  ORVA::ExitManager();
  return ok ? 0 : 1;
}
