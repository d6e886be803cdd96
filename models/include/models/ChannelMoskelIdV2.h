/*
 * Declares a channel that is set up in two stages: construction first, then
 * _InitializeCaptureModes, which can report a StatusCode where a constructor cannot. The private
 * helpers each take the geometry block, so that a mode's settings can add a geometry step over the
 * table stored there. The inherited _AddCaptureMode puts filled settings on the channel's mode
 * list and deletes them with their step list when filling throws.
 */
#pragma once
// The MOSKEL_ID_V2 channel: a single-finger channel whose six capture modes the channel builds
// itself after construction, with its trapezoid geometry table and MTF set.
#include <cstdint>

#include "image/GeoParams.h"
#include "image/MTF_Filter.h"
#include "models/ChannelSelfBuilt.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

class GeoParams_Table_Double_MoskelIdV2 : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_MoskelIdV2(const Rect& margins);
  ~GeoParams_Table_Double_MoskelIdV2() override = default;
};

MTF_Params MTF_Params_MoskelIdV2();

class CaptureModeSettingsMoskelIdV2 : public CaptureModeSettingsSelfBuilt {
 public:
  CaptureModeSettingsMoskelIdV2(int32_t mode, int32_t camMode, bool initializeBackCorr = false,
                                int32_t backCorrAvgParam = 0, IOffsetImageCorrectorHW* corrector = nullptr);
  // In the inherited template the firmware step needs a table stored in the block, while the host
  // step can fall back to the built-in one.
  void AddGeoCorrTable_FW(IChannelMemory* geometryBlock);
  void AddGeoCorrTable_SW(IChannelMemory* geometryBlock);
  void AddMTFFilter_SW();
};

class ChannelMoskelIdV2 : public ChannelSelfBuilt {
 public:
  // The configuration table is not used.
  ChannelMoskelIdV2(device_io::Device* comm, int32_t channelType, bool productionMode,
                    IConfigTable* configTable, int32_t channelSelectMask);
  ~ChannelMoskelIdV2() override = default;

  StatusCode _InitializeCaptureModes();

 private:
  void _AddCaptureMode_TENPRINT_PREVIEW(IChannelMemory* geometryBlock);
  void _AddCaptureMode_TENPRINT_0500(IChannelMemory* geometryBlock);
  void _AddCaptureMode_FINGER_PREVIEW(IChannelMemory* geometryBlock);
  void _AddCaptureMode_FINGER_FLAT_0500(IChannelMemory* geometryBlock);
  void _AddCaptureMode_EVALUATION(IChannelMemory* geometryBlock);
  void _AddCaptureMode_RAW(IChannelMemory* geometryBlock);
};

}  // namespace ORVA
