// The palm channel of the ORVAR7A: host corrections, trapezoid geometry at three scales and
// 2 x 2 micro-scans for 1000 and 500 ppi.
#include "BuildSupport.h"
#include "channel/CalibrationRects.h"
#include "channel/MicroScanSettings.h"
#include "models/ModelParams.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/EnumNames.h"

namespace ORVA {

Channel* ChannelFactory::CreateInstance_KA2(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  // Two channel types share this build; another type gets null before a part is made or the
  // scanner is asked anything.
  if (type != CHANNEL_KA2 && type != CHANNEL_KA2_V1) return nullptr;
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {"pli", 1, 0};
  r.camera = {4, "pgn", NO_FW_CMD, "pofs", "cr 0", 0};
  r.shutter = ChannelPartConfig("psh", 1000, 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1920, 1408, 15, 0.1, 8};
  r.lineAnalyzer = {16, 256};
  ChannelBuild b({comm, type, production, mask, config});
  if (!b.MakeParts(r, "ORVA_Channel_KA2")) return nullptr;
  b.ReadSerialNumber();
  const MTF_Params mtf = MTF_Params_KA2_02();
  IChannelMemory* params = b.AddLegacyMemory(Region(0x0, 64, 4, 4), MEMORY_BLOCK_CHANNEL_PARAMS, true);

  uint32_t size = 0;
  bool erase = false;
  std::string eeprom;
  ChannelMemoryGeometry region;
  // The scanner reports the size in bytes, while Region counts 2-byte words, hence the shift:
  // 32768 bytes become 16384 words. The erase flag is taken from the answer too.
  if (ChannelMemoryIO_BlockTransfer::GetBlockInfo(comm, 0x18000000, &size, &erase, &eeprom) == STATUS_OK) {
    region = Region(0x18000000, static_cast<int32_t>(size >> 1), 2, 128, erase, 10, 0);
    b.Logger()->Print(16, "EEPROM type found: %s --> size is %lu unsigned char.", eeprom.c_str(),
                      static_cast<unsigned long>(size));
  } else {
    // Without an answer the block is taken as 8192 words of 2 bytes, the 16384 bytes named in the
    // message, and is written without an erase.
    region = Region(0x18000000, 8192, 2, 128);
    b.Logger()->Print(16,
                      "EEPROM type found: %s --> size is 16384 unsigned char. (Autodetect not supported).",
                      eeprom.c_str());
  }
  IChannelMemory* dpc = b.AddBlockMemory(region, MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, true);
  // Held by a bare pointer until Finish takes it through the tail, and Finish also deletes it when
  // the channel cannot be made. An early return added in between would have to delete it.
  auto* rects = new CalibrationRects(params, 1);
  ILineAnalyzerInfo* lana = b.AnalyzerInfo();

  // A third of 500, about 166.67 ppi: the target of the four ten-print and palm previews and of
  // the low raw preview.
  const double low = 500.0 / 3.0;
  auto DPC = [&](int32_t key, bool required) {
    return new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, key, required, false);
  };
  auto LANA = [&](int32_t n, bool s) {
    return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(n, lana, s);
  };
  auto TCORR166 = [&] {
    return new (std::nothrow)
        ImgProcStep_GeoCorrTrapezCorr_SW(InitTrapezParams_KA2_166ppi(), SIZE{1148, 756}, low, low);
  };
  // Works on its own copy of the parameters, so one mode's object width does not reach another.
  // The 500 ppi modes ask for 4960, which DS halves to 2480; the 1000 ppi modes ask for 4964.
  auto TCORR1000 = [&](int32_t w) {
    TrapezParams t = InitTrapezParams_KA2_1000ppi();
    t.objWidth = w;
    return new (std::nothrow) ImgProcStep_GeoCorrTrapezCorr_SW(t, SIZE{9088, 6048}, 1000.0, 1000.0);
  };
  // Reduces by 4 in both directions, so the 3024 rows of a 500 ppi frame become 756, the height
  // TCORR166 is given.
  auto DSGRID = [] { return new (std::nothrow) ImgProcStep_DownScale_SW(4, 4, POINT{1, 2}, false); };
  auto DS = [] { return new (std::nothrow) ImgProcStep_DownScale_SW(2, true); };
  auto PI = [] { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, false, true); };
  auto MTF = [&] { return new (std::nothrow) ImgProcStep_MTFFilter_SW(mtf); };
  // Each call makes new settings for one mode. The 2 x 2 grid doubles the 4544 x 3024 frame to the
  // 9088 x 6048 the 1000 ppi geometry is given. The raw form adds two non-zero factors and a list
  // of four words, as many as the grid has positions.
  auto MS = [](bool raw) {
    const int32_t grid[2] = {2, 2}, units[2] = {800, 800}, shift[2] = {2, 2};
    if (!raw) return new MicroScanSettings(grid, 0.0, 0.0, units, shift, {});
    return new MicroScanSettings(grid, 0.2, 0.1, units, shift,
                                 {0x02000200, 0x13900200, 0x13901390, 0x02001390});
  };
  // Back correction: average parameter 2, no corrector.
  auto mode = [&](int32_t id, double capture, double target, int32_t cam, int32_t invalid, int32_t bufLen,
                  int32_t lanaOffs, bool backCorr, MicroScanSettings* ms, ImgProcStepList* l) {
    // The offset is passed twice. It is 600 for captures at 500 and 1000 and 150 for the low ones,
    // a quarter, just as 756 rows are a quarter of 3024.
    if (backCorr)
      b.AddMode(new CaptureModeSettings_WithBackCorrInit(id, 1720, 1395, capture, capture, target, target,
                                                         cam, false, invalid, bufLen, ms, l, lanaOffs,
                                                         lanaOffs, 2, nullptr));
    else
      b.AddMode(new CaptureModeSettings_Default(id, 1720, 1395, capture, capture, target, target, cam, false,
                                                invalid, bufLen, ms, l, lanaOffs, lanaOffs));
  };
  // Back correction is made by two modes, this one and TENPRINT_1000: one for camera mode 2 and
  // one for camera mode 0.
  mode(TENPRINT_PREVIEW_LOW, low, low, 2, 2, 16, 150, true, nullptr,
       b.Steps({DPC(kDPPL, true), LANA(16, false), TCORR166()}));
  // The defect step follows the reduction here because it uses kDPPL, the same key as the low
  // capture, so its positions must be met in a frame already reduced.
  mode(TENPRINT_PREVIEW, 500, low, 0, 2, 4, 600, false, nullptr,
       b.Steps({LANA(16, false), DSGRID(), DPC(kDPPL, true), TCORR166()}));
  mode(TENPRINT_1000, 1000, 1000, 0, 0, 4, 600, true, MS(false),
       b.Steps({DPC(kDPPS, true), LANA(32, false), TCORR1000(4964), PI(), MTF()}));
  // Still captured at 1000 with the micro-scan; DS after the geometry brings it to 500, and the
  // placeholder stands where TENPRINT_1000 sharpens.
  mode(TENPRINT_0500, 1000, 500, 0, 0, 4, 600, false, MS(false),
       b.Steps({DPC(kDPPS, true), LANA(32, false), TCORR1000(4960), DS(), PI(), MtfPlaceholder()}));
  // The four palm modes repeat the ten-print settings and step lists, with back correction off
  // throughout. A change to one family probably belongs in the other.
  mode(PALMPRINT_PREVIEW_LOW, low, low, 2, 2, 16, 150, false, nullptr,
       b.Steps({DPC(kDPPL, true), LANA(16, false), TCORR166()}));
  mode(PALMPRINT_PREVIEW, 500, low, 0, 2, 4, 600, false, nullptr,
       b.Steps({LANA(16, false), DSGRID(), DPC(kDPPL, true), TCORR166()}));
  mode(PALMPRINT_1000, 1000, 1000, 0, 0, 4, 600, false, MS(false),
       b.Steps({DPC(kDPPS, true), LANA(32, false), TCORR1000(4964), PI(), MTF()}));
  mode(PALMPRINT_0500, 1000, 500, 0, 0, 4, 600, false, MS(false),
       b.Steps({DPC(kDPPS, true), LANA(32, false), TCORR1000(4960), DS(), PI(), MtfPlaceholder()}));
  // The raw modes do not require the defect correction, and they use the plain trapezoid step with
  // margins in place of the TCORR forms.
  mode(RAW_PREVIEW_LOW, low, low, 2, 2, 16, 150, false, nullptr,
       b.Steps({DPC(kDPPL, false), LANA(16, true),
                new (std::nothrow) ImgProcStep_GeoCorrTrapez_SW(InitTrapezParams_KA2_166ppi(),
                                                                SIZE{1148, 756}, Rect(100, 25, 100, 25))}));
  // Stays at 500 ppi without DSGRID, so it needs its own defect key, kDPPP, and the 4544 x 3024
  // geometry.
  mode(RAW_PREVIEW, 500, 500, 0, 2, 7, 600, false, nullptr,
       b.Steps({DPC(kDPPP, false), LANA(16, true),
                new (std::nothrow) ImgProcStep_GeoCorrTrapez_SW(InitTrapezParams_KA2_500ppi(),
                                                                SIZE{4544, 3024}, Rect(250, 25, 250, 25))}));
  // The one raw mode that micro-scans, with the raw form of the settings, and the one that
  // sharpens; it has no PI step.
  mode(RAW, 1000, 1000, 0, 0, 4, 600, false, MS(true),
       b.Steps({DPC(kDPPS, false), LANA(32, false),
                new (std::nothrow) ImgProcStep_GeoCorrTrapez_SW(InitTrapezParams_KA2_1000ppi(),
                                                                SIZE{9088, 6048}, Rect(480, 25, 480, 25)),
                MTF()}));
  ChannelTail tail;
  tail.calibrationRects = rects;
  return b.Finish(tail);
}

}  // namespace ORVA
