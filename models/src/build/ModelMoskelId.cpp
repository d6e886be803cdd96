// The single-finger MOSKEL_ID and MOSKEL_V1 channels: the HALVIK A sensor and its parameter sets
// behind a smaller platen, corrected on the host (defect pixels, a vertical shift, the trapezoid)
// with parameters from tagged scanner blocks. The V1 adds a rolled finger at 500 ppi.
#include "BuildSupport.h"
#include "device/EnumNames.h"
#include "models/ModelParams.h"
#include "models/ModelParamsHalvik.h"
#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_CropImage_SW.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_FillArea_SW.h"
#include "processing/ImgProcStep_FlipImage_SW.h"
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

Channel* buildMoskelId(bool rolls, const char* name, const ChannelArguments& a) {
  device_io::Device* comm = a.transport;
  const bool production = a.productionMode;
  PartRecords r;
  r.illumination = {production ? "pli" : NO_FW_CMD, 255, 0};
  r.camera = {1, "pgn", NO_FW_CMD, "pofs", NO_FW_CMD, 0};
  r.shutter = ChannelPartConfig("psh", 700, 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1792, 1280, 15, 0.0, 8};
  ChannelBuild b(a);
  PartChoice parts;
  parts.heater = false;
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
  auto RLA = [] { return new ImgProcStep_RemoveLineAnalyzer_SW(8, nullptr, false); };
  auto SHIFT = [&] { return new ImgProcStep_ShiftImage_SW(params, 4, required, comm, 1, pad, 255); };
  auto GEO = [&](const Rect& m) {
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
  auto DS = [] { return new ImgProcStep_DownScale_SW(2, true); };
  auto PI = [] { return new ImgProcStep_PerfectImage_SW(false, false, false); };
  auto CROP = [] { return new ImgProcStep_CropImage_SW(POINT{400, 750}, SIZE{800, 750}); };
  auto MTF = [] {
    MTF_Params mtf;
    return new ImgProcStep_MTFFilter_SW(MTF_Params_HALVIK_A(mtf, 1, 200, 30, 256, 257));
  };
  auto AVG = [] { return new ImgProcStep_AverageImages_SW(2, true); };
  auto PSO = [] { return new ImgProcStep_PixelSlopeOffsetCorr_SW(2); };
  auto mode = [&](int32_t id, double capture, double target, int32_t cam, int32_t bufLen,
                  ImgProcStepList* l) {
    if (id == TENPRINT_PREVIEW)
      b.AddMode(new CaptureModeSettings_WithBackCorrInit(id, 925, 735, capture, capture, target, target, cam,
                                                         false, 2, bufLen, nullptr, l, 16, 16, 3, nullptr));
    else
      b.AddMode(new CaptureModeSettings_Default(id, 925, 735, capture, capture, target, target, cam, false, 2,
                                                bufLen, nullptr, l, 16, 16));
  };
  const Rect raw(180, 380, 180, 50);
  mode(TENPRINT_PREVIEW, 500, 250, 0x81, 16, b.Steps({DPC(), RLA(), SHIFT(), GEO(none), FILL(), DS(), PI()}));
  mode(TENPRINT_0500, 500, 500, 0x81, 16, b.Steps({DPC(), RLA(), SHIFT(), GEO(none), FILL(), PI(), MTF()}));
  if (rolls)
    mode(FINGER_ROLL_0500, 500, 500, 0x85, 128,
         b.Steps({DPC(), RLA(), SHIFT(), WINDOW(),
                  new ImgProcStep_FingerprintRolling_SW(3, {{1, 6}, {3, 5}}, pad),
                  new ImgProcStep_PerfectImage_SW(false, true, true), MTF()}));
  mode(FINGER_PREVIEW, 500, 250, 0x81, 16, b.Steps({DPC(), RLA(), SHIFT(), GEO(none), CROP(), DS(), PI()}));
  mode(FINGER_FLAT_0500, 500, 500, 0x81, 16,
       b.Steps({DPC(), RLA(), SHIFT(), GEO(none), CROP(), PI(), MTF()}));
  mode(EVALUATION, 500, 500, 0x81, 16, b.Steps({DPC(), AVG(), RLA(), SHIFT(), GEO(none), FILL(), MTF()}));
  mode(RAW_PREVIEW, 250, 250, 0x83, 16, b.Steps({RLA()}));
  mode(RAW, 500, 500, 0x81, 16, b.Steps({PSO(), DPC(), AVG(), RLA(), SHIFT(), GEO(raw), FILL(), MTF()}));
  mode(LENS_EVALUATION, 500, 500, 0x81, 16,
       b.Steps({PSO(), DPC(), AVG(), RLA(), new ImgProcStep_FlipImage_SW(true, false), SHIFT(), GEO(raw),
                FILL(), MTF()}));
  ChannelTail tail;
  tail.brightnessOptimization = 1;
  tail.stopWorkerOnStepChange = false;
  tail.loadMemoriesOnInit = false;
  return b.Finish(tail);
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
