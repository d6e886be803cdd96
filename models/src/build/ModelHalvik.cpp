// The 500 ppi channels of the HALVIK A, B and D and the MOSKEL: raw frames of a 925 x 735 ppi
// sensor corrected on the host (defect pixels, a vertical shift, the trapezoid), then cut, scaled,
// filtered and rolled. Their parameters live in tagged scanner blocks; nothing is corrected in the
// firmware.
#include "BuildSupport.h"
#include "device/ConfigTable.h"
#include "device/EnumNames.h"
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

namespace ORVA {
namespace {

enum class Variant { A, B, D, Moskel };

// The firmware of the A and B models lowered the shutter's range with minor version 36.
int32_t shutterLimit(Variant v, IConfigTable* config) {
  if (v == Variant::D || v == Variant::Moskel) return 700;
  auto* table = dynamic_cast<ConfigTable*>(config);
  const int32_t minor = table ? table->GetFirmwareMinorVersion() : 0;
  return minor < 36 ? 900 : 700;
}

Channel* buildHalvik(Variant v, const char* name, const ChannelArguments& a) {
  device_io::Device* comm = a.transport;
  const bool production = a.productionMode;
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {production ? "pli" : NO_FW_CMD, 255, 0};
  r.camera = {1, "pgn", NO_FW_CMD, "pofs", NO_FW_CMD, 0};
  r.shutter = ChannelPartConfig("psh", shutterLimit(v, a.configTable), 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1792, 1280, 15, 0.0, 8};
  ChannelBuild b(a);
  PartChoice parts;
  parts.heater = v == Variant::B;
  parts.lineAnalyzer = false;
  if (!b.MakeParts(r, name, parts)) return nullptr;
  b.ReadSerialNumber();
  IChannelMemory* dpc = b.AddBlockMemory(Region(0x28000000, 0x10000, 2, 128, true, 3, 0x10000),
                                         MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, true);
  IChannelMemory* geo = b.AddBlockMemory(Region(0x28800000, 0x8000, 2, 128, true, 3, 0x10000),
                                         MEMORY_BLOCK_GEO_CORR_PARAMS, true);
  IChannelMemory* params = b.AddLegacyMemory(Region(0x0, 64, 4, 4), MEMORY_BLOCK_CHANNEL_PARAMS, true);
  const bool pad = b.OnPad();
  const bool required = !production;
  const SIZE source{3008, 2208};
  const Rect none(0, 0, 0, 0);

  auto DPC = [&] { return new ImgProcStep_DefectPixelCorr_SW(dpc, kDPFS, required, true); };
  auto LANA = [] { return new ImgProcStep_RemoveLineAnalyzer_SW(8, nullptr, false); };
  auto SHIFT = [&] { return new ImgProcStep_ShiftImage_SW(params, 4, required, comm, 1, pad, 255); };
  auto TRAPEZ = [&](const Rect& m) {
    const GeoCorrTrapez_Params_HALVIK_A model(RECT{m.left, m.top, m.right, m.bottom});
    return new ImgProcStep_GeoCorrTrapez_SW(geo, kGCFS, required, model.GetTrapezParams(), source, m);
  };
  auto WINDOW = [&] {
    const GeoCorrTrapez_Params_HALVIK_A model(RECT{0, 0, 0, 0});
    const int32_t sensor[2] = {750, 1105}, object[2] = {400, 750};
    return new ImgProcStep_GeoCorrTrapezWindow_SW(geo, kGCFS, required, model.GetTrapezParams(), source, none,
                                                  sensor, object, SIZE{800, 750});
  };
  // Only the full-platen modes fill the pad's rim; the finger window lies inside it.
  auto FILL = [&]() -> ImgProcStep* { return pad ? new ImgProcStep_FillArea_SW(2, 50, 255) : nullptr; };
  auto PREVIEW = [] { return new ImgProcStep_DownScale_SW(2, true); };
  auto FINISH = [] { return new ImgProcStep_PerfectImage_SW(false, false, false); };
  auto CROP = [] { return new ImgProcStep_CropImage_SW(POINT{400, 750}, SIZE{800, 750}); };
  auto SHARPEN = [&] {
    MTF_Params mtf;
    if (v == Variant::B)
      mtf = MTF_Params_R5B();
    else
      MTF_Params_HALVIK_A(mtf, 1, 200, 30, 256, 257);
    return new ImgProcStep_MTFFilter_SW(mtf);
  };
  auto AVERAGE = [] { return new ImgProcStep_AverageImages_SW(2, true); };
  auto ROLL = [&] { return new ImgProcStep_FingerprintRolling_SW(3, {{3, 5}, {1, 6}}, pad); };
  auto mode = [&](int32_t id, double target, int32_t cam, int32_t bufLen, ImgProcStepList* l) {
    if (id == TENPRINT_PREVIEW)
      b.AddMode(new CaptureModeSettings_WithBackCorrInit(id, 925, 735, 500, 500, target, target, cam, false,
                                                         2, bufLen, nullptr, l, 16, 16, 3, nullptr));
    else
      b.AddMode(new CaptureModeSettings_Default(id, 925, 735, 500, 500, target, target, cam, false, 2, bufLen,
                                                nullptr, l, 16, 16));
  };
  mode(TENPRINT_PREVIEW, 250, 0x81, 16,
       b.Steps({DPC(), LANA(), SHIFT(), TRAPEZ(none), FILL(), PREVIEW(), FINISH()}));
  mode(TENPRINT_0500, 500, 0x81, 16,
       b.Steps({DPC(), LANA(), SHIFT(), TRAPEZ(none), FILL(), FINISH(), SHARPEN()}));
  mode(FINGER_PREVIEW, 250, 0x81, 16,
       b.Steps({DPC(), LANA(), SHIFT(), TRAPEZ(none), CROP(), PREVIEW(), FINISH()}));
  mode(FINGER_FLAT_0500, 500, 0x81, 16,
       b.Steps({DPC(), LANA(), SHIFT(), TRAPEZ(none), CROP(), FINISH(), SHARPEN()}));
  mode(FINGER_ROLL_0500, 500, 0x85, 128,
       b.Steps({DPC(), LANA(), SHIFT(), WINDOW(), ROLL(), new ImgProcStep_PerfectImage_SW(false, true, true),
                SHARPEN()}));
  mode(EVALUATION, 500, 0x81, 16,
       b.Steps({DPC(), AVERAGE(), LANA(), SHIFT(), TRAPEZ(none), FILL(), SHARPEN()}));
  mode(RAW, 500, 0x81, 16,
       b.Steps({new ImgProcStep_PixelSlopeOffsetCorr_SW(2), DPC(), AVERAGE(), LANA(), SHIFT(),
                TRAPEZ(Rect(180, 380, 180, 50)), FILL(), SHARPEN()}));
  ChannelTail tail;
  tail.brightnessOptimization = 1;
  tail.stopWorkerOnStepChange = false;
  tail.loadMemoriesOnInit = false;
  return b.Finish(tail);
}

}  // namespace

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
