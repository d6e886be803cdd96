// The 500 ppi finger and ten-print channel of the ORVAR5B and the first HALVIK scanners: the
// firmware shifts the image by a stored y offset per surface, seeded from its own shift value.
#include <cstdio>
#include <memory>

#include "BuildSupport.h"
#include "channel/IqeParamsArchive.h"
#include "device_io/Device.h"
#include "models/ModelParams.h"
#include "models/ModelParamsR5Q4.h"
#include "processing/ImgProcStep_AverageImages_SW.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_FillArea_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/correction/ImgProcStep_ShiftImage.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

// The probe, the seeding step and the shift steps of the modes all take this one tag, so the
// offsets probed and seeded here are the ones the modes look up.
constexpr int32_t kShiftTag = 4;
// The pad lies 30 rows below the glass.
constexpr int32_t kPadRows = 30;

// Outside production the stored offsets may be missing: seed both from the firmware's own shift.
void SeedShiftOffsets(device_io::Device* comm, IChannelMemory* params, bool pad) {
  if (!comm) return;
  char answer[256] = {};
  uint32_t value = 0;
  if (StatusFromComm(comm->ExecuteCmd("oy0", nullptr, device_io::ANSWER_TEXT, answer)) >= 0) {
    // A reply that fills the whole buffer would leave sscanf no end to stop at, hence the forced
    // terminator.
    answer[255] = 0;
    // The reply is read as hexadecimal, so "1E" gives 30. A reply that does not start with a hex
    // number gives 0, as does a failed command, and 0 ends the seeding below.
    if (std::sscanf(answer, "%x", &value) != 1) value = 0;
  }
  const auto shift = static_cast<int32_t>(value);
  if (shift <= 0) return;
  SIZE input{1600, 1500};
  StatusCode init;
  {
    // The probe asks for the offsets as required, as the modes other than RAW do, and only its
    // Init status is used. Its own scope ends it before a second step is made on the same memory.
    ImgProcStep_ShiftImage_FW probe(params, kShiftTag, true, comm, 1, pad);
    init = probe.Init(&input);
  }
  // Only a failed parameter read leads to seeding. On success the offsets exist and must not be
  // overwritten; after any other error they are left alone too.
  if (init != ERR_DEVICE_READ_PARAM) return;
  ImgProcStep_ShiftImage_FW seed(params, kShiftTag, false, comm, 1, pad);
  // The reported shift belongs to the surface in use, and the pad offset comes out 30 above the
  // other either way: a shift of 100 gives pad 100 and no-pad 70 with the pad on, no-pad 100 and
  // pad 130 without it.
  const int32_t other = pad ? shift - kPadRows : shift + kPadRows;
  seed.SetParameter(pad ? SHIFT_CONFIG_Y_OFFSET_PAD : SHIFT_CONFIG_Y_OFFSET_NO_PAD, std::to_string(shift));
  seed.SetParameter(pad ? SHIFT_CONFIG_Y_OFFSET_NO_PAD : SHIFT_CONFIG_Y_OFFSET_PAD, std::to_string(other));
}

}  // namespace

