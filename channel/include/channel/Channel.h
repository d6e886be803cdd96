/*
 * Coordinates an optical channel's hardware parts, capture modes and two image queues behind the
 * IChannel interface. Public calls have inner counterparts, named with Do or a leading underscore,
 * that activation, calibration and exposure work can use directly. A capture first prepares both
 * queues, then runs the capture worker, which reports its start through a signal. Flags that cross
 * threads are atomics, while the queues and the post-processed image have mutexes of their own.
 * Calibration-type captures change the mode and steps, and the guard class at the end keeps the
 * caller's choice meanwhile.
 */
#pragma once
// One optical capture channel: built by its model's builder with everything it owns, initialised
// and activated by the device, switched between capture modes, and capturing through its capture
// worker (its own thread, or the caller's for a synchronous capture) on top of the acquisition
// worker. The exposure work (contrast optimisation, brightness, background correction, surface
// check, scanner calibration) is defined in channel/src/exposure/ on the protected parts below.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/AcquisitionWorker.h"
#include "channel/IChannel.h"
#include "foundation/SyncSignal2.h"
#include "foundation/vlThreadMutex.h"
#include "image/ImageContainer.h"
#include "image/Img8Bit.h"

namespace device_io {
class Device;
}
class TraceChannel;

namespace ORVA {

class CaptureModeSettings;
class ChannelMemorySet;
class IChannelMemory;
class Heater;
class Illumination;
class ILUT;
class Shutter;
class CameraSettings;
class LineAnalyzer;
class CalibrationRects;
class IqeParamsArchive;
class SharedChannelData;
class SharedChannelDataBackCorr;
class ImgProcStepList;

class Channel : public IChannel {
 public:
  // Independent bits, not successive values: an initialised, active and capturing channel holds 1
  // + 2 + 4 = 7. Test with a mask, because comparing the whole word with STATE_ACTIVE fails as
  // soon as another bit is set.
  enum : uint16_t { STATE_INITIALIZED = 1, STATE_ACTIVE = 2, STATE_CAPTURING = 4 };
  static constexpr int32_t kLockTimeoutMs = 7500;
  // Four times the ordinary limit of 7500 ms, so 30 seconds against 7.5.
  static constexpr int32_t kExitLockTimeoutMs = 30000;

  // The model builders' constructor; the channel owns every pointer it is given (the logger, and
  // the step lists through their settings), except the transport and the shared
  // background-correction data, which a model that has one also lists among the owned shared data.
  Channel(int32_t channelType, device_io::Device* comm, TraceChannel* logger, bool productionMode,
          const std::vector<CaptureModeSettings*>& captureModeSettings,
          const std::vector<IChannelMemory*>& channelMemories, Heater* heater, Illumination* illumination,
          ILUT* lut, Shutter* shutter, CameraSettings* cameraSettings, LineAnalyzer* lineAnalyzer,
          CalibrationRects* calibrationRects, IqeParamsArchive* iqeParams, int32_t channelSelectMask,
          int32_t brightnessOptimization, const std::vector<SharedChannelData*>& ownedSharedData,
          SharedChannelDataBackCorr* sharedBackCorr, bool stopWorkerOnStepChange, bool loadMemoriesOnInit);
  // For model channels that add their parts and capture modes themselves (then
  // _BuildSupportedCaptureModes).
  Channel(device_io::Device* comm, TraceChannel* logger, bool productionMode, int32_t brightnessOptimization,
          bool stopWorkerOnStepChange, bool loadMemoriesOnInit);
  // The channel owns its parts through raw pointers, so two copies would both delete the same
  // objects.
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // Not defined in this header, because destroying the unique_ptr to ChannelMemorySet needs the
  // full type, which is only declared by name above.
  ~Channel() override;

  // Life cycle the device drives.
  virtual StatusCode Init(vlThread::SyncSignal2* imageSignal);
  virtual StatusCode Activate();
  virtual StatusCode DeActivate();
  virtual StatusCode Exit();

