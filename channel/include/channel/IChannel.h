/*
 * Presents a channel as pure virtual calls, leaving all state to the implementing class. In use,
 * SetCaptureMode chooses the mode, StartCapture begins filling the image queues, WaitForImage and
 * GetNextImage take images out, ReleaseImage gives them back and StopCapture ends the run. The
 * intermediate flag selects the queue, so it has to stay the same from waiting to release. Calls
 * that return StatusCode hand their answers over in out-parameters, while queries that return a
 * plain value cannot report a failure.
 */
#pragma once
// One optical capture channel of a scanner as clients see it: capture modes, capture, images,
// processing steps, geometry, the optical parts, calibration and the channel's memory blocks.
// Every channel the channel factory builds is an ORVA::Channel (channel/Channel.h).
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "channel/CalibrationRects.h"
#include "channel/IqeParamsArchive.h"
#include "image/ImageContainer.h"
#include "image/Img8Bit.h"
#include "image/win_types.h"
#include "scanner/StatusCode.h"

class IReadableArchive;
class IWritableArchive;

namespace vlThread {
class SyncSignal2;
}

namespace ORVA {

// A class must override every pure virtual, overloads included, before it can be created. Teardown
// belongs in the derived destructor: once ~IChannel runs, the derived part is already gone and
// none of its overrides can be reached.
class IChannel {
 public:
  virtual StatusCode Reset() = 0;
  virtual int32_t GetChannelType() = 0;
  virtual std::vector<int32_t> GetCaptureModes() = 0;
  virtual int32_t GetCaptureMode() = 0;
  virtual StatusCode SetCaptureMode(int32_t mode, bool enableProcessing, int32_t resultMode,
                                    bool clipToWindow, POINT clipOrigin, POINT clipExtent) = 0;
  virtual StatusCode SetCaptureMode(int32_t mode, bool enableProcessing, int32_t resultMode) = 0;
  virtual StatusCode SetCaptureMode(int32_t mode, bool enableProcessing) = 0;
  virtual bool IsInitialized() = 0;
  virtual bool IsActive() = 0;
  // Valid and enabled are separate flags in BackCorrFields, so a true answer here does not mean
  // the correction is switched on.
  virtual bool IsBackgroundCorrectionValid() = 0;
  virtual bool IsCapturing() = 0;
  virtual bool IsCaptureModeSupported(int32_t captureMode) = 0;
  // True when every listed mode is supported (also for an empty list).
  virtual bool AreCaptureModesSupported(const std::vector<int32_t>& captureModes) = 0;
  virtual StatusCode GetStatusText(std::string& text) = 0;

  // imageCount 0 captures until stopped; a synchronous capture runs on the caller's thread.
  virtual StatusCode StartCapture(uint16_t imageCount, bool synchronous) = 0;
  virtual StatusCode StopCapture(bool stopAcquisition) = 0;
  virtual StatusCode WaitForImage(int32_t timeoutMs, bool intermediate) = 0;
  // The image stays valid until the next GetNextImage or ReleaseImage of the same queue, the next
  // StartCapture (the queues are reset or made anew), SetCaptureMode or Exit (both delete the
  // queues) or the channel's destruction. A post-processed image also ends with the next
  // post-processing (PostprocessImage, or GetNextImage with postprocess) and ReleaseImage of the
  // result queue.
  virtual StatusCode GetNextImage(Img8Bit** image, ImageContainer::ImageInfo* info, bool intermediate,
                                  bool postprocess) = 0;
  virtual StatusCode GetNextImage(Img8Bit** image, bool intermediate, bool postprocess) = 0;
  // Copy any pixels still needed before this call, since the pointer from GetNextImage ends here.
  virtual StatusCode ReleaseImage(bool intermediate) = 0;
  virtual void GetImageSignal(vlThread::SyncSignal2** signal) = 0;

  virtual StatusCode EnableBackgroundCorrection(bool enable, bool newImage, bool prepare,
                                                double dirtThreshold) = 0;
  virtual StatusCode OptimizeContrast() = 0;
  virtual StatusCode SetDefaultContrast() = 0;
  // Contrast 0 to 48.
  virtual StatusCode SetContrast(int32_t contrast) = 0;
  virtual StatusCode GetContrast(int32_t* contrast) = 0;
  // DoCheckCleanSurface reports a dirty platen as the positive code 601, so a test for negative
  // codes alone would take it for clean.
  virtual StatusCode CheckCleanSurface(double threshold) = 0;
  virtual StatusCode EnableTestImage(bool enable) = 0;

