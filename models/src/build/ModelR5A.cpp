// The 500 ppi (R5A) and 508 ppi (R5C) ten-print and palm channels: the firmware corrects defect
// pixels and geometry in production, the host sharpens the full-resolution modes with the masked
// MTF filter, one pair of sets for palm and ten-print modes, another for finger modes.
#include <map>

#include "BuildSupport.h"
#include "channel/IqeParamsArchive.h"
#include "foundation/FunctionTrace.h"
#include "models/ModelParams.h"
#include "models/ModelParamsR5Q4.h"
#include "processing/ImgProcStep_DownScale_SW.h"
#include "processing/ImgProcStep_PerfectImage_SW.h"
#include "processing/ImgProcStep_PixelSlopeOffsetCorr_SW.h"
#include "processing/ImgProcStep_RemoveLineAnalyzer_SW.h"
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

using MtfSetFn = MTF_Params& (*)(MTF_Params&, int);

// What tells the two models apart.
struct R5Variant {
  // The first name goes to MakeParts, the second to the function trace.
  const char* channelName;
  const char* functionName;
  double resolution;  // raw, capture and full target resolution
  // Selects the modes: R5A has FINGER_PREVIEW and PXR1_VROLL_0500, R5C has EVALUATION instead.
  bool r5c;
  // Each pair holds the averaged and the final sharpening set; SHARPEN picks the finger or the
  // palm pair.
  MtfSetFn fingerAvg, fingerFinal, palmAvg, palmFinal;
};