  // IChannel
  StatusCode Reset() override;
  int32_t GetChannelType() override { return channelType; }
  // Returns a copy, which the caller may keep or change without touching the channel's own list.
  std::vector<int32_t> GetCaptureModes() override { return supportedCaptureModes; }
  int32_t GetCaptureMode() override;
  StatusCode SetCaptureMode(int32_t mode, bool enableProcessing, int32_t resultMode, bool clipToWindow,
                            POINT clipOrigin, POINT clipExtent) override;
  StatusCode SetCaptureMode(int32_t mode, bool enableProcessing, int32_t resultMode) override;
  StatusCode SetCaptureMode(int32_t mode, bool enableProcessing) override;
  // More than a bit test: the check asks the transport first, so an initialised channel answers
  // false here while the transport is unavailable. IsActive and IsCapturing look at their bits
  // alone and can still answer true at that moment.
  bool IsInitialized() override { return _GetInitializationState() == STATUS_OK; }
  // Reads the atomic without taking channelLock, so it does not wait for a long call in another
  // thread. The answer may be out of date by the time the caller acts on it.
  bool IsActive() override { return (channelState.load() & STATE_ACTIVE) != 0; }
  bool IsBackgroundCorrectionValid() override;
  bool IsCapturing() override { return (channelState.load() & STATE_CAPTURING) != 0; }
  bool IsCaptureModeSupported(int32_t captureMode) override;
  bool AreCaptureModesSupported(const std::vector<int32_t>& captureModes) override;
  StatusCode GetStatusText(std::string& text) override;

  // A count of 0 means endless, and the 16-bit type limits a counted capture to 65535 images. A
  // synchronous capture runs the worker in the caller's thread and occupies it meanwhile.
  StatusCode StartCapture(uint16_t imageCount, bool synchronous) override;
  StatusCode StopCapture(bool stopAcquisition) override;
  // The intermediate flag chooses between the two queues in imageContainers. Use the same value
  // for waiting, fetching and releasing, or the calls will refer to different queues.
  StatusCode WaitForImage(int32_t timeoutMs, bool intermediate) override;
  StatusCode GetNextImage(Img8Bit** image, ImageContainer::ImageInfo* info, bool intermediate,
                          bool postprocess) override;
  StatusCode GetNextImage(Img8Bit** image, bool intermediate, bool postprocess) override;
  StatusCode ReleaseImage(bool intermediate) override;
  void GetImageSignal(vlThread::SyncSignal2** signal) override;

  // DoEnableBackgroundCorrection also takes testImageMode and restoreMode, which a caller of this
  // form cannot choose.
  StatusCode EnableBackgroundCorrection(bool enable, bool newImage, bool prepare,
                                        double dirtThreshold) override;
  StatusCode OptimizeContrast() override;
  StatusCode SetDefaultContrast() override;
  StatusCode SetContrast(int32_t contrast) override;
  StatusCode GetContrast(int32_t* contrast) override;
  StatusCode CheckCleanSurface(double threshold) override;
  StatusCode EnableTestImage(bool enable) override;

  // The list holds integer type ids rather than text, in the form EnableImgProcSteps accepts.
  StatusCode GetImgProcStepTypeNames(std::vector<int32_t>& types) override;
  StatusCode EnableImgProcStep(int32_t type, bool enable) override;
  StatusCode EnableImgProcSteps(const std::vector<int32_t>& types, bool enable) override;
  StatusCode EnableImgProcSteps(bool enable) override;
  bool IsImgProcStepEnabled(int32_t type) override;
  bool IsImgProcStepPostProcessing(int32_t type) override;
  bool IsImgProcStepAvailable(int32_t type) override;
  StatusCode SetImgProcStepParameters(int32_t type, IReadableArchive& parameters, bool dryRun) override;
  StatusCode GetImgProcStepParameters(int32_t type, IWritableArchive& parameters) override;
  StatusCode GetImgProcStepDefaultParameters(int32_t type, IWritableArchive& parameters) override;
  StatusCode VerifyImgProcStepParameters(int32_t type, IReadableArchive& parameters,
                                         IWritableArchive& details) override;
  StatusCode SetImgProcStepParameter(int32_t type, int32_t parameterId, const std::string& value) override;
  StatusCode GetImgProcStepParameter(int32_t type, int32_t parameterId, std::string& value) override;

  StatusCode GetEndUserImageSize(SIZE* size) override;
  StatusCode GetEndUserImageSizeMillimeter(double size[2]) override;
  StatusCode GetResultImageSize(SIZE* size) override;
  StatusCode GetResultImageSizeMillimeter(double size[2]) override;
  double GetTargetResolutionX() override;
  double GetTargetResolutionY() override;
  double GetRawResolutionX() override;
  double GetRawResolutionY() override;

