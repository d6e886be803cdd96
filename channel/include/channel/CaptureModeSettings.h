/*
 * Bundles the values that describe one capture mode, so that a mode can be looked up, copied and
 * handed on as one object. A model's builder fills an object once through the long constructor,
 * and users then read it through plain getters. Only the geometry, ring length, target resolution
 * and corrector have setters of their own. The three derived classes add no state and differ only
 * in the arguments they pass to the base. Assignment carries a mode into an object that already
 * exists.
 */
#pragma once
// One capture mode of one channel: resolutions, camera mode, ring size, frames worthless after a
// change, micro-scan settings, step list, info-line position, background-correction start and
// clipping of the camera window. The image geometry block is what the scanner reported last.
#include <cstdint>
#include <memory>

#include "device_io/Device.h"

class TraceChannel;

namespace ORVA {

class MicroScanSettings;
class ImgProcStepList;
// Declaring the name is enough for a shared_ptr member, but the source file that wraps a raw
// pointer in one needs the full type there.
class IOffsetImageCorrectorHW;

// Width, Height, OffsX, OffsY, CamFeatures, FrameTime, MirrorX, MirrorY, Interlace, FeatureCamMode.
using ImageGeometry = device_io::ImageInfo;

class CaptureModeSettings {
 public:
  // All 21 arguments go by position, and many neighbours share a type or convert silently, so two
  // swapped resolutions or an int in place of a bool still compile. Check the order against this
  // list when adding a mode.
  CaptureModeSettings(int32_t mode, double rawResolutionX, double rawResolutionY, double captureResolutionX,
                      double captureResolutionY, double targetResolutionX, double targetResolutionY,
                      int32_t camMode, bool singleShotMode, int32_t invalidImageCount, int32_t bufLen,
                      MicroScanSettings* microScanSettings, ImgProcStepList* stepList, int32_t lanaOffsX,
                      int32_t lanaOffsY, bool initializeBackCorr, int32_t backCorrAvgParam,
                      IOffsetImageCorrectorHW* offsetImageCorrector, bool supportsClipToActiveArea,
                      bool verticalFlipActiveArea, int32_t activeAreaParameterGranularity);
  // The acquisition worker's own copy.
  CaptureModeSettings();
  // The copy shares the micro-scan settings and the step list; the corrector gains a share.
  CaptureModeSettings& operator=(const CaptureModeSettings& other);
  // With copy construction deleted, a copy takes two steps: build an empty object with the default
  // constructor, then assign to it.
  CaptureModeSettings(const CaptureModeSettings&) = delete;
  // Virtual because the modes are held as base pointers, and deleting a derived mode through one
  // needs it.
  virtual ~CaptureModeSettings();

  // Forgets the mode (micro-scan settings and step list are dropped, not deleted); the geometry
  // block stays.
  void Reset();

  void SetImageGeometry(const ImageGeometry& geometry) { geometry_ = geometry; }
  // The reference points at the member itself, so a later SetImageGeometry changes what its holder
  // sees. Copy the block to keep the old values.
  const ImageGeometry& GetImageGeometry() const { return geometry_; }
  void SetBufLen(int32_t bufLen) { BufLen = bufLen; }
  // Stores both axes as given, without a range check, and leaves the raw and capture resolutions
  // alone.
  void SetTargetResolution(double x, double y) {
    TargetResolutionX = x;
    TargetResolutionY = y;
  }
  void SetOffsetImageCorrector(IOffsetImageCorrectorHW* corrector);
  // Returns a share by value, so the corrector stays alive for the caller even if this object is
  // given another one or destroyed meanwhile.
  std::shared_ptr<IOffsetImageCorrectorHW> GetOffsetImageCorrector() const { return OffsetImageCorrector; }

  int32_t GetMode() const { return Mode; }
  double GetRawResolutionX() const { return RawResolutionX; }
  double GetRawResolutionY() const { return RawResolutionY; }
  double GetCaptureResolutionX() const { return CaptureResolutionX; }
  double GetCaptureResolutionY() const { return CaptureResolutionY; }
  double GetTargetResolutionX() const { return TargetResolutionX; }
  double GetTargetResolutionY() const { return TargetResolutionY; }
  int32_t GetCamMode() const { return CamMode; }
  bool GetSingleShotMode() const { return SingleShotMode; }
  int32_t GetInvalidImageCount() const { return InvalidImageCount; }
  int32_t GetBufLen() const { return BufLen; }
  // Null for a mode without micro-scanning, so ask HasMicroScanSettings before using the result.
  MicroScanSettings* GetMicroScanSettings() const { return MicroScanSettings_; }
  bool HasMicroScanSettings() const { return MicroScanSettings_ != nullptr; }
  ImgProcStepList* GetImgProcStepList() const { return ImgProcStepList_; }
  int32_t GetLanaOffsX() const { return LanaOffsX; }
  int32_t GetLanaOffsY() const { return LanaOffsY; }
  bool GetInitializeBackCorr() const { return InitializeBackCorr; }
  int32_t GetBackCorrAvgParam() const { return BackCorrAvgParam; }
  bool GetSupportsClipToActiveArea() const { return SupportsClipToActiveArea; }
  bool GetVerticalFlipActiveArea() const { return VerticalFlipActiveArea; }
  int32_t GetActiveAreaParameterGranularity() const { return ActiveAreaParameterGranularity; }