Channel* ChannelFactory::CreateInstance_R5B(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {"pli", 255, 0};
  r.camera = {1, "pgn", "dgn", "pofs", "", 0};
  r.shutter = ChannelPartConfig("psh", 700, 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1792, 1280, 15, 0.0, 8};
  r.lineAnalyzer = {8, 256};
  ChannelBuild b({comm, type, production, mask, config});
  if (!b.MakeParts(r, "ORVA_Channel_R5B")) return nullptr;
  b.ReadSerialNumber();
  const Rect none(0, 0, 0, 0), raw(180, 380, 180, 50);
  // These three stay null outside production. CORR and the RAW list test the same flag before they
  // use the blocks, so a new step that takes one needs that test too.
  IChannelMemory *dpc = nullptr, *geo = nullptr;
  IqeParamsArchive* iqe = nullptr;
  if (production) {
    dpc = b.AddBlockMemory(Region(0x28000000, 65536, 2, 128, true, 3, 65536),
                           MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, false);
    geo = b.AddBlockMemory(Region(0x28800000, 32768, 2, 128, true, 3, 65536), MEMORY_BLOCK_GEO_CORR_PARAMS,
                           false);
    b.AddLegacyMemory(Region(0x1000, 64, 4, 4), MEMORY_BLOCK_CAMERA_HEAD, true);
    iqe = new IqeParamsArchive(
        b.AddBlockMemory(Region(0x280D0000, 65536, 2, 128, true, 3, 65536), MEMORY_BLOCK_IQE_PARAMS, true),
        3);
  }
  IChannelMemory* params = b.AddLegacyMemory(Region(0x0, 64, 4, 4), MEMORY_BLOCK_CHANNEL_PARAMS, true);
  const bool pad = b.OnPad();
  // Has to follow the parameter block and the pad query, and to come before the modes, whose shift
  // steps, RAW apart, demand the stored offsets.
  if (!production) SeedShiftOffsets(comm, params, pad);
  ILineAnalyzerInfo* lana = b.AnalyzerInfo();

  // The firmware corrections of every mode, in production only.
  auto CORR = [&](std::initializer_list<ImgProcStep*> rest) {
    // In production a mode's own steps come after these two: FINGER_PREVIEW becomes defect pixels,
    // geometry, shift, line analyzer removal, downscale, PerfectImage.
    std::vector<ImgProcStep*> steps;
    if (production) {
      steps.push_back(new (std::nothrow) ImgProcStep_DefectPixelCorr_FW(comm, dpc, kDPFS, true));
      steps.push_back(new (std::nothrow)
                          ImgProcStep_GeoCorrTable_FW(geo, kGCFS, true, GeoParams_Table_Double_R5B(none), 0));
    }
    steps.insert(steps.end(), rest);
    return ChannelBuild::Steps(steps);
  };
  auto SHIFT = [&](bool required) {
    return new (std::nothrow) ImgProcStep_ShiftImage_FW(params, kShiftTag, required, comm, 1, pad);
  };
  auto LANA = [&] { return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(8, lana, true); };
  auto DS = [] { return new (std::nothrow) ImgProcStep_DownScale_SW(2, true); };
  // The depth follows the resolution: 25 rows after the halving in the 250 ppi preview cover the
  // same height as 50 rows at 500 ppi. Without the pad there is no fill step.
  auto FILL = [&](int32_t d) -> ImgProcStep* {
    return pad ? new (std::nothrow) ImgProcStep_FillArea_SW(FILL_TOP_ROWS, d, 255) : nullptr;
  };
  auto PI = [](bool o) { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, o, true); };
  auto AVG = [] { return new (std::nothrow) ImgProcStep_AverageImages_SW(2, true); };
  auto MTF = [] { return new (std::nothrow) ImgProcStep_MTFFilter_SW(MTF_Params_R5B()); };
  auto ROLL = [&] { return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(3, {{1, 6}, {3, 5}}, pad); };
  // Capture is fixed at 500 ppi, so a target of 250 needs DS() in the list to halve the image.
  auto mode = [&](int32_t id, double target, int32_t cam, int32_t bufLen, ImgProcStepList* l) {
    b.AddMode(new CaptureModeSettings_Default(id, 925, 735, 500, 500, target, target, cam, false, 2, bufLen,
                                              nullptr, l, 16, 16));
  };
  mode(TENPRINT_PREVIEW, 250, 128, 16, CORR({SHIFT(true), LANA(), DS(), FILL(25), PI(false)}));
  mode(TENPRINT_0500, 500, 128, 16, CORR({SHIFT(true), LANA(), FILL(50), PI(false), MTF()}));
  mode(FINGER_PREVIEW, 250, 132, 128, CORR({SHIFT(true), LANA(), DS(), PI(false)}));
  mode(FINGER_FLAT_0500, 500, 132, 128, CORR({SHIFT(true), LANA(), PI(false), MTF()}));
  mode(FINGER_ROLL_0500, 500, 132, 128, CORR({SHIFT(true), LANA(), ROLL(), PI(true), MTF()}));
  mode(EVALUATION, 500, 128, 16, CORR({SHIFT(true), LANA(), AVG(), FILL(50), MTF()}));
  // RAW corrects in software and reads both production blocks, so its list is empty outside
  // production. Its shift step is the one that does not require the stored offsets.
  ImgProcStepList* rawSteps =
      production
          ? b.Steps({new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, kDPFS, false, true), SHIFT(false),
                     AVG(), LANA(),
                     new (std::nothrow)
                         ImgProcStep_GeoCorrTable_SW(geo, kGCFS, false, GeoParams_Table_Double_R5B(raw), 0),
                     FILL(50), MTF()})
          : b.Steps({});
  b.AddMode(new CaptureModeSettings_WithBackCorrInit(RAW, 925, 735, 500, 500, 500, 500, 129, false, 2, 16,
                                                     nullptr, rawSteps, 16, 16, 3, nullptr));
  ChannelTail tail;
  tail.iqeParams = iqe;
  tail.stopWorkerOnStepChange = false;
  tail.loadMemoriesOnInit = false;
  return b.Finish(tail);
}

}  // namespace ORVA