  StatusCode PostprocessImage(Img8Bit* source, ImageContainer::ImageInfo* sourceInfo, Img8Bit** result,
                              ImageContainer::ImageInfo* resultInfo) override;

  // The array sizes in these signatures are not enforced, since the parameters are really
  // pointers. The caller has to supply two readable and two writable doubles.
  StatusCode TransformCoordObjMillimeterToImgPixel(const double in[2], double out[2]) override;
  StatusCode TransformCoordImgPixelToObjMillimeter(const double in[2], double out[2]) override;
  StatusCode TransformCoordObjPixelToImgPixel(const double in[2], double out[2]) override;
  StatusCode TransformCoordImgPixelToObjPixel(const double in[2], double out[2]) override;
  StatusCode TransformCoordSensorPixelToImgPixel(const double in[2], double out[2]) override;
  StatusCode TransformCoordImgPixelToSensorPixel(const double in[2], double out[2]) override;
  // The list forms work on integer points, so they cannot carry the fraction of a pixel that the
  // double forms above keep. Use the double forms when results feed further calculations.
  StatusCode TransformPixelObjToImg(const std::vector<POINT>& in, std::vector<POINT>& out) override;
  StatusCode TransformPixelImgToObj(const std::vector<POINT>& in, std::vector<POINT>& out) override;
  StatusCode TransformPixelSensorToImg(const std::vector<POINT>& in, std::vector<POINT>& out) override;
  StatusCode TransformPixelImgToSensor(const std::vector<POINT>& in, std::vector<POINT>& out) override;

  // Frames taken before the change still show the old exposure. The invalidateImages flag matters
  // to a caller who wants to judge the new value from the next image.
  StatusCode SetShutter(int32_t value, bool storeAsDefault, bool invalidateImages) override;
  StatusCode GetShutter(int32_t* value) override;
  StatusCode SetDefaultShutter(bool invalidateImages) override;
  StatusCode GetDefaultShutter(int32_t* value) override;
  StatusCode SetLUT(int32_t lower, int32_t upper, bool invalidateImages) override;
  StatusCode GetLUT(int32_t* lower, int32_t* upper) override;
  StatusCode SetDefaultLUT(bool invalidateImages) override;
  StatusCode GetDefaultLUT(int32_t* lower, int32_t* upper) override;
  StatusCode SetFullLUT(bool invalidateImages) override;
  StatusCode GetFullLUT(int32_t* lower, int32_t* upper) override;
  StatusCode SetSensorAmpGain(uint8_t sensorChannel, int32_t gain, bool storeAsDefault,
                              bool invalidateImages) override;
  StatusCode GetSensorAmpGain(uint8_t sensorChannel, uint32_t* gain) override;
  StatusCode GetSensorAmpGain(uint32_t* gain) override;
  StatusCode SetSensorAmpOffset(uint8_t sensorChannel, int32_t offset, bool storeAsDefault,
                                bool invalidateImages) override;
  StatusCode GetSensorAmpOffset(uint8_t sensorChannel, int32_t* offset) override;
  StatusCode GetSensorChannelCount(uint8_t* count) override;
  StatusCode GetVersionOfCameraFPGA(std::string* version) override;
  StatusCode SetIllumination(int32_t value, bool storeAsDefault, bool invalidateImages) override;
  StatusCode GetIllumination(int32_t* value) override;
  StatusCode EnableIllumination(bool enable, bool invalidateImages) override;
  bool IsIlluminationEnabled() override;
  StatusCode EnableIlluminationControl(bool enable) override;
  StatusCode IsIlluminationControlEnabled(bool* enabled) override;
  StatusCode GetHeaterTemperatures(int32_t* t1, int32_t* t2, int32_t* t3) override;
  StatusCode GetHeaterState(int32_t* state, bool* enabled) override;

  // CalibrationRects holds 1 to 255 rectangles; its Set answers -1 to an empty or longer list
  // before storing anything.
  StatusCode SetCalibrationRects(const std::vector<CalibrationRect>& rects) override;
  StatusCode SetScanShiftOffsets(const int32_t offsets[2]) override;
  StatusCode GetScanShiftOffsets(int32_t out[2]) override;
  StatusCode GetDefaultScanShiftOffsets(int32_t out[2]) override;
  StatusCode GetScannerAdjustmentDate(std::tm* date) override;
  StatusCode CalibrateScanner(bool check, bool strict, bool adjust, double* maxDeltaX,
                              double* maxDeltaY) override;
  StatusCode SetImageQualityTestParams(const ImageQualityTestParams* params) override;
  StatusCode GetImageQualityTestParams(ImageQualityTestParams* params) override;

