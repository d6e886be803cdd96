/*
 * Builds nine capture modes of a 500 ppi channel, each as an ordered chain of image steps. The
 * geometry block is added first and its pointer handed to one method per mode, which creates a
 * settings object and fills its step list in a callback; the list of supported modes is rebuilt
 * last. Parts, channel memories and setting defaults come from the ChannelSelfBuilt base classes.
 * In every mode the production flag decides whether geometry correction is part of the chain.
 */
#include "models/ChannelHalvikTIR.h"

#include <map>
#include <new>

#include "SingleFingerSteps.h"
#include "channel/BackgroundCorrectorHW.h"
#include "models/ModelParams.h"
#include "processing/ImgProcStep_CropImageDynamic_SW.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "scanner/EnumNames.h"

namespace ORVA {

// Only the raw figures, 1162 by 626, are this model's own; the base sets capture and target
// resolution to 500 and the buffer length to 16.
CaptureModeSettingsHalvikTIR::CaptureModeSettingsHalvikTIR(int32_t mode, int32_t camMode, bool backCorr,
                                                           int32_t avgParam,
                                                           IOffsetImageCorrectorHW* corrector)
    : CaptureModeSettingsSelfBuilt(mode, camMode, 1162.0, 626.0, backCorr, avgParam, corrector) {}

// The firmware and software forms share one table type and a zero rectangle and differ only in the
// flag, so a change of geometry has to be made in both.
void CaptureModeSettingsHalvikTIR::AddGeoCorrTable_FW(IChannelMemory* geo) {
  _AddGeoCorrTable<GeoParams_Table_Double_HALVIK_TIR12>(geo, true, Rect(0, 0, 0, 0));
}

void CaptureModeSettingsHalvikTIR::AddGeoCorrTable_SW(IChannelMemory* geo) {
  _AddGeoCorrTable<GeoParams_Table_Double_HALVIK_TIR12>(geo, false, Rect(0, 0, 0, 0));
}

namespace {
// This channel always rolls with the pad parameters.
ImgProcStep* ROLL(int selector, const std::map<int32_t, int32_t>& methods) {
  return new (std::nothrow) ImgProcStep_FingerprintRolling_SW(selector, methods, true);
}
using Settings = CaptureModeSettingsHalvikTIR;
}  // namespace

ChannelHalvikTIR::ChannelHalvikTIR(device_io::Device* comm, int32_t type, bool production, IConfigTable*,
                                   int32_t mask)
    : ChannelSelfBuilt(comm, type, production, mask, "ORVA_Channel_HalvikTIR") {}

StatusCode ChannelHalvikTIR::_InitializeCaptureModes() {
  IChannelMemory* geo = _AddGeometryBlock();
  _AddCaptureMode_TENPRINT_PREVIEW(geo);
  _AddCaptureMode_TENPRINT_0500(geo);
  _AddCaptureMode_FINGER_PREVIEW(geo);
  _AddCaptureMode_FINGER_FLAT_0500(geo);
  _AddCaptureMode_EVALUATION(geo);
  _AddCaptureMode_RAW(geo);
  _AddCaptureMode_FINGER_ROLL_0500(geo);
  _AddCaptureMode_FINGER_ROLL_FLEXIBLE_0500(geo);
  _AddCaptureMode_PXR1_VROLL_0500(geo);
  return _UpdateCaptureModeList();
}

void ChannelHalvikTIR::_AddCaptureMode_TENPRINT_PREVIEW(IChannelMemory* geo) {
  // The callback captures geo by reference, so it has to run before this method returns, as in the
  // methods below. The target drops from the default 500 to 250, which is why DS() is in the
  // chain; it follows the geometry step, which therefore works at full resolution.
  _AddCaptureMode(new Settings(TENPRINT_PREVIEW, 0x84), [&](Settings& s) {
    s.SetTargetResolution(250.0, 250.0);
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(single_finger::DS());
    s.AddStep(single_finger::PI());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_TENPRINT_0500(IChannelMemory* geo) {
  // The only mode here that passes a corrector, together with the background correction flag and
  // an averaging parameter of 3. It takes the shutter, which the base constructor has made by
  // then.
  auto* corrector = new OffsetImageCorrectorHW_Shutter_ofc(logger, serialNumber, comm, shutter, 12);
  _AddCaptureMode(new Settings(TENPRINT_0500, 0x84, true, 3, corrector), [&](Settings& s) {
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm));
    s.AddStep(single_finger::PI());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_FINGER_PREVIEW(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(FINGER_PREVIEW, 0x86), [&](Settings& s) {
    s.SetTargetResolution(250.0, 250.0);
    s.SetBufLen(128);
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    // Cropping before DS() means that the crop counts in 500 ppi pixels and that only the cropped
    // area is scaled down.
    s.AddStep(single_finger::CROP());
    s.AddStep(single_finger::DS());
    s.AddStep(single_finger::PI());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_FINGER_FLAT_0500(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(FINGER_FLAT_0500, 0x86), [&](Settings& s) {
    s.SetBufLen(128);
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm));
    s.AddStep(single_finger::CROP());
    s.AddStep(single_finger::PI());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_EVALUATION(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(EVALUATION, 0x84), [&](Settings& s) {
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm));
    s.AddStep(single_finger::AVG());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_RAW(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(RAW, 0x80), [&](Settings& s) {
    s.AddStep(single_finger::RLA());
    // Geometry and MTF filter are the software forms here. Averaging goes with them, so outside
    // production only line analyzer removal is left.
    if (productionMode) {
      s.AddGeoCorrTable_SW(geo);
      s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_SW(comm));
      s.AddStep(single_finger::AVG());
    }
  });
}

void ChannelHalvikTIR::_AddCaptureMode_FINGER_ROLL_0500(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(FINGER_ROLL_0500, 0x86), [&](Settings& s) {
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm));
    // The crop precedes the rolling here, so rolling sees only the cropped area; the next two
    // modes roll over the uncropped image and crop afterwards.
    s.AddStep(single_finger::CROP());
    s.AddStep(ROLL(3, {{1, 6}, {3, 5}}));
    s.AddStep(single_finger::PI());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_FINGER_ROLL_FLEXIBLE_0500(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(FINGER_ROLL_FLEXIBLE_0500, 0x86), [&](Settings& s) {
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm));
    s.AddStep(ROLL(3, {{1, 6}, {3, 5}}));
    s.AddStep(new (std::nothrow) ImgProcStep_CropImageDynamic_SW(SIZE{800, 750}));
    s.AddStep(single_finger::PI());
  });
}

void ChannelHalvikTIR::_AddCaptureMode_PXR1_VROLL_0500(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(PXR1_VROLL_0500, 0x86), [&](Settings& s) {
    s.AddStep(single_finger::RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddStep(new (std::nothrow) ImgProcStep_MTFFilter_R7C_FW(comm));
    // Selector 2 goes with the single pair {2, 8}, where the two FINGER_ROLL modes use selector 3
    // with {1, 6} and {3, 5}.
    s.AddStep(ROLL(2, {{2, 8}}));
    s.AddStep(single_finger::CROP());
    s.AddStep(single_finger::PI());
  });
}

}  // namespace ORVA
