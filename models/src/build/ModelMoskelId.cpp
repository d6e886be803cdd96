// The single-finger MOSKEL_ID and MOSKEL_V1 channels: the HALVIK A sensor and its parameter sets
// behind a smaller platen, corrected on the host (defect pixels, a vertical shift, the trapezoid)
// with parameters from tagged scanner blocks. The V1 adds a rolled finger at 500 ppi.
#include "HalvikSensor.h"
#include "models/ModelParams.h"
#include "models/ModelParamsHalvik.h"
#include "processing/ImgProcStep_FlipImage_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// Registers the modes shared by both channels; rolls only adds FINGER_ROLL_0500 and changes
// nothing else. Returns nullptr if the sensor can't be made.
Channel* buildMoskelId(bool rolls, const char* name, const ChannelArguments& a) {
  HalvikSensor s(a);
  if (!s.Make(name, 700, false)) return nullptr;
  // Steps is overloaded, and the spelled-out pointer type picks the initializer_list version. It
  // also lets the braced lists below mix different step classes, each converted to ImgProcStep*.
  ImgProcStepList* (*steps)(std::initializer_list<ImgProcStep*>) = &ChannelBuild::Steps;
  // Margins for the two modes that call Trapezoid(raw), RAW and LENS_EVALUATION; the others call
  // it without an argument.
  const Rect raw(180, 380, 180, 50);
  auto MTF = &HalvikSensor::SharpenHalvikA;
  // Capture stays at 500 although the target is 250, so the corrections run before the Preview
  // step, on data at capture resolution.
  s.Mode(TENPRINT_PREVIEW, 500, 250, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(), s.PadFill(),
                HalvikSensor::Preview(), HalvikSensor::PerfectImage()}));
  s.Mode(TENPRINT_0500, 500, 500, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(), s.PadFill(),
                HalvikSensor::PerfectImage(), MTF()}));
  // A roll skips Trapezoid and PadFill and uses RollWindow and Roll instead. It has its own camera
  // value and 128 buffers, and a perfect-image step built here with different flags from the flat
  // modes.
  if (rolls)
    s.Mode(FINGER_ROLL_0500, 500, 500, 0x85, 128,
           steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.RollWindow(), s.Roll(),
                  new (std::nothrow) ImgProcStep_PerfectImage_SW(false, true, true), MTF()}));
  // The finger modes have FingerCrop where the ten-print modes have PadFill. It comes before
  // Preview, so it cuts the image at capture resolution.
  s.Mode(FINGER_PREVIEW, 500, 250, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(),
                HalvikSensor::FingerCrop(), HalvikSensor::Preview(), HalvikSensor::PerfectImage()}));
  s.Mode(FINGER_FLAT_0500, 500, 500, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(),
                HalvikSensor::FingerCrop(), HalvikSensor::PerfectImage(), MTF()}));
  // Averages images and leaves out PerfectImage.
  s.Mode(EVALUATION, 500, 500, 0x81, 16,
         steps({s.DefectPixels(), HalvikSensor::Average(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(),
                s.PadFill(), MTF()}));
  // Line analyzer removal is the only step, so defect pixels and the trapezoid stay uncorrected in
  // this mode.
  s.Mode(RAW_PREVIEW, 250, 250, 0x83, 16, steps({s.RemoveLineAnalyzer()}));
  // SlopeOffset runs first, ahead of the defect-pixel step.
  s.Mode(RAW, 500, 500, 0x81, 16,
         steps({HalvikSensor::SlopeOffset(), s.DefectPixels(), HalvikSensor::Average(),
                s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(raw), s.PadFill(), MTF()}));
  // The RAW list plus a horizontal flip, placed before Shift and Trapezoid so that both work on
  // the mirrored image.
  s.Mode(LENS_EVALUATION, 500, 500, 0x81, 16,
         steps({HalvikSensor::SlopeOffset(), s.DefectPixels(), HalvikSensor::Average(),
                s.RemoveLineAnalyzer(), new (std::nothrow) ImgProcStep_FlipImage_SW(true, false), s.Shift(),
                s.Trapezoid(raw), s.PadFill(), MTF()}));
  return s.Finish();
}

}  // namespace

Channel* ChannelFactory::CreateInstance_MOSKEL_ID(device_io::Device* comm, int32_t type, bool production,
                                                  int32_t mask, IConfigTable* config) {
  return buildMoskelId(false, "ORVA_Channel_MOSKEL_ID", {comm, type, production, mask, config});
}

Channel* ChannelFactory::CreateInstance_MOSKEL_V1(device_io::Device* comm, int32_t type, bool production,
                                                  int32_t mask, IConfigTable* config) {
  return buildMoskelId(true, "ORVA_Channel_MOSKEL_V1", {comm, type, production, mask, config});
}

}  // namespace ORVA
