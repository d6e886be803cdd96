#pragma once
// The common ground of the model channels that build their own parts and capture modes (the
// MOSKEL_ID_V2 and HALVIK_TIR channels): the bare channel with the heater, illumination, camera
// settings, shutter and LUT of these scanners, the channel-parameter block, and the capture-mode
// settings that own a fresh step list.
#include <cstdint>
#include <string>

#include "channel/CaptureModeSettings.h"
#include "channel/Channel.h"
#include "channel/ImgProcStepList.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"

namespace ORVA {

class IChannelMemory;
class IConfigTable;
class ImgProcStep;

// Raw resolution fixed per model, 500 ppi capture and target, ring of 16, offsets 16/16.
class CaptureModeSettingsSelfBuilt : public CaptureModeSettings {
 public:
  CaptureModeSettingsSelfBuilt(int32_t mode, int32_t camMode, double rawResolutionX, double rawResolutionY,
                               bool initializeBackCorr, int32_t backCorrAvgParam,
                               IOffsetImageCorrectorHW* corrector);
  ~CaptureModeSettingsSelfBuilt() override = default;
  // The settings' own list (the channel deletes it with the settings).
  void AddStep(ImgProcStep* step);

 protected:
  // Geometry steps over the model's table, stored under "GCFS" in the scanner's word form; the
  // firmware step needs the stored table, the host step falls back to the built-in one.
  template <typename Table>
  void _AddGeoCorrTable(IChannelMemory* geometryBlock, bool inFirmware, const Rect& margins) {
    constexpr int32_t kGCFS = 0x47434653;
    if (inFirmware)
      AddStep(new ImgProcStep_GeoCorrTable_FW(geometryBlock, kGCFS, true, Table(margins), 1));
    else
      AddStep(new ImgProcStep_GeoCorrTable_SW(geometryBlock, kGCFS, false, Table(margins), 1));
  }
};

class ChannelSelfBuilt : public Channel {
 public:
  ~ChannelSelfBuilt() override = default;

  StatusCode EnableBackgroundCorrection(bool enable, bool newImage, bool prepare,
                                        double dirtThreshold) override;

 protected:
  // The logger is configured under loggerName; brightness by the illumination.
  ChannelSelfBuilt(device_io::Device* comm, int32_t channelType, bool productionMode,
                   int32_t channelSelectMask, const char* loggerName);

  // The geometry block of these scanners, appended to the memory list.
  IChannelMemory* _AddGeometryBlock();
  // Takes the settings; when filling them throws, the settings and their list go.
  template <typename Settings, typename Fill>
  void _AddCaptureMode(Settings* settings, Fill fill) {
    try {
      fill(*settings);
    } catch (...) {
      delete settings->GetImgProcStepList();
      delete settings;
      throw;
    }
    captureModeSettings.push_back(settings);
  }
  // NONE, then the id of every mode in list order.
  StatusCode _UpdateCaptureModeList();

  std::string memoryName_;  // the serial number the memory objects carry
};

}  // namespace ORVA
