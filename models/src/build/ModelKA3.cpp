// The 1000 ppi finger and ten-print channel of the ORVAR7B.
#include "BuildSupport.h"
#include "device_io/Device.h"
#include "models/ModelParams.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/ImgProcStep_SectionToFullImage_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrScaleX.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {

// Builds the channel in a fixed order: device query, parts, serial number, memory blocks, then one
// step list per capture mode, and Finish turns the collected result into the Channel. Returns
// nullptr when the parts can't be made.
Channel* ChannelFactory::CreateInstance_KA3(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  // Starts at 0 so that without a device bit 0x200 reads as clear and the shutter record gets 319;
  // a reply of 0x200 selects 90 instead.
  uint32_t ini1 = 0;
  if (comm) comm->ExecuteCmd("ini1", nullptr, device_io::ANSWER_HEX32, &ini1);
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {"pli", 255, 0};
  r.camera = {4, "pgn", NO_FW_CMD, "pofs", NO_FW_CMD, 0};
  r.shutter = ChannelPartConfig("psh", (ini1 & 0x200) ? 90 : 319, 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1920, 1408, 15, 0.0, 8};
  r.lineAnalyzer = {16, 256};
  ChannelBuild b({comm, type, production, mask, config});
  if (!b.MakeParts(r, "ORVA_Channel_KA3")) return nullptr;
  b.ReadSerialNumber();
  b.AddLegacyMemory(Region(0x0, 64, 4, 4), MEMORY_BLOCK_CHANNEL_PARAMS, true);
  // Both the firmware and the host defect-pixel steps below take this one block, so it has to be
  // added before any step list is built.
  IChannelMemory* dpc =
      b.AddBlockMemory(Region(0x28000000, 8192, 2, 128), MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, false);
  const bool pad = b.OnPad();
  ILineAnalyzerInfo* lana = b.AnalyzerInfo();

  // Each call of these helpers creates a new step object, so no two modes share one. With
  // std::nothrow a failed allocation puts a null pointer into the list instead of throwing.
  auto DPC = [&](int32_t key) {
    return new (std::nothrow) ImgProcStep_DefectPixelCorr_FW(comm, dpc, key, true);
  };
  auto SX = [] { return new (std::nothrow) ImgProcStep_GeoCorrScaleX_FW(); };
  auto LANA = [&] { return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(16, lana, true); };
  // The factor must match the ratio of capture to target resolution: 1000 / 2 = 500 for the 0500
  // modes, 1000 / 4 = 250 for FINGER_PREVIEW.
  auto DS = [](uint16_t f, bool p) { return new (std::nothrow) ImgProcStep_DownScale_SW(f, p); };
  auto PI = [](bool o) { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, o, true); };
  auto SECTION = [&] { return new (std::nothrow) ImgProcStep_SectionToFullImage_SW(lana, SIZE{1600, 1500}); };
  auto ROLL = [&] { return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(3, {{1, 4}, {3, 3}}, pad); };
  auto MTF = [] { return new (std::nothrow) ImgProcStep_MTFFilter_SW(MTF_Params_Ostrel_R7B_QZ20060710_2()); };
  // Fixes the arguments that these modes share and passes capture and target twice each.
  auto mode = [&](int32_t id, double capture, double target, int32_t cam, int32_t bufLen,
                  ImgProcStepList* l) {
    b.AddMode(new CaptureModeSettings_Default(id, 1270, 1000, capture, capture, target, target, cam, false, 3,
                                              bufLen, nullptr, l, 32, 32));
  };
  // Captured at 250 already, so unlike FINGER_PREVIEW it needs no downscaling step.
  mode(TENPRINT_PREVIEW, 250, 250, 130, 16, b.Steps({DPC(kDPFL), SX(), LANA(), PI(false)}));
  mode(TENPRINT_1000, 1000, 1000, 128, 16, b.Steps({DPC(kDPFS), SX(), LANA(), PI(false), MTF()}));
  // Captures at 1000 and halves on the host before PI; MtfPlaceholder stands where the 1000 ppi
  // mode has its real filter.
  mode(TENPRINT_0500, 1000, 500, 128, 16,
       b.Steps({DPC(kDPFS), SX(), LANA(), DS(2, true), PI(false), MtfPlaceholder()}));
  mode(FINGER_PREVIEW, 1000, 250, 136, 16, b.Steps({DPC(kDPFL), SX(), LANA(), DS(4, false), PI(false)}));
  mode(FINGER_FLAT_1000, 1000, 1000, 136, 16, b.Steps({DPC(kDPFS), SX(), LANA(), PI(false), MTF()}));
  mode(FINGER_FLAT_0500, 1000, 500, 136, 16,
       b.Steps({DPC(kDPFS), SX(), LANA(), DS(2, true), PI(false), MtfPlaceholder()}));
  // SECTION takes the place of LANA here and comes before ROLL. Rolling also gets 128 buffers
  // where the flat modes have 16.
  mode(FINGER_ROLL_1000, 1000, 1000, 139, 128,
       b.Steps({DPC(kDPFS), SX(), SECTION(), ROLL(), PI(true), MTF()}));
  // DS follows ROLL, so the roll is assembled from 1000 ppi data and only the result is halved.
  mode(FINGER_ROLL_0500, 1000, 500, 139, 128,
       b.Steps({DPC(kDPFS), SX(), SECTION(), ROLL(), DS(2, true), PI(true), MtfPlaceholder()}));
  mode(EVALUATION, 1000, 1000, 128, 16, b.Steps({DPC(kDPFS), SX(), LANA(), MTF()}));
  // Corrects defect pixels and X scale on the host, where the modes above use the firmware steps.
  mode(RAW_PREVIEW, 250, 250, 131, 16,
       b.Steps({new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, kDPFL, false, true), LANA(),
                new (std::nothrow) ImgProcStep_GeoCorrScaleX_SW(SIZE{1040, 756}, SIZE{800, 750},
                                                                Rect(50, 50, 50, 50), 1.18989)}));
  // Object size and margins are four times those of RAW_PREVIEW, as 1000 is to 250: 800x750
  // becomes 3200x3000 and 50 becomes 200. The scale factor 1.18989 is the same in both, so the two
  // must change together.
  b.AddMode(new CaptureModeSettings_WithBackCorrInit(
      RAW, 1270, 1000, 1000, 1000, 1000, 1000, 129, false, 3, 16, nullptr,
      b.Steps({new (std::nothrow) ImgProcStep_PixelSlopeOffsetCorr_SW(2),
               new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, kDPFS, false, true), LANA(),
               new (std::nothrow) ImgProcStep_GeoCorrScaleX_SW(SIZE{4112, 3024}, SIZE{3200, 3000},
                                                               Rect(200, 200, 200, 200), 1.18989),
               MTF()}),
      32, 32, 3, nullptr));
  ChannelTail tail;
  tail.stopWorkerOnStepChange = false;
  tail.loadMemoriesOnInit = false;
  return b.Finish(tail);
}

}  // namespace ORVA
