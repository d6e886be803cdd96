/*
 * Builds the parts, scanner memory blocks and host correction steps for channels on one 3008 x
 * 2208 sensor. Make has to succeed first, because it fills the block pointers, the pad flag and
 * the required flag that the non-static step methods read. The step methods hand out new steps,
 * which a model gathers into a list in running order and passes to Mode; Finish then turns the
 * collected parts and modes into the channel. A step that comes back null is refused by the list,
 * so the build goes on without it.
 */
#include "HalvikSensor.h"

#include "models/ModelParams.h"
#include "models/ModelParamsHalvik.h"
#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_CropImage_SW.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_FillArea_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {
const SIZE kSource{3008, 2208};
}

bool HalvikSensor::Make(const char* channelName, int32_t shutterLimit, bool heater) {
  // Production mode changes two things: the illumination gets its command, and required_ ends up
  // false, so the defect, shift and geometry steps are built as not required.
  const bool production = b_.Arguments().productionMode;
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {production ? "pli" : NO_FW_CMD, 255, 0};
  r.camera = {1, "pgn", NO_FW_CMD, "pofs", NO_FW_CMD, 0};
  r.shutter = ChannelPartConfig("psh", shutterLimit, 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1792, 1280, 15, 0.0, 8};
  PartChoice parts;
  parts.heater = heater;
  // No line analyzer part is made, so there is no analyzer info to hand on; RemoveLineAnalyzer
  // passes nullptr for that reason.
  parts.lineAnalyzer = false;
  if (!b_.MakeParts(r, channelName, parts)) return false;
  b_.ReadSerialNumber();
  // 0x10000 words of 2 bytes give 131072 bytes. The geometry block below is half as long, and the
  // parameter block holds 64 words of 4 bytes and takes Region's default of no erase.
  defects_ = b_.AddBlockMemory(Region(0x28000000, 0x10000, 2, 128, true, 3, 0x10000),
                               MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, true);
  geometry_ = b_.AddBlockMemory(Region(0x28800000, 0x8000, 2, 128, true, 3, 0x10000),
                                MEMORY_BLOCK_GEO_CORR_PARAMS, true);
  params_ = b_.AddLegacyMemory(Region(0x0, 64, 4, 4), MEMORY_BLOCK_CHANNEL_PARAMS, true);
  // Asked once and kept, so that Shift, PadFill and Roll agree on the surface.
  pad_ = b_.OnPad();
  required_ = !production;
  return true;
}

ImgProcStep* HalvikSensor::DefectPixels() const {
  return new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(defects_, kDPFS, required_, true);
}

ImgProcStep* HalvikSensor::RemoveLineAnalyzer() const {
  return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(8, nullptr, false);
}

ImgProcStep* HalvikSensor::Shift() const {
  return new (std::nothrow)
      ImgProcStep_ShiftImage_SW(params_, 4, required_, b_.Arguments().transport, 1, pad_, 255);
}

// The margins go in twice, into the trapezoid model and into the step itself, and the two must
// stay equal.
ImgProcStep* HalvikSensor::Trapezoid(const Rect& m) const {
  const GeoCorrTrapez_Params_HALVIK_A model(RECT{m.left, m.top, m.right, m.bottom});
  return new (std::nothrow)
      ImgProcStep_GeoCorrTrapez_SW(geometry_, kGCFS, required_, model.GetTrapezParams(), kSource, m);
}

// Maps straight to the finger window, so a roll list needs neither Trapezoid nor FingerCrop. The
// object pair and the size repeat FingerCrop's 400, 750 and 800 x 750; change them together.
ImgProcStep* HalvikSensor::RollWindow() const {
  const GeoCorrTrapez_Params_HALVIK_A model(RECT{0, 0, 0, 0});
  const int32_t sensor[2] = {750, 1105}, object[2] = {400, 750};
  return new (std::nothrow)
      ImgProcStep_GeoCorrTrapezWindow_SW(geometry_, kGCFS, required_, model.GetTrapezParams(), kSource,
                                         Rect(0, 0, 0, 0), sensor, object, SIZE{800, 750});
}

// Null off the pad, which lets a list name this step without testing the surface itself.
ImgProcStep* HalvikSensor::PadFill() const {
  return pad_ ? new (std::nothrow) ImgProcStep_FillArea_SW(2, 50, 255) : nullptr;
}

ImgProcStep* HalvikSensor::Roll() const {
  return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(3, {{1, 6}, {3, 5}}, pad_);
}

ImgProcStep* HalvikSensor::Preview() {
  return new (std::nothrow) ImgProcStep_DownScale_SW(2, true);
}

ImgProcStep* HalvikSensor::PerfectImage() {
  return new (std::nothrow) ImgProcStep_PerfectImage_SW(false, false, false);
}

// Cuts columns 400 to 1199 and rows 750 to 1499 of the corrected platen image. The numbers count
// pixels before Preview halves them, so the cut has to come first.
ImgProcStep* HalvikSensor::FingerCrop() {
  return new (std::nothrow) ImgProcStep_CropImage_SW(POINT{400, 750}, SIZE{800, 750});
}

ImgProcStep* HalvikSensor::Average() {
  return new (std::nothrow) ImgProcStep_AverageImages_SW(2, true);
}

ImgProcStep* HalvikSensor::Sharpen(const MTF_Params& params) {
  return new (std::nothrow) ImgProcStep_MTFFilter_SW(params);
}

ImgProcStep* HalvikSensor::SharpenHalvikA() {
  MTF_Params mtf;
  return Sharpen(MTF_Params_HALVIK_A(mtf, 1, 200, 30, 256, 257));
}

ImgProcStep* HalvikSensor::SlopeOffset() {
  return new (std::nothrow) ImgProcStep_PixelSlopeOffsetCorr_SW(2);
}

// The two settings forms take the same leading arguments, so a change to one call usually belongs
// in the other as well.
void HalvikSensor::Mode(int32_t id, double capture, double target, int32_t cam, int32_t bufLen,
                        ImgProcStepList* l) {
  if (id == TENPRINT_PREVIEW)
    b_.AddMode(new CaptureModeSettings_WithBackCorrInit(id, 925, 735, capture, capture, target, target, cam,
                                                        false, 2, bufLen, nullptr, l, 16, 16, 3, nullptr));
  else
    b_.AddMode(new CaptureModeSettings_Default(id, 925, 735, capture, capture, target, target, cam, false, 2,
                                               bufLen, nullptr, l, 16, 16));
}

// Replaces three ChannelTail defaults: brightness optimization is 1 instead of 2 unless the caller
// passes another value, the worker keeps running on a step change, and the memories are not loaded
// on init.
Channel* HalvikSensor::Finish(int32_t brightnessOptimization) {
  ChannelTail tail;
  tail.brightnessOptimization = brightnessOptimization;
  tail.stopWorkerOnStepChange = false;
  tail.loadMemoriesOnInit = false;
  return b_.Finish(tail);
}

}  // namespace ORVA