  // The list holds type numbers, not text; they are the keys the other ImgProcStep calls take.
  virtual StatusCode GetImgProcStepTypeNames(std::vector<int32_t>& types) = 0;
  virtual StatusCode EnableImgProcStep(int32_t type, bool enable) = 0;
  virtual StatusCode EnableImgProcSteps(const std::vector<int32_t>& types, bool enable) = 0;
  // A type number passed here alone converts to bool, so EnableImgProcSteps(7) compiles and means
  // true for all steps; use EnableImgProcStep for a single one.
  virtual StatusCode EnableImgProcSteps(bool enable) = 0;
  virtual bool IsImgProcStepEnabled(int32_t type) = 0;
  virtual bool IsImgProcStepPostProcessing(int32_t type) = 0;
  virtual bool IsImgProcStepAvailable(int32_t type) = 0;
  virtual StatusCode SetImgProcStepParameters(int32_t type, IReadableArchive& parameters, bool dryRun) = 0;
  virtual StatusCode GetImgProcStepParameters(int32_t type, IWritableArchive& parameters) = 0;
  virtual StatusCode GetImgProcStepDefaultParameters(int32_t type, IWritableArchive& parameters) = 0;
  virtual StatusCode VerifyImgProcStepParameters(int32_t type, IReadableArchive& parameters,
                                                 IWritableArchive& details) = 0;
  virtual StatusCode SetImgProcStepParameter(int32_t type, int32_t parameterId, const std::string& value) = 0;
  virtual StatusCode GetImgProcStepParameter(int32_t type, int32_t parameterId, std::string& value) = 0;

  virtual StatusCode GetEndUserImageSize(SIZE* size) = 0;
  // The array parameter is really a pointer, so the compiler does not check its length and the
  // caller must provide two elements.
  virtual StatusCode GetEndUserImageSizeMillimeter(double size[2]) = 0;
  virtual StatusCode GetResultImageSize(SIZE* size) = 0;
  virtual StatusCode GetResultImageSizeMillimeter(double size[2]) = 0;
  virtual double GetTargetResolutionX() = 0;
  virtual double GetTargetResolutionY() = 0;
  virtual double GetRawResolutionX() = 0;
  virtual double GetRawResolutionY() = 0;

  // The result of an earlier call stops being valid here, so copy it first if both images are
  // needed.
  virtual StatusCode PostprocessImage(Img8Bit* source, ImageContainer::ImageInfo* sourceInfo,
                                      Img8Bit** result, ImageContainer::ImageInfo* resultInfo) = 0;

  // Each mapping has its inverse beside it. These take fractional coordinates, while the POINT
  // lists below hold integers, so a round trip through the lists can lose the fraction.
  virtual StatusCode TransformCoordObjMillimeterToImgPixel(const double in[2], double out[2]) = 0;
  virtual StatusCode TransformCoordImgPixelToObjMillimeter(const double in[2], double out[2]) = 0;
  virtual StatusCode TransformCoordObjPixelToImgPixel(const double in[2], double out[2]) = 0;
  virtual StatusCode TransformCoordImgPixelToObjPixel(const double in[2], double out[2]) = 0;
  virtual StatusCode TransformCoordSensorPixelToImgPixel(const double in[2], double out[2]) = 0;
  virtual StatusCode TransformCoordImgPixelToSensorPixel(const double in[2], double out[2]) = 0;
  // Pixel lists of integer (x, y) pixels.
  virtual StatusCode TransformPixelObjToImg(const std::vector<POINT>& in, std::vector<POINT>& out) = 0;
  virtual StatusCode TransformPixelImgToObj(const std::vector<POINT>& in, std::vector<POINT>& out) = 0;
  virtual StatusCode TransformPixelSensorToImg(const std::vector<POINT>& in, std::vector<POINT>& out) = 0;
  virtual StatusCode TransformPixelImgToSensor(const std::vector<POINT>& in, std::vector<POINT>& out) = 0;

