// The 1000 ppi ten-print and palm channel of the R7C scanners and of the R7: one build, in the
// form for the "V89." generation (firmware MTF filter, its own geometry tables) on R7C_MTF and
// R7_MTF. With the init flag the channel also gets its defect-pixel and calibration blocks and the
// firmware corrections that read them.
#include "BuildSupport.h"
#include "channel/BackgroundCorrectorHW.h"
#include "foundation/FunctionTrace.h"
#include "models/GeoTables_R7C.h"
#include "models/ModelParams.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_Interlace_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/ImgProcStep_SectionToFullImage_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/correction/ImgProcStep_OpticalAdjustment_FW.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

constexpr int32_t kGCPS = 0x47435053, kDPFP = 0x44504650;

// Holds what differs between the R7C and R7 factories; buildR7 treats everything else as common.
// The defect block is used only with the init flag, the geometry block with or without it.
struct R7Variant {
  const char* channelName;
  const char* traceName;
  bool v89;  // MTF filter steps and the "V89." tables
  ChannelMemoryGeometry defectBlock;
  ChannelMemoryGeometry geometryBlock;
  bool rollSection;  // FINGER_ROLL_1000 starts from a section placed into the full image
};

// The order matters: parts first, then the memory blocks, then the step makers that capture the
// block pointers, then the modes, and Finish last. The result is null if the parts or the line
// analyzer cannot be set up.
Channel* buildR7(const ChannelArguments& a, const R7Variant& v) {
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {"pli", 0xFF, 0};
  r.camera = {1, "pgn", NO_FW_CMD, "pofs", NO_FW_CMD, 0};
  r.shutter = ChannelPartConfig("psh", 320, 0xE2, 0xE3, 1, 0xE4, 0xE5, 0);
  r.lut = {0, 2047, 128, 1792, 1280, 15, 0.0, 8};
  r.lineAnalyzer = {8, 256};
  ChannelBuild b(a);
  if (!b.MakeParts(r, v.channelName) || !b.UseBivLineAnalyzer(r.lineAnalyzer)) return nullptr;
  // The trace below prints the serial number, so it has to be read first.
  b.ReadSerialNumber();
  FunctionTrace trace(b.Logger(), 16, v.traceName, "%s", b.Serial().c_str());

  device_io::Device* comm = a.transport;
  const bool init = a.productionMode;
  IChannelMemory* dpc = nullptr;
  if (init) dpc = b.AddBlockMemory(v.defectBlock, MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, true);
  // Added with or without the init flag, because the RAW geometry step takes it either way.
  IChannelMemory* geo = b.AddBlockMemory(v.geometryBlock, MEMORY_BLOCK_GEO_CORR_PARAMS, true);
  if (init) {
    // No step below takes these four blocks, so their pointers are not kept. Each pair is
    // contiguous: 0x18000000 plus 512 is 0x18000200, and 0x10000 plus 0x8000 is 0x18000, so
    // enlarging the first of a pair would run into the second.
    b.AddBlockMemory(Region(0x18000000, 512, 1, 128, true, 5, 512), MEMORY_BLOCK_CAMERA_HEAD, false);
    b.AddBlockMemory(Region(0x18000200, 512, 1, 128, true, 5, 512), MEMORY_BLOCK_CAMERA_HEAD_2, false);
    b.AddBlockMemory(Region(0x10000, 0x8000, 1, 128, true, 5, 0x8000), MEMORY_BLOCK_BASECAM_1, false);
    b.AddBlockMemory(Region(0x18000, 0x8000, 1, 128, true, 5, 0x8000), MEMORY_BLOCK_BASECAM_2, false);
  }
  const bool pad = b.OnPad();
  // Without a config table the granularity falls back to 1. Only the modes with hardware clipping
  // use it.
  const int32_t granularity = a.configTable ? a.configTable->GetActiveAreaParameterGranularity() : 1;
  ILineAnalyzerInfo* lana = b.AnalyzerInfo();

  // Steps a mode leaves out under the flags are null; the list refuses them.
  auto RLA = [&](bool number) {
    return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(8, lana, number);
  };
  // The key follows the capture resolution and the kind of mode: kDPPL at 125, kDPPP at 500 and
  // kDPPS at 1000, but kDPFP at 500 and kDPFS at 1000 for finger modes. FINGER_PREVIEW targets 250
  // yet is captured at 500, so it takes kDPFP. Without the init flag dpc is null, and no step is
  // made.
  auto DPC = [&](int32_t key) -> ImgProcStep* {
    return init ? new (std::nothrow) ImgProcStep_DefectPixelCorr_FW(comm, dpc, key, false) : nullptr;
  };
  auto MTF_FW = [&]() -> ImgProcStep* {
    return v.v89 ? new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm) : nullptr;
  };
  auto PI = [](bool rolled) { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, rolled, true); };
  auto DS = [] { return new (std::nothrow) ImgProcStep_DownScale_SW(2, true); };
  auto STF = [&] { return new (std::nothrow) ImgProcStep_SectionToFullImage_SW(lana, SIZE{1600, 1500}); };
  auto ROLL = [&](int selector, std::map<int32_t, int32_t> methods) {
    return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(selector, methods, pad);
  };
  auto PSO = [&]() -> ImgProcStep* {
    return init ? new (std::nothrow) ImgProcStep_PixelSlopeOffsetCorr_SW(2) : nullptr;
  };
  // The rectangles of the three geometry makers scale with the resolution: 64 at 125 ppi, 256 at
  // 500 and 512 at 1000 all come to the same length. A new resolution should keep that ratio.
  auto GEO125 = [&]() -> ImgProcStep* {
    const Rect m(64, 64, 64, 64);
    if (v.v89)
      return new (std::nothrow) ImgProcStep_GeoCorrTable_SW(GeoParams_Table_Double_R7C_v89_125PPI(m));
    return new (std::nothrow) ImgProcStep_GeoCorrTable_SW(GeoParams_Table_Double_R7C_125PPI(m));
  };
  auto GEO500 = [&]() -> ImgProcStep* {
    const Rect m(256, 256, 256, 256);
    if (v.v89)
      return new (std::nothrow) ImgProcStep_GeoCorrTable_SW(GeoParams_Table_Double_R7C_v89_500PPI(m));
    return new (std::nothrow) ImgProcStep_GeoCorrTable_SW(GeoParams_Table_Double_R7C_500PPI(m));
  };
  // Unlike the two makers above, this one hands over the geometry block and a tag along with the
  // table parameters.
  auto GEOMEM = [&]() -> ImgProcStep* {
    const Rect m(512, 512, 512, 512);
    if (v.v89)
      return new (std::nothrow)
          ImgProcStep_GeoCorrTable_SW(geo, kGCPS, false, GeoParams_Table_Double_FULL_R7C_v89(m), 1);
    return new (std::nothrow)
        ImgProcStep_GeoCorrTable_SW(geo, kGCPS, false, GeoParams_Table_Double_FULL_R7C(m), 1);
  };
  auto OA = [&]() -> ImgProcStep* {
    return init ? new (std::nothrow)
                      ImgProcStep_OpticalAdjustment_FW(comm, SIZE{4992, 5120}, 2, 4, 448, true, 42)
                : nullptr;
  };

  enum Kind { D, C, B };
  // The kind picks the settings class: C for hardware clipping, B for background correction with a
  // corrector of its own, D for the default. In the calls below, single goes with invalid 0 and a
  // buffer length of 4, while the others pass invalid 2. lanaOffs fills both offset arguments.
  auto mode = [&](int32_t id, Kind kind, double capture, double target, int32_t cam, bool single,
                  int32_t invalid, int32_t bufLen, int32_t lanaOffs, ImgProcStepList* l) {
    if (kind == C)
      b.AddMode(new CaptureModeSettings_WithHardwareClipping(
          id, 1000.0, 1000.0, capture, capture, target, target, cam, single, invalid, bufLen, nullptr, l,
          lanaOffs, lanaOffs, false, 0, nullptr, true, true, granularity));
    else if (kind == B)
      b.AddMode(new CaptureModeSettings_WithBackCorrInit(
          id, 1000.0, 1000.0, capture, capture, target, target, cam, single, invalid, bufLen, nullptr, l,
          lanaOffs, lanaOffs, 3, new OffsetImageCorrectorHW_sdi_ctp(b.Logger(), b.Serial(), comm)));
    else
      b.AddMode(new CaptureModeSettings_Default(id, 1000.0, 1000.0, capture, capture, target, target, cam,
                                                single, invalid, bufLen, nullptr, l, lanaOffs, lanaOffs));
  };
  mode(TENPRINT_PREVIEW, D, 125, 125, 0x85, false, 2, 16, 16, b.Steps({RLA(true), DPC(kDPPL)}));
  mode(TENPRINT_1000, C, 1000, 1000, 0x8C, true, 0, 4, 600,
       b.Steps({RLA(false), DPC(kDPPS), MTF_FW(), PI(false)}));
  mode(TENPRINT_0500, C, 500, 500, 0xAC, true, 0, 4, 600, b.Steps({RLA(false), DPC(kDPPP), PI(false)}));
  mode(PALMPRINT_PREVIEW, D, 125, 125, 0x85, false, 2, 16, 16, b.Steps({RLA(true), DPC(kDPPL)}));
  mode(PALMPRINT_1000, D, 1000, 1000, 0x86, true, 0, 4, 600,
       b.Steps({RLA(false), DPC(kDPPS), MTF_FW(), PI(false)}));
  mode(PALMPRINT_0500, D, 500, 500, 0xA4, true, 0, 4, 600, b.Steps({RLA(false), DPC(kDPPP), PI(false)}));
  // Captured at 500 for a target of 250, so DS() has to supply the factor of 2. The 125 ppi
  // previews are captured at their target resolution and need no such step.
  mode(FINGER_PREVIEW, D, 500, 250, 0xA9, false, 2, 16, 16, b.Steps({RLA(true), DPC(kDPFP), DS()}));
  mode(FINGER_FLAT_1000, D, 1000, 1000, 0x89, false, 2, 16, 16,
       b.Steps({RLA(true), DPC(kDPFS), MTF_FW(), PI(false)}));
  mode(FINGER_FLAT_0500, D, 500, 500, 0xA9, false, 2, 16, 16, b.Steps({RLA(true), DPC(kDPFP), PI(false)}));
  // The cast gives both arms of the conditional one type; pointers to two different step classes
  // would not compile. Rolled modes end with PI(true), flat ones with PI(false).
  mode(FINGER_ROLL_1000, D, 1000, 1000, 0x8A, false, 2, 128, 16,
       b.Steps({v.rollSection ? static_cast<ImgProcStep*>(STF()) : RLA(true), DPC(kDPFS), MTF_FW(),
                ROLL(3, {{1, 4}, {3, 3}}), PI(true)}));
  mode(FINGER_ROLL_0500, D, 500, 500, 0xA9, false, 2, 128, 16,
       b.Steps({RLA(true), DPC(kDPFP), ROLL(3, {{1, 6}, {3, 5}}), PI(true)}));
  // At 1000 ppi this mode starts with the section step on both variants, whatever rollSection
  // says; its 500 ppi form starts with line analyzer removal.
  mode(PXR1_VROLL_1000, D, 1000, 1000, 0x8A, false, 2, 128, 16,
       b.Steps({STF(), DPC(kDPFS), MTF_FW(), ROLL(2, {{2, 7}}), PI(true)}));
  mode(PXR1_VROLL_0500, D, 500, 500, 0xA9, false, 2, 128, 16,
       b.Steps({RLA(true), DPC(kDPFP), ROLL(2, {{2, 8}}), PI(true)}));
  mode(EVALUATION_PREVIEW, D, 125, 125, 0x85, false, 2, 16, 16, b.Steps({RLA(true), DPC(kDPPL)}));
  mode(EVALUATION, D, 1000, 1000, 0x87, true, 0, 4, 600, b.Steps({RLA(true), DPC(kDPPS), MTF_FW()}));
  // Without the init flag the defect-pixel and slope-offset steps drop out while the geometry step
  // stays, here and in the two RAW modes that follow.
  mode(RAW_PREVIEW_LOW, D, 125, 125, 0x82, false, 2, 16, 600,
       b.Steps({RLA(true), DPC(kDPPL), PSO(), GEO125()}));
  mode(RAW_PREVIEW, D, 500, 500, 0xA0, false, 2, 16, 600, b.Steps({RLA(true), DPC(kDPPP), PSO(), GEO500()}));
  // Interlacing comes first, so that the later steps work on its result. The MTF filter is the
  // software form here, and v89 alone decides on it, not the init flag.
  mode(RAW, D, 1000, 1000, 0x8F, false, 2, 4, 600,
       b.Steps({new (std::nothrow) ImgProcStep_Interlace_SW(lana), RLA(false), DPC(kDPPS), PSO(), GEOMEM(),
                v.v89 ? new (std::nothrow) ImgProcStep_MTFFilter_R7C_SW(comm) : nullptr}));
  // The optical adjustment reads the stripe positions the calibration wrote: all of its
  // corrections need the init flag, the MTF filter with them.
  mode(OPTICAL_ADJUSTMENT, D, 1000, 1000, 0x83, false, 2, 4, 600,
       b.Steps({RLA(false), DPC(kDPPS), init ? MTF_FW() : nullptr, OA()}));
  // The one mode of kind B, so the only one for which an offset corrector is created. Its image
  // loses the line analyzer and gets no other correction step.
  mode(BACKGROUND_CORRECTION, B, 1000, 1000, 0x84, false, 2, 4, 600, b.Steps({RLA(false)}));

  ChannelTail tail;
  tail.brightnessOptimization = 1;
  tail.stopWorkerOnStepChange = true;
  tail.loadMemoriesOnInit = true;
  return b.Finish(tail);
}

}  // namespace

