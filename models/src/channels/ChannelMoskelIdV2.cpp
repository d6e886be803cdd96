/*
 * Builds six capture modes of a 500 ppi channel on the ChannelSelfBuilt base classes. The geometry
 * block is added first, the modes follow, and the list of supported modes is rebuilt last.
 * Geometry correction enters only EVALUATION and RAW, and only in production; the other methods
 * take the block pointer but leave it unused. Where a mode has an MTF filter, it is a software
 * step.
 */
#include "models/ChannelMoskelIdV2.h"

#include <new>

#include "SingleFingerSteps.h"
#include "channel/BackgroundCorrectorHW.h"
#include "models/ModelParams.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "scanner/EnumNames.h"

namespace ORVA {

CaptureModeSettingsMoskelIdV2::CaptureModeSettingsMoskelIdV2(int32_t mode, int32_t camMode, bool backCorr,
                                                             int32_t avgParam,
                                                             IOffsetImageCorrectorHW* corrector)
    : CaptureModeSettingsSelfBuilt(mode, camMode, 795.6, 618.3, backCorr, avgParam, corrector) {}

void CaptureModeSettingsMoskelIdV2::AddGeoCorrTable_FW(IChannelMemory* geo) {
  _AddGeoCorrTable<GeoParams_Table_Double_MoskelIdV2>(geo, true, Rect(0, 0, 0, 0));
}

// Uses the same table type as the firmware form but the rectangle (150, 300, 150, 100) instead of
// a zero one, so the two are not interchangeable.
void CaptureModeSettingsMoskelIdV2::AddGeoCorrTable_SW(IChannelMemory* geo) {
  _AddGeoCorrTable<GeoParams_Table_Double_MoskelIdV2>(geo, false, Rect(150, 300, 150, 100));
}

void CaptureModeSettingsMoskelIdV2::AddMTFFilter_SW() {
  AddStep(new (std::nothrow) ImgProcStep_MTFFilter_SW(MTF_Params_MoskelIdV2()));
}

namespace {
using namespace single_finger;
using Settings = CaptureModeSettingsMoskelIdV2;
}  // namespace

ChannelMoskelIdV2::ChannelMoskelIdV2(device_io::Device* comm, int32_t type, bool production, IConfigTable*,
                                     int32_t mask)
    : ChannelSelfBuilt(comm, type, production, mask, "ORVA_Channel_MoskelIdV2") {}

StatusCode ChannelMoskelIdV2::_InitializeCaptureModes() {
  IChannelMemory* geo = _AddGeometryBlock();
  _AddCaptureMode_TENPRINT_PREVIEW(geo);
  _AddCaptureMode_TENPRINT_0500(geo);
  _AddCaptureMode_FINGER_PREVIEW(geo);
  _AddCaptureMode_FINGER_FLAT_0500(geo);
  _AddCaptureMode_EVALUATION(geo);
  _AddCaptureMode_RAW(geo);
  return _UpdateCaptureModeList();
}

void ChannelMoskelIdV2::_AddCaptureMode_TENPRINT_PREVIEW(IChannelMemory*) {
  _AddCaptureMode(new Settings(TENPRINT_PREVIEW, 0x84), [](Settings& s) {
    s.SetTargetResolution(250.0, 250.0);
    s.AddStep(RLA());
    s.AddStep(DS());
    s.AddStep(PI());
  });
}

void ChannelMoskelIdV2::_AddCaptureMode_TENPRINT_0500(IChannelMemory*) {
  // The corrector has to exist before the settings object, whose constructor takes it. No other
  // mode here passes one.
  auto* corrector = new OffsetImageCorrectorHW_Shutter_ofc(logger, serialNumber, comm, shutter, 12);
  _AddCaptureMode(new Settings(TENPRINT_0500, 0x84, true, 3, corrector), [](Settings& s) {
    s.AddStep(RLA());
    s.AddStep(PI());
    // The filter follows PI() here and in FINGER_FLAT_0500, while in EVALUATION and RAW it comes
    // before averaging.
    s.AddMTFFilter_SW();
  });
}

void ChannelMoskelIdV2::_AddCaptureMode_FINGER_PREVIEW(IChannelMemory*) {
  _AddCaptureMode(new Settings(FINGER_PREVIEW, 0x86), [](Settings& s) {
    s.SetTargetResolution(250.0, 250.0);
    s.SetBufLen(128);
    s.AddStep(RLA());
    s.AddStep(CROP());
    s.AddStep(DS());
    s.AddStep(PI());
  });
}

void ChannelMoskelIdV2::_AddCaptureMode_FINGER_FLAT_0500(IChannelMemory*) {
  _AddCaptureMode(new Settings(FINGER_FLAT_0500, 0x86), [](Settings& s) {
    s.SetBufLen(128);
    s.AddStep(RLA());
    s.AddStep(CROP());
    s.AddStep(PI());
    s.AddMTFFilter_SW();
  });
}

void ChannelMoskelIdV2::_AddCaptureMode_EVALUATION(IChannelMemory* geo) {
  // This callback needs the capture for geo and for the member productionMode; the ones above use
  // neither and capture nothing.
  _AddCaptureMode(new Settings(EVALUATION, 0x84), [&](Settings& s) {
    s.AddStep(RLA());
    if (productionMode) s.AddGeoCorrTable_FW(geo);
    s.AddMTFFilter_SW();
    s.AddStep(AVG());
  });
}

void ChannelMoskelIdV2::_AddCaptureMode_RAW(IChannelMemory* geo) {
  _AddCaptureMode(new Settings(RAW, 0x80), [&](Settings& s) {
    s.AddStep(RLA());
    if (productionMode) {
      s.AddGeoCorrTable_SW(geo);
      s.AddMTFFilter_SW();
    }
    // Averaging stands outside the production test, so without production RAW still runs two
    // steps: line analyzer removal, then averaging.
    s.AddStep(AVG());
  });
}

}  // namespace ORVA
