// The single-finger channel of the QUORL scanners: no heater, camera settings or line analyzer, the
// LUT and the background correction on the host, geometry steps for the newer parameter formats
// only, and a flip chosen by a device option.
#include "BuildSupport.h"
#include "models/ModelParams.h"
#include "models/ModelParamsR5Q4.h"
#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_BackgroundCorrectionAndLUT_SW.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_FlipImage_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// Returns the preset when there is no configuration or the query fails. Resetting value after a
// failure discards anything the call may have written to it.
uint8_t Option(IConfigTable* config, uint8_t type, uint8_t preset) {
  uint8_t value = preset;
  if (config && config->GetDeviceOption(type, &value) != STATUS_OK) value = preset;
  return value;
}

}  // namespace

// Builds parts, memory blocks and modes. The device options are read once, before the step lists
// are made, so every mode gets the same flip and geometry choice.
Channel* ChannelFactory::CreateInstance_Q4A(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  PartRecords r;
  r.illumination = {NO_FW_CMD, 1, 0};
  r.shutter = ChannelPartConfig("fsh", 2047, 230, 231, 0, 0, 0, 0);
  r.lut = {0, 255, 72, 240, 160, 15, 0.0, 1};
  PartChoice parts;
  // The records for these parts stay unfilled in r because the parts aren't made.
  parts.heater = parts.camera = parts.lineAnalyzer = false;
  parts.softwareLut = true;
  ChannelBuild b({comm, type, production, mask, config});
  if (!b.MakeParts(r, "ORVA_Channel_Q4A", parts)) return nullptr;
  b.ReadSerialNumber();
  IChannelMemory* deviceParams =
      b.AddLegacyMemory(Region(0x0, 512, 1, 1), MEMORY_BLOCK_Q2_DEVICE_PARAMS, false);
  IChannelMemory* geo = b.AddLegacyMemory(Region(0x240, 160, 1, 1), MEMORY_BLOCK_GEO_CORR_PARAMS, true);

  const bool pad = b.OnPad();
  const uint8_t flip = Option(config, DEVICE_OPTION_FLIP_IMAGE, 0);
  // The combined option value sets both flags, so flipH and flipV can be true together.
  const bool flipH = flip == FLIP_IMAGE_HORIZONTAL || flip == FLIP_IMAGE_HORIZONTAL_VERTICAL;
  const bool flipV = flip == FLIP_IMAGE_VERTICAL || flip == FLIP_IMAGE_HORIZONTAL_VERTICAL;
  const uint8_t format = Option(config, DEVICE_OPTION_GEO_CORR_PARAM_FORMAT, 0);
  const bool newGeo = format == GEO_CORR_PARAM_FORMAT_ORVA_Q4 || format == GEO_CORR_PARAM_FORMAT_ORVA_DROMMEL;
  // All background-correction steps share this object. It is created after the early return above
  // and held by a bare pointer until the tail lists it as owned.
  auto* shared = new SharedChannelDataBackCorr();
  ILUT* lut = b.Lut();

  // Background correction, then the optional flip and geometry; required stored geometry only
  // outside production.
  auto HEAD = [&](bool raw, std::initializer_list<ImgProcStep*> rest) {
    std::vector<ImgProcStep*> steps{new (std::nothrow)
                                        ImgProcStep_BackgroundCorrectionAndLUT_SW(shared, lut)};
    // No flip step is added when both directions are off. When there is one, it precedes the
    // geometry steps, which then work on the flipped image.
    if (flipH || flipV) steps.push_back(new (std::nothrow) ImgProcStep_FlipImage_SW(flipH, flipV));
    if (newGeo) {
      // Only the raw variant keeps a margin of 200 on each side.
      const Rect margins = raw ? Rect(200, 200, 200, 200) : Rect(0, 0, 0, 0);
      const bool required = !raw && !production;
      const int32_t ears[2] = {5, 100};
      const GeoCorrTrapez_Params_Q4 trapez(margins);
      // The trapezoid step reads the geometry block and the table step the device parameter block.
      // Both are queued, each with its own built-in default parameters.
      steps.push_back(new (std::nothrow) ImgProcStep_GeoCorrTrapez_SW(
          geo, kGCFS, required, trapez.Record(), SIZE{1280, 1024}, margins, ears, true, true));
      steps.push_back(new (std::nothrow) ImgProcStep_GeoCorrTable_Q4_SW(
          deviceParams, -1, required, GeoParams_Table_Double_Q4(margins), ears, true, true));
    }
    steps.insert(steps.end(), rest);
    return ChannelBuild::Steps(steps);
  };
  auto DS = [] { return new (std::nothrow) ImgProcStep_DownScale_SW(2, true); };
  auto PI = [](bool o) { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, o, true); };
  auto AVG = [] { return new (std::nothrow) ImgProcStep_AverageImages_SW(2, true); };
  auto ROLL = [&] { return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(3, {{1, 6}, {3, 5}}, pad); };
  auto MTF = [] { return new (std::nothrow) ImgProcStep_MTFFilter_SW(MTF_Params_Q4()); };
  // Capture is fixed at 500 ppi, so only the target varies; a target of 250 needs the halving step
  // DS in its list.
  auto mode = [&](int32_t id, double target, ImgProcStepList* l) {
    b.AddMode(new CaptureModeSettings_Default(id, 500, 500, 500, 500, target, target, 128, false, 1, 128,
                                              nullptr, l, 16, 16));
  };
  mode(FINGER_PREVIEW, 250, HEAD(false, {DS(), PI(false)}));
  mode(FINGER_FLAT_0500, 500, HEAD(false, {PI(false), MTF()}));
  // Averages images and leaves out PI, as the result is meant to be measured after the filter
  // alone.
  mode(EVALUATION, 500, HEAD(false, {AVG(), MTF()}));
  mode(FINGER_ROLL_0500, 500, HEAD(false, {ROLL(), PI(true), MTF()}));
  // In production RAW runs the full chain with margins and without requiring stored geometry.
  // Otherwise its list is empty, so not even the background correction is applied.
  b.AddMode(new CaptureModeSettings_WithBackCorrInit(RAW, 500, 500, 500, 500, 500, 500, 128, false, 1, 16,
                                                     nullptr, production ? HEAD(true, {MTF()}) : b.Steps({}),
                                                     16, 16, 3, nullptr));
  ChannelTail tail;
  // Groups as (config && type matches) ? 3 : 1, so a missing configuration gives 1.
  tail.brightnessOptimization = config && config->GetDeviceType() == DEVICE_QUORL_Q4 ? 3 : 1;
  // The same pointer goes in twice: once for ownership, once as the data to use for background
  // correction.
  tail.ownedSharedData = {shared};
  tail.sharedBackCorr = shared;
  tail.stopWorkerOnStepChange = false;
  tail.loadMemoriesOnInit = false;
  return b.Finish(tail);
}

}  // namespace ORVA
