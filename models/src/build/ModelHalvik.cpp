// The 500 ppi channels of the HALVIK A, B and D and the MOSKEL: raw frames of a 925 x 735 ppi
// sensor corrected on the host (defect pixels, a vertical shift, the trapezoid), then cut, scaled,
// filtered and rolled. Their parameters live in tagged scanner blocks; nothing is corrected in the
// firmware.
#include "HalvikSensor.h"
#include "models/ModelParams.h"
#include "models/ModelParamsHalvik.h"
#include "models/ModelParamsR5Q4.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// Selects what differs in buildHalvik: the shutter limit, the heater and the sharpening set. D and
// Moskel get the same values for all three.
enum class Variant { A, B, D, Moskel };

// The firmware of the A and B models lowered the shutter's range with minor version 36.
int32_t shutterLimit(Variant v, IConfigTable* config) {
  // These two return before config is looked at, so it plays no part in their limit.
  if (v == Variant::D || v == Variant::Moskel) return 700;
  auto* table = dynamic_cast<ConfigTable*>(config);
  // The cast gives null for a null config or another implementation; the minor version then counts
  // as 0 and the wider range applies. Version 35 gives 900, version 36 gives 700.
  const int32_t minor = table ? table->GetFirmwareMinorVersion() : 0;
  return minor < 36 ? 900 : 700;
}

// Registers seven modes around one core order: defect pixels, line analyzer removal, shift,
// geometry. Defects are corrected while pixels still sit at their sensor positions, before the
// shift and the trapezoid move them.
Channel* buildHalvik(Variant v, const char* name, const ChannelArguments& a) {
  HalvikSensor s(a);
  if (!s.Make(name, shutterLimit(v, a.configTable), v == Variant::B)) return nullptr;
  // Steps is overloaded; the spelled-out pointer type picks the initializer_list form, which auto
  // could not do.
  ImgProcStepList* (*steps)(std::initializer_list<ImgProcStep*>) = &ChannelBuild::Steps;
  const Rect raw(180, 380, 180, 50);
  // Makes a new step on each call, so that no two lists hold the same one. B sharpens with the R5B
  // set, the other variants with the HALVIK A set.
  auto SHARPEN = [v] {
    return v == Variant::B ? HalvikSensor::Sharpen(MTF_Params_R5B()) : HalvikSensor::SharpenHalvikA();
  };
  s.Mode(TENPRINT_PREVIEW, 500, 250, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(), s.PadFill(),
                HalvikSensor::Preview(), HalvikSensor::PerfectImage()}));
  s.Mode(TENPRINT_0500, 500, 500, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(), s.PadFill(),
                HalvikSensor::PerfectImage(), SHARPEN()}));
  // The crop gives 800 x 750 at 500 ppi, and Preview halves that to 400 x 375 at the 250 ppi
  // target.
  s.Mode(FINGER_PREVIEW, 500, 250, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(),
                HalvikSensor::FingerCrop(), HalvikSensor::Preview(), HalvikSensor::PerfectImage()}));
  s.Mode(FINGER_FLAT_0500, 500, 500, 0x81, 16,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(),
                HalvikSensor::FingerCrop(), HalvikSensor::PerfectImage(), SHARPEN()}));
  // RollWindow already delivers the finger image that Roll works on. The buffer length is 128 here
  // against 16 in the other modes.
  s.Mode(FINGER_ROLL_0500, 500, 500, 0x85, 128,
         steps({s.DefectPixels(), s.RemoveLineAnalyzer(), s.Shift(), s.RollWindow(), s.Roll(),
                new (std::nothrow) ImgProcStep_PerfectImage_SW(false, true, true), SHARPEN()}));
  // Averaging runs after the defect correction but before the shift and the trapezoid, so it
  // combines pixels at the same sensor position.
  s.Mode(EVALUATION, 500, 500, 0x81, 16,
         steps({s.DefectPixels(), HalvikSensor::Average(), s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(),
                s.PadFill(), SHARPEN()}));
  // The slope and offset step leads, ahead of the defect correction, and the margins make the
  // trapezoid take in more than the platen.
  s.Mode(RAW, 500, 500, 0x81, 16,
         steps({HalvikSensor::SlopeOffset(), s.DefectPixels(), HalvikSensor::Average(),
                s.RemoveLineAnalyzer(), s.Shift(), s.Trapezoid(raw), s.PadFill(), SHARPEN()}));
  return s.Finish();
}

}  // namespace

// This factory and the three below differ in variant and channel name alone; the braces fill
// ChannelArguments in order, so the arguments must keep their sequence.
Channel* ChannelFactory::CreateInstance_HALVIK_A(device_io::Device* comm, int32_t type, bool production,
                                                 int32_t mask, IConfigTable* config) {
  return buildHalvik(Variant::A, "ORVA_Channel_HALVIK_A", {comm, type, production, mask, config});
}

Channel* ChannelFactory::CreateInstance_HALVIK_B(device_io::Device* comm, int32_t type, bool production,
                                                 int32_t mask, IConfigTable* config) {
  return buildHalvik(Variant::B, "ORVA_Channel_HALVIK_B", {comm, type, production, mask, config});
}

Channel* ChannelFactory::CreateInstance_HALVIK_D(device_io::Device* comm, int32_t type, bool production,
                                                 int32_t mask, IConfigTable* config) {
  return buildHalvik(Variant::D, "ORVA_Channel_HALVIK_D", {comm, type, production, mask, config});
}

Channel* ChannelFactory::CreateInstance_MOSKEL(device_io::Device* comm, int32_t type, bool production,
                                               int32_t mask, IConfigTable* config) {
  return buildHalvik(Variant::Moskel, "ORVA_Channel_MOSKEL", {comm, type, production, mask, config});
}

}  // namespace ORVA