  // With invalidateImages false the caller must expect images exposed at the old value.
  virtual StatusCode SetShutter(int32_t value, bool storeAsDefault, bool invalidateImages) = 0;
  virtual StatusCode GetShutter(int32_t* value) = 0;
  virtual StatusCode SetDefaultShutter(bool invalidateImages) = 0;
  virtual StatusCode GetDefaultShutter(int32_t* value) = 0;
  // Unlike SetShutter this has no storeAsDefault: LutWithLimits answers the default window from
  // its configured limits.
  virtual StatusCode SetLUT(int32_t lower, int32_t upper, bool invalidateImages) = 0;
  virtual StatusCode GetLUT(int32_t* lower, int32_t* upper) = 0;
  virtual StatusCode SetDefaultLUT(bool invalidateImages) = 0;
  virtual StatusCode GetDefaultLUT(int32_t* lower, int32_t* upper) = 0;
  virtual StatusCode SetFullLUT(bool invalidateImages) = 0;
  virtual StatusCode GetFullLUT(int32_t* lower, int32_t* upper) = 0;
  // The channel number is 8 bits wide: a larger argument wraps, so 256 would address channel 0.
  virtual StatusCode SetSensorAmpGain(uint8_t sensorChannel, int32_t gain, bool storeAsDefault,
                                      bool invalidateImages) = 0;
  virtual StatusCode GetSensorAmpGain(uint8_t sensorChannel, uint32_t* gain) = 0;
  virtual StatusCode GetSensorAmpGain(uint32_t* gain) = 0;
  virtual StatusCode SetSensorAmpOffset(uint8_t sensorChannel, int32_t offset, bool storeAsDefault,
                                        bool invalidateImages) = 0;
  virtual StatusCode GetSensorAmpOffset(uint8_t sensorChannel, int32_t* offset) = 0;
  virtual StatusCode GetSensorChannelCount(uint8_t* count) = 0;
  virtual StatusCode GetVersionOfCameraFPGA(std::string* version) = 0;
  virtual StatusCode SetIllumination(int32_t value, bool storeAsDefault, bool invalidateImages) = 0;
  virtual StatusCode GetIllumination(int32_t* value) = 0;
  // Illumination::Enable waits for the LEDs to settle, 2000 ms by default, so switching through it
  // blocks the caller that long.
  virtual StatusCode EnableIllumination(bool enable, bool invalidateImages) = 0;
  virtual bool IsIlluminationEnabled() = 0;
  virtual StatusCode EnableIlluminationControl(bool enable) = 0;
  // Unlike IsIlluminationEnabled this returns a status, and the answer is in *enabled; testing the
  // return value as a bool would read success, 0, as false.
  virtual StatusCode IsIlluminationControlEnabled(bool* enabled) = 0;
  // Heater leaves the outputs untouched on failure, so read the temperatures only after checking
  // the status.
  virtual StatusCode GetHeaterTemperatures(int32_t* t1, int32_t* t2, int32_t* t3) = 0;
  virtual StatusCode GetHeaterState(int32_t* state, bool* enabled) = 0;

  virtual StatusCode SetCalibrationRects(const std::vector<CalibrationRect>& rects) = 0;
  virtual StatusCode SetScanShiftOffsets(const int32_t offsets[2]) = 0;
  virtual StatusCode GetScanShiftOffsets(int32_t out[2]) = 0;
  virtual StatusCode GetDefaultScanShiftOffsets(int32_t out[2]) = 0;
  virtual StatusCode GetScannerAdjustmentDate(std::tm* date) = 0;
  virtual StatusCode CalibrateScanner(bool check, bool strict, bool adjust, double* maxDeltaX,
                                      double* maxDeltaY) = 0;
  // IqeParamsArchive counts elements in 16 bits, so a list of 65535 values fits and one of 65536
  // is refused with -1 before anything is written.
  virtual StatusCode SetImageQualityTestParams(const ImageQualityTestParams* params) = 0;
  virtual StatusCode GetImageQualityTestParams(ImageQualityTestParams* params) = 0;

  virtual StatusCode SetMemoryBlock(int32_t blockType, IReadableArchive& in) = 0;
  virtual StatusCode GetMemoryBlock(int32_t blockType, IWritableArchive& out) = 0;
  virtual StatusCode GetMemoryBlockTypes(std::vector<int32_t>& out) = 0;

  // Ends the channel's use: stops a capture, deactivates it and releases what it owns.
  virtual ~IChannel() = default;
};

}  // namespace ORVA