  StatusCode SetMemoryBlock(int32_t blockType, IReadableArchive& in) override;
  // ChannelMemorySet picks the first memory with the given id and answers -1 when there is none.
  // If two memories shared an id, only the first could be reached this way.
  StatusCode GetMemoryBlock(int32_t blockType, IWritableArchive& out) override;
  StatusCode GetMemoryBlockTypes(std::vector<int32_t>& out) override;

  // The mode switch inside the channel (activation, calibration-type captures).
  StatusCode DoSetCaptureMode(int32_t mode, bool enableProcessing, int32_t resultMode, bool clipToWindow,
                              POINT clipOrigin, POINT clipExtent);
  StatusCode DoSetCaptureMode(int32_t mode, bool enableProcessing, int32_t resultMode);
  StatusCode DoEnableImgProcStep(int32_t type, bool enable);
  StatusCode DoEnableImgProcSteps(const std::vector<int32_t>& types, bool enable);
  // Background correction on or off; testImageMode 0 or 4 is added to the firmware command.
  StatusCode DoEnableBackgroundCorrection(bool enable, bool newImage, bool prepare, int32_t testImageMode,
                                          bool restoreMode, double dirtThreshold);
  int32_t GetResultMode() const { return resultMode; }
  bool GetStopWorkerOnStepChange() const { return stopWorkerOnStepChange; }
  // Fills the list with the same kind of ids DoEnableImgProcSteps takes, so a saved list can be
  // handed back to it.
  void GetEnabledImgProcSteps(std::vector<int32_t>& types);
  bool IsProductionMode() const { return productionMode; }
  int32_t GetChannelSelectMask() const { return channelSelectMask; }
  const std::string& GetSerialNumber() const { return serialNumber; }

 protected:
  // These classes depend directly on the protected and private members, so renaming a member or
  // changing when it is valid affects them too.
  friend class ChannelExposure;
  friend class ChannelCalibration;
  friend class RememberCaptureMode;

  // Checks; each first asks the transport whether it is available (-600 when not).
  StatusCode _GetInitializationState();
  StatusCode _CheckState(bool allowDuringCapture, bool allowNoneMode);
  // The part pointers start as null, and a model need not have each part. Run the matching check
  // before using a part, here and in the four checks below.
  StatusCode _CheckCameraSettings();
  StatusCode _CheckIllumination();
  StatusCode _CheckLUT();
  StatusCode _CheckShutter();
  StatusCode _CheckHeater();
  bool _IsDeviceOpen();

  CaptureModeSettings* _FindCaptureModeSettings(int32_t mode);
  // The step list of the current mode, or null.
  ImgProcStepList* _CurrentStepList();
  // The mode numbers are kept in a list apart from captureModeSettings, so run this after the last
  // mode has been added; a mode added later would be missing from the list.
  void _BuildSupportedCaptureModes();
  StatusCode _ResetCaptureMode(bool forgetCameraMode);
  StatusCode _QueryCaptureModeSettings();
  // Selects a calibration mode and switches its correction steps off.
  StatusCode _DisableCorrectionSteps(bool excludeOptBrightness);
  void _DeleteImageContainers();
  // Frees postprocessedImage under postprocessLock, so never under a running post-processing.
  void _FreePostprocessedImage();
  void _DeleteParts();
  // Both queues ready for a capture of that many images (0 endless).
  void _PrepareImageContainers(uint16_t imageCount);

  // startResult (may be null) receives the acquisition's start result before started is set.
  StatusCode _CaptureWorker(uint16_t imageCount, vlThread::SyncSignal2* started,
                            StatusCode* startResult = nullptr);
  StatusCode _ProcessImage(Img8Bit* source, Img8Bit* destination, int32_t procCtrl, ImgProcMetaInfo* meta,
                           bool capturePass, bool postprocessPass);
  StatusCode _PostprocessImage(Img8Bit* source, ImageContainer::ImageInfo* sourceInfo, Img8Bit** result,
                               ImageContainer::ImageInfo* resultInfo);
  // Stop a part change's frames from being delivered.
  void _InvalidateImagesIf(bool invalidateImages);