  // The record at level 64 under the function trace "CaptureModeSettings::Dump".
  void Dump(TraceChannel* trace, const char* label) const;

 private:
  MicroScanSettings* MicroScanSettings_ = nullptr;
  int32_t Mode = 1;
  double RawResolutionX = 0, RawResolutionY = 0;
  double CaptureResolutionX = 0, CaptureResolutionY = 0;
  double TargetResolutionX = 0, TargetResolutionY = 0;
  int32_t CamMode = -1;
  bool SingleShotMode = false;
  int32_t InvalidImageCount = 0;
  ImageGeometry geometry_;
  int32_t BufLen = 0;
  ImgProcStepList* ImgProcStepList_ = nullptr;
  int32_t LanaOffsX = 0, LanaOffsY = 0;
  bool InitializeBackCorr = false;
  int32_t BackCorrAvgParam = 0;
  // Counted, unlike the micro-scan settings and the step list, which are plain pointers here. The
  // corrector is freed when its last holder lets go.
  std::shared_ptr<IOffsetImageCorrectorHW> OffsetImageCorrector;
  bool SupportsClipToActiveArea = false;
  // This start value and the granularity of 4 below are not those of the common form, which passes
  // false and 1. An object that no mode was assigned to should not be taken for a common mode.
  bool VerticalFlipActiveArea = true;
  int32_t ActiveAreaParameterGranularity = 4;
};

// The common form: no background-correction start, no clipping.
class CaptureModeSettings_Default : public CaptureModeSettings {
 public:
  // The six fixed arguments at the end mean, in order: no correction start, averaging parameter 0,
  // no corrector, no clipping, no vertical flip, granularity 1. A new base parameter has to be
  // added here and in the class below.
  CaptureModeSettings_Default(int32_t mode, double rawResolutionX, double rawResolutionY,
                              double captureResolutionX, double captureResolutionY, double targetResolutionX,
                              double targetResolutionY, int32_t camMode, bool singleShotMode,
                              int32_t invalidImageCount, int32_t bufLen, MicroScanSettings* microScanSettings,
                              ImgProcStepList* stepList, int32_t lanaOffsX, int32_t lanaOffsY)
      : CaptureModeSettings(mode, rawResolutionX, rawResolutionY, captureResolutionX, captureResolutionY,
                            targetResolutionX, targetResolutionY, camMode, singleShotMode, invalidImageCount,
                            bufLen, microScanSettings, stepList, lanaOffsX, lanaOffsY, false, 0, nullptr,
                            false, false, 1) {}
};

// With the hardware background correction started for the mode.
class CaptureModeSettings_WithBackCorrInit : public CaptureModeSettings {
 public:
  // Differs from the common form in three arguments: the start flag is true, and the averaging
  // parameter and the corrector come from the caller. Clipping stays off, with flip false and
  // granularity 1.
  CaptureModeSettings_WithBackCorrInit(int32_t mode, double rawResolutionX, double rawResolutionY,
                                       double captureResolutionX, double captureResolutionY,
                                       double targetResolutionX, double targetResolutionY, int32_t camMode,
                                       bool singleShotMode, int32_t invalidImageCount, int32_t bufLen,
                                       MicroScanSettings* microScanSettings, ImgProcStepList* stepList,
                                       int32_t lanaOffsX, int32_t lanaOffsY, int32_t backCorrAvgParam,
                                       IOffsetImageCorrectorHW* offsetImageCorrector)
      : CaptureModeSettings(mode, rawResolutionX, rawResolutionY, captureResolutionX, captureResolutionY,
                            targetResolutionX, targetResolutionY, camMode, singleShotMode, invalidImageCount,
                            bufLen, microScanSettings, stepList, lanaOffsX, lanaOffsY, true, backCorrAvgParam,
                            offsetImageCorrector, false, false, 1) {}
};

// Models whose camera window follows an active area.
class CaptureModeSettings_WithHardwareClipping : public CaptureModeSettings {
 public:
  using CaptureModeSettings::CaptureModeSettings;
};

}  // namespace ORVA