// Builds either channel from its variant. Table is the model's geometry class, constructed anew
// with the margins each step needs: none for the normal modes, 400 on each side for RAW.
template <class Table>
Channel* BuildR5(const R5Variant& v, const ChannelArguments& a) {
  PartRecords r;
  r.heater = {0xF5, 0xF4, 0xF8, 0xFA, 0xF1, 0x40};
  r.illumination = {"pli", 255, 0};
  r.camera = {4, "pgn", NO_FW_CMD, "pofs", NO_FW_CMD, 0};
  r.shutter = ChannelPartConfig("psh", 550, 226, 227, 0, 0, 0, 0);
  r.lut = {0, 2047, 512, 1792, 1280, 15, 0.0, 8};
  r.lineAnalyzer = {8, 256};
  ChannelBuild b(a);
  if (!b.MakeParts(r, v.channelName)) return nullptr;
  b.ReadSerialNumber();
  // Placed after ReadSerialNumber because the trace entry includes the serial number.
  FunctionTrace ft(b.Logger(), TRACE_INTERNAL, v.functionName, "%s", b.Serial().c_str());
  device_io::Device* comm = a.transport;
  const bool production = a.productionMode;
  const RECT none{0, 0, 0, 0}, raw{400, 400, 400, 400};

  // Both stay null outside production. The steps that take dpc are therefore created only under
  // the same condition, and any new use must follow it.
  IChannelMemory* dpc = nullptr;
  IqeParamsArchive* iqe = nullptr;
  if (production)
    dpc = b.AddBlockMemory(Region(0x28000000, 0x40000, 2, 128, true, 3, 0x10000),
                           MEMORY_BLOCK_DEFECT_PIXEL_PARAMS, false);
  // Added in both cases, because the sharpening filter takes this block outside production as
  // well.
  IChannelMemory* geo = b.AddBlockMemory(Region(0x28800000, 0x3000, 2, 128, true, 3, 0x10000),
                                         MEMORY_BLOCK_GEO_CORR_PARAMS, false);
  if (production)
    iqe = new IqeParamsArchive(b.AddBlockMemory(Region(0x28080000, 0x10000, 2, 128, true, 3, 0x10000),
                                                MEMORY_BLOCK_IQE_PARAMS, true),
                               3);
  const bool pad = b.OnPad();
  // The width comes from the analyzer part, so MakeParts must have succeeded before this line.
  const int32_t columns = b.Analyzer()->GetInfoWidth();
  ILineAnalyzerInfo* lana = b.AnalyzerInfo();

  auto LANA = [&] { return new (std::nothrow) ImgProcStep_RemoveLineAnalyzer_SW(columns, lana, true); };
  auto DS = [] { return new (std::nothrow) ImgProcStep_DownScale_SW(2, true); };
  auto PI = [](bool roll) { return new (std::nothrow) ImgProcStep_PerfectImage_SW(true, roll, true); };
  // The masked MTF filter with its two sets, and the line naming them.
  auto SHARPEN = [&](bool palm, bool required, const RECT& margins, const char* line) {
    // The chosen functions fill both records completely, so nothing needs to be set beforehand.
    MTF_Params avg, fin;
    (palm ? v.palmAvg : v.fingerAvg)(avg, 1);
    (palm ? v.palmFinal : v.fingerFinal)(fin, 1);
    ImgProcStep* s =
        new (std::nothrow) ImgProcStep_MTFFilterMasked_SW(geo, kGCFS, required, Table(margins), 1, avg, fin);
    // line is used as the format string and must hold exactly two %s, for the averaged set first
    // and the final set second.
    ft.Printf(TRACE_INFO, line, avg.name, fin.name);
    return s;
  };
  const char* const tenprint = "<< TENPRINT >> MTF filter (brand new style: '%s' / '%s')";
  const char* const palmprint = "<< PALMPRINT >> MTF filter (brand new style: '%s' / '%s')";
  const char* const flat = "<< FINGER_FLAT >> MTF filter (new style: '%s' / '%s')";
  const char* const roll = "<< FINGER_ROLL >> MTF filter (new style: '%s' / '%s')";
  const char* const vroll = "<< PXR1_VROLL_0500 >> MTF filter (new style: '%s' / '%s')";
  // Defect pixels, line removal and geometry (the firmware's corrections in production), then the
  // mode's own steps.
  auto STEPS = [&](const std::vector<ImgProcStep*>& rest) {
    // In production TENPRINT_0500 ends up with five steps: defect pixels, line removal, geometry,
    // sharpening, PI. Otherwise it has three: line removal, sharpening, PI.
    std::vector<ImgProcStep*> steps;
    if (production)
      steps.push_back(new (std::nothrow) ImgProcStep_DefectPixelCorr_FW(comm, dpc, kDPFS, true));
    steps.push_back(LANA());
    if (production)
      steps.push_back(new (std::nothrow) ImgProcStep_GeoCorrTable_FW(geo, kGCFS, true, Table(none), 1));
    steps.insert(steps.end(), rest.begin(), rest.end());
    return ChannelBuild::Steps(steps);
  };
  // methods is a map, so the order in which a caller writes the pairs has no effect.
  auto ROLL = [&](int selector, std::map<int32_t, int32_t> methods) {
    return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(selector, methods, pad);
  };
  // Half the resolution matches the factor 2 in DS: 250 for R5A and 254 for R5C. A preview mode
  // without DS would miss its target.
  const double full = v.resolution, preview = v.resolution / 2;
  auto mode = [&](int32_t id, double target, int32_t cam, int32_t bufLen, ImgProcStepList* l) {
    b.AddMode(new CaptureModeSettings_Default(id, full, full, full, full, target, target, cam, false, 2,
                                              bufLen, nullptr, l, 16, 16));
  };
  // The previews are halved and not sharpened, so they never use the masked filter.
  mode(TENPRINT_PREVIEW, preview, 0x85, 16, STEPS({DS(), PI(false)}));
  mode(TENPRINT_0500, full, 0x85, 16, STEPS({SHARPEN(true, true, none, tenprint), PI(false)}));
  mode(PALMPRINT_PREVIEW, preview, 0x85, 16, STEPS({DS(), PI(false)}));
  mode(PALMPRINT_0500, full, 0x85, 16, STEPS({SHARPEN(true, true, none, palmprint), PI(false)}));
  if (!v.r5c) mode(FINGER_PREVIEW, preview, 0x84, 128, STEPS({DS(), PI(false)}));
  mode(FINGER_FLAT_0500, full, 0x84, 128, STEPS({SHARPEN(false, true, none, flat), PI(false)}));
  // The roll is assembled before sharpening, so the filter works on the combined image and not on
  // single frames. PI gets true here, as in the other rolled mode.
  mode(FINGER_ROLL_0500, full, 0x84, 128,
       STEPS({ROLL(3, {{3, 5}, {1, 6}}), SHARPEN(false, true, none, roll), PI(true)}));
  // EVALUATION uses the palm sets and stops after sharpening, without PI.
  if (v.r5c)
    mode(EVALUATION, full, 0x85, 16, STEPS({SHARPEN(true, true, none, palmprint)}));
  else
    mode(PXR1_VROLL_0500, full, 0x84, 128,
         STEPS({ROLL(2, {{2, 8}}), SHARPEN(false, true, none, vroll), PI(true)}));
  // Stays empty outside production, yet RAW is still registered and then has no steps. In
  // production the host does the defect-pixel and geometry work that the firmware does for the
  // other modes.
  std::vector<ImgProcStep*> rawSteps;
  if (production) {
    rawSteps.push_back(new (std::nothrow) ImgProcStep_PixelSlopeOffsetCorr_SW(2));
    rawSteps.push_back(new (std::nothrow) ImgProcStep_DefectPixelCorr_SW(dpc, kDPFS, false, true));
    rawSteps.push_back(LANA());
    // Geometry and sharpening both use the 400 margins and must agree. Both also pass false for
    // required, unlike the normal modes.
    rawSteps.push_back(new (std::nothrow) ImgProcStep_GeoCorrTable_SW(geo, kGCFS, false, Table(raw), 1));
    rawSteps.push_back(SHARPEN(true, false, raw, "<< RAW >> MTF filter (brand new style: '%s' / '%s')"));
  }
  b.AddMode(new CaptureModeSettings_WithBackCorrInit(RAW, full, full, full, full, full, full, 0x81, false, 2,
                                                     16, nullptr, ChannelBuild::Steps(rawSteps), 16, 16, 3,
                                                     nullptr));
  ChannelTail tail;
  // Null outside production, where no archive was created.
  tail.iqeParams = iqe;
  return b.Finish(tail);
}

}  // namespace

