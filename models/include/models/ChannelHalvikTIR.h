#pragma once
// The HALVIK_TIR channel, the first channel of the HALVIK scanners with standby: built like the
// MOSKEL_ID_V2 channel, with its own geometry table, the scanner's MTF filters and three rolled
// modes.
#include <cstdint>

#include "image/GeoParams.h"
#include "models/ChannelSelfBuilt.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

class GeoParams_Table_Double_HALVIK_TIR12 : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_HALVIK_TIR12(const Rect& margins);
  ~GeoParams_Table_Double_HALVIK_TIR12() override = default;
};

class CaptureModeSettingsHalvikTIR : public CaptureModeSettingsSelfBuilt {
 public:
  CaptureModeSettingsHalvikTIR(int32_t mode, int32_t camMode, bool initializeBackCorr = false,
                               int32_t backCorrAvgParam = 0, IOffsetImageCorrectorHW* corrector = nullptr);
  void AddGeoCorrTable_FW(IChannelMemory* geometryBlock);
  void AddGeoCorrTable_SW(IChannelMemory* geometryBlock);
};

class ChannelHalvikTIR : public ChannelSelfBuilt {
 public:
  // The configuration table is not used.
  ChannelHalvikTIR(device_io::Device* comm, int32_t channelType, bool productionMode,
                   IConfigTable* configTable, int32_t channelSelectMask);
  ~ChannelHalvikTIR() override = default;

  StatusCode _InitializeCaptureModes();

 private:
  void _AddCaptureMode_TENPRINT_PREVIEW(IChannelMemory* geometryBlock);
  void _AddCaptureMode_TENPRINT_0500(IChannelMemory* geometryBlock);
  void _AddCaptureMode_FINGER_PREVIEW(IChannelMemory* geometryBlock);
  void _AddCaptureMode_FINGER_FLAT_0500(IChannelMemory* geometryBlock);
  void _AddCaptureMode_EVALUATION(IChannelMemory* geometryBlock);
  void _AddCaptureMode_RAW(IChannelMemory* geometryBlock);
  void _AddCaptureMode_FINGER_ROLL_0500(IChannelMemory* geometryBlock);
  void _AddCaptureMode_FINGER_ROLL_FLEXIBLE_0500(IChannelMemory* geometryBlock);
  void _AddCaptureMode_PXR1_VROLL_0500(IChannelMemory* geometryBlock);
};

}  // namespace ORVA