Channel* ChannelFactory::CreateInstance_R7C(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  // Refuses other types before anything is built. The v89 flag below relies on this: past the
  // check, a type that is not CHANNEL_R7C_MTF can only be CHANNEL_R7C.
  if (type != CHANNEL_R7C && type != CHANNEL_R7C_MTF) return nullptr;
  R7Variant v{"ORVA_Channel_R7C",
              "ChannelFactory::CreateInstance_R7C",
              type == CHANNEL_R7C_MTF,
              Region(0x100000, 0x40000, 2, 128, true, 5, 0x20000),
              Region(0x180000, 0x10000, 2, 128, true, 5, 0x20000),
              true};
  return buildR7({comm, type, production, mask, config}, v);
}

Channel* ChannelFactory::CreateInstance_R7(device_io::Device* comm, int32_t type, bool production,
                                           int32_t mask, IConfigTable* config) {
  // The type is passed on as given and does not influence the variant: v89 is always on, and
  // FINGER_ROLL_1000 starts with line analyzer removal. The geometry block lies below the defect
  // block here, from 0x80000 to 0x90000, clear of 0x100000.
  R7Variant v{"ORVA_Channel_R7",
              "ChannelFactory::CreateInstance_R7",
              true,
              Region(0x100000, 0x20000, 2, 128, true, 5, 0x10000),
              Region(0x80000, 0x10000, 2, 128, true, 5, 0x20000),
              false};
  return buildR7({comm, type, production, mask, config}, v);
}

}  // namespace ORVA