Channel* ChannelFactory::CreateInstance_R5A(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  // Values follow the member order of R5Variant. The four functions share one type, so the
  // compiler won't notice if two are swapped.
  const R5Variant v{"ORVA_Channel_R5A",
                    "ChannelFactory::CreateInstance_R5A",
                    500.0,
                    false,
                    MTF_Params_R5A_Finger_Avg,
                    MTF_Params_R5A_Finger_Final,
                    MTF_Params_R5A_Palm_Avg,
                    MTF_Params_R5A_Palm_Final};
  return BuildR5<GeoParams_Table_Double_R5A>(v, {comm, type, production, mask, config});
}

Channel* ChannelFactory::CreateInstance_R5C(device_io::Device* comm, int32_t type, bool production,
                                            int32_t mask, IConfigTable* config) {
  // The 508 ppi resolution also sets the preview target, and true selects the R5C modes. The table
  // class in the call below must belong to the same model as these sets.
  const R5Variant v{"ORVA_Channel_R5C",
                    "ChannelFactory::CreateInstance_R5C",
                    508.0,
                    true,
                    MTF_Params_R5C_Finger_Avg,
                    MTF_Params_R5C_Finger_Final,
                    MTF_Params_R5C_Palm_Avg,
                    MTF_Params_R5C_Palm_Final};
  return BuildR5<GeoParams_Table_Double_R5C>(v, {comm, type, production, mask, config});
}

}  // namespace ORVA
