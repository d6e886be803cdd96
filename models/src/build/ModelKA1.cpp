// The 1000 ppi finger channel of the ORVAR7A.
#include "BuildSupport.h"
#include "models/ModelParams.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/ImgProcStep_SectionToFullImage_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {

// Makes parts and blocks first, then seven modes out of small step-making lambdas. The five finger
// modes correct defects and geometry with the firmware forms of the steps, while the two raw modes
// use the software forms on the same two blocks.
Channel* ChannelFactory::CreateInstance_KA1(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  PartRecords r;
  r.heater = {0xF7, 0xF6, 0xF9, 0xFB, 0xF1, 0x20};
  r.illumination = {"fli", 2, 0};
  r.camera = {2, "fgn", NO_FW_CMD, NO_FW_CMD, "kr 0", 0};
  r.shutter = ChannelPartConfig("fsh", 1600, 230, 231, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1920, 1408, 15, 0.0, 8};
  r.lineAnalyzer = {16, 256};
  ChannelBuild b({comm, type, production, mask, config});
  if (!b.MakeParts(r, "ORVA_Channel_KA1")) return nullptr;
  b.ReadSerialNumber();
  const Rect none(0, 0, 0, 0), raw(50, 225, 50, 25);
  // Registered with the builder only; no step below takes this block, so the returned pointer is
  // dropped.
  b.AddLegacyMemory(Region(0x0, 64, 4, 4), MEMORY_BLOCK_CHANNEL_PARAMS, true);
  // 8192 words of 2 bytes make 16384 bytes. This block and the geometry block are untagged and
  // written without an erase.
  IChannelMemory* dpc =
      b.AddBlockMemory(Region(0x28000000, 8192, 2, 128), MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, false);
  IChannelMemory* geo =
      b.AddBlockMemory(Region(0x28800000, 8192, 2, 128), MEMORY_BLOCK_GEO_CORR_PARAMS, false);
  const bool pad = b.OnPad();
  // The surface settles both the MTF set here and the flag that ROLL passes on.
  const MTF_Params mtf = pad ? MTF_Params_KA1_ORVAR7AW() : MTF_Params_KA1_ORVAR7A();
  ILineAnalyzerInfo* lana = b.AnalyzerInfo();

  // Each lambda call makes a new step for one list. The previews pass kDPFL with kGCFL, the other
  // modes kDPFS with kGCFS; keep the pair matched within a list.
  auto DPC = [&](int32_t key) {
    return new (std::nothrow) ImgProcStep_DefectPixelCorr_FW(comm, dpc, key, true);
  };
  auto LANA = [&] { return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(16, lana, true); };
  auto GEO = [&](int32_t key) {
    return new (std::nothrow)
        ImgProcStep_GeoCorrTable_FW(geo, key, true, GeoParams_Table_Double_KA1_01(none), 0);
  };
  auto DS = [](uint16_t f) { return new (std::nothrow) ImgProcStep_DownScale_SW(f, true); };
  auto PI = [](bool o) { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, o, true); };
  auto MTF = [&] { return new (std::nothrow) ImgProcStep_MTFFilter_SW(mtf); };
  // Takes the analyzer info itself. The roll lists therefore have no LANA step ahead of it, and
  // the analyzer rows are still in the frame when it runs.
  auto SECTION = [&] { return new (std::nothrow) ImgProcStep_SectionToFullImage_SW(lana, SIZE{1600, 1500}); };
  auto ROLL = [&] { return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(3, {{1, 2}, {3, 1}}, pad); };
  // Capture is fixed at 1000, so a finger mode with a lower target must bring the matching DS
  // step: factor 4 for 250, factor 2 for 500.
  auto mode = [&](int32_t id, double target, int32_t cam, int32_t bufLen, bool backCorr, ImgProcStepList* l) {
    if (backCorr)
      b.AddMode(new CaptureModeSettings_WithBackCorrInit(id, 1220, 1200, 1000, 1000, target, target, cam,
                                                         false, 2, bufLen, nullptr, l, 32, 32, 3, nullptr));
    else
      b.AddMode(new CaptureModeSettings_Default(id, 1220, 1200, 1000, 1000, target, target, cam, false, 2,
                                                bufLen, nullptr, l, 32, 32));
  };
  mode(FINGER_PREVIEW, 250, 130, 16, true, b.Steps({DPC(kDPFL), LANA(), GEO(kGCFL), DS(4), PI(false)}));
  mode(FINGER_FLAT_1000, 1000, 130, 16, false, b.Steps({DPC(kDPFS), LANA(), GEO(kGCFS), PI(false), MTF()}));
  // DS(2) takes the 1000 ppi image to 500, and the placeholder then fills the position MTF has in
  // the 1000 ppi list.
  mode(FINGER_FLAT_0500, 500, 130, 16, false,
       b.Steps({DPC(kDPFS), LANA(), GEO(kGCFS), DS(2), PI(false), MtfPlaceholder()}));
  // The sections have to be set into the full image before ROLL can join them, and sharpening
  // waits until the rolled image is complete.
  mode(FINGER_ROLL_1000, 1000, 132, 128, false,
       b.Steps({DPC(kDPFS), GEO(kGCFS), SECTION(), ROLL(), PI(true), MTF()}));
  // Halving comes after ROLL, so the rolling itself still works at 1000 ppi.
  mode(FINGER_ROLL_0500, 500, 132, 128, false,
       b.Steps({DPC(kDPFS), GEO(kGCFS), SECTION(), ROLL(), DS(2), PI(true), MtfPlaceholder()}));
  // Target equals capture, so nothing is scaled down even in this preview. The defect correction
  // is not required here, and the raw margins widen the geometry's window.
  mode(RAW_PREVIEW, 1000, 128, 16, true,
       b.Steps({new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, kDPFL, false, true), LANA(),
                new (std::nothrow)
                    ImgProcStep_GeoCorrTable_SW(geo, kGCFL, false, GeoParams_Table_Double_KA1_01(raw), 0)}));
  mode(RAW, 1000, 128, 16, false,
       b.Steps({new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, kDPFS, false, true), LANA(),
                new (std::nothrow)
                    ImgProcStep_GeoCorrTable_SW(geo, kGCFS, false, GeoParams_Table_Double_KA1_01(raw), 0),
                MTF()}));
  // The defaults apply: brightness optimization 2, the worker stops on a step change, and the
  // memories are loaded on init.
  ChannelTail tail;
  return b.Finish(tail);
}

}  // namespace ORVA