  // Exposure work (channel/src/exposure/).
  StatusCode _OptimizeContrast();
  StatusCode _AdjustIlluMeasurentWindow();

  // The logger outlives everything that writes to it (the acquisition worker included).
  std::unique_ptr<TraceChannel> ownedLogger;
  vlThread::Mutex channelLock;
  int32_t channelType = 0;
  // Change single bits with atomic or/and operations. A separate load and store could lose a bit
  // that another thread changed in between.
  std::atomic<uint16_t> channelState{0};
  device_io::Device* comm = nullptr;
  // A plain pointer for everyday use; ownedLogger does the deleting, so never delete through this
  // one.
  TraceChannel* logger = nullptr;
  std::vector<int32_t> supportedCaptureModes;
  std::vector<CaptureModeSettings*> captureModeSettings;
  std::unique_ptr<ChannelMemorySet> channelMemories;
  std::string serialNumber;
  bool productionMode = false;
  Heater* heater = nullptr;
  Illumination* illumination = nullptr;
  ILUT* lut = nullptr;
  Shutter* shutter = nullptr;
  CameraSettings* cameraSettings = nullptr;
  LineAnalyzer* lineAnalyzer = nullptr;
  // Held by value, so it is destroyed after the members declared below it and before ownedLogger
  // at the top. Moving either declaration changes that order.
  AcquisitionWorker acquisitionWorker;
  // Atomic because the thread that asks for a stop and the one that captures can be different.
  std::atomic<bool> stopRequested{false};
  bool backCorrValid = false;
  bool backCorrEnabled = false;
  int32_t channelSelectMask = 0;
  // The request and its result below are both atomic, so they can pass between threads without
  // channelLock.
  std::atomic<bool> contrastRequested{false};
  std::atomic<int32_t> contrastResult{0};
  int32_t testImageMode = 0;
  // Separate mutexes for the intermediate queue, the result queue and the post-processed image, so
  // work on one need not hold up the others.
  vlThread::Mutex intermediateImageLock;
  vlThread::Mutex resultImageLock;
  vlThread::Mutex postprocessLock;
  ImageContainer* imageContainers[2] = {nullptr, nullptr};  // intermediate, result
  CalibrationRects* calibrationRects = nullptr;
  int32_t scanModeId = 1;
  int32_t resultMode = 0;
  IqeParamsArchive* iqeParams = nullptr;
  bool autoLutCapable = false;
  Img8Bit postprocessedImage;
  bool useHardwareBackCorr = false;
  int32_t brightnessOptimization = 1;
  // Comes from the caller of Init, so it is null until then.
  vlThread::SyncSignal2* imageSignal = nullptr;
  std::vector<SharedChannelData*> ownedSharedData;
  // Only a view: a model that owns this object also lists it in ownedSharedData. Deleting it
  // through both would free it twice.
  SharedChannelDataBackCorr* sharedBackCorr = nullptr;
  // Destroying a std::thread that is still joinable ends the process, so the thread must be joined
  // before this pointer is reset or replaced.
  std::unique_ptr<std::thread> captureThread;
  vlThread::SyncSignal2 captureThreadDone{true};  // set when the capture thread's worker returned
  bool stopWorkerOnStepChange = false;
  bool loadMemoriesOnInit = false;

 private:
  void _ReadSerialNumber();
  // Must not run on the capture thread itself, since a thread cannot join itself.
  void _JoinCaptureThread();
};

// Keeps the caller's mode, result mode and enabled steps across a calibration-type capture.
class RememberCaptureMode {
 public:
  // Give the guard a name in the calling scope. An unnamed temporary is destroyed at the end of
  // its statement, before the capture it is meant to cover.
  RememberCaptureMode(Channel* channel, bool restore);
  RememberCaptureMode(const RememberCaptureMode&) = delete;
  RememberCaptureMode& operator=(const RememberCaptureMode&) = delete;
  // A destructor returns nothing, so a caller who must know whether the old mode is back has to
  // ask the channel afterwards.
  virtual ~RememberCaptureMode();

 private:
  // Not owned; the channel has to outlive the guard.
  Channel* channel_;
  int32_t mode_;
  int32_t resultMode_;
  bool restore_;
  // Kept beside the mode because _DisableCorrectionSteps switches steps off as well as selecting
  // another mode, so the mode number alone would not bring back the caller's setup.
  std::vector<int32_t> enabledSteps_;
};

}  // namespace ORVA
