#pragma once
// The ordered processing steps of one capture mode and the images between them. The list owns
// its steps and the intermediate images; it has no lock (the channel serialises its callers),
// and Abort is the one call meant for another thread while Execute runs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/Img8Bit.h"
#include "image/ImgProcMetaInfo.h"
#include "image/win_types.h"
#include "processing/ImgProcStep.h"
#include "scanner/StatusCode.h"

class IReadableArchive;
class IWritableArchive;

namespace ORVA {

class ImgProcStepList {
 public:
  ImgProcStepList();
  ImgProcStepList(const ImgProcStepList&) = delete;
  ImgProcStepList& operator=(const ImgProcStepList&) = delete;
  virtual ~ImgProcStepList();

  // Takes ownership. -607 once initialised, -1 for a null step.
  StatusCode AddStep(ImgProcStep* step);

  StatusCode Init(const SIZE& inputSize);
  void Exit();
  // Every step sees the end of the sequence (process control 3).
  void Finish();
  // Makes a running Execute stop after its current step.
  void Abort();
  // Forgets an abort request left from an earlier capture.
  void ClearAbort() { abortRequested_ = false; }
  bool IsInitialized() const { return initialized_; }
  SIZE GetInputSize() const { return inputSize_; }

  StatusCode Execute(int32_t procCtrl, Img8Bit* source, Img8Bit* destination, ImgProcMetaInfo* meta,
                     bool capturePass, bool postprocessPass);
  StatusCode GetOutputSize(const SIZE& inputSize, SIZE* outputSize, bool capturePass, bool postprocessPass);
  StatusCode GetResultImageSize(SIZE* size);
  StatusCode GetEndUserImageSize(SIZE* size);
  bool RequiresAcquisitionStop() const;

  ImgProcStep* FindStep(int32_t type) const;
  size_t GetStepCount() const { return steps_.size(); }
  bool IsStepAvailable(int32_t type) const;
  bool IsStepEnabled(int32_t type) const;
  bool IsStepPostProcessing(int32_t type) const;
  StatusCode GetStepTypes(std::vector<int32_t>& types) const;
  StatusCode EnableStep(int32_t type, bool enable);
  StatusCode EnableSteps(const std::vector<int32_t>& types, bool enable);
  StatusCode EnableAllSteps(bool enable);

  StatusCode GetDefaultParameters(int32_t type, IWritableArchive& parameters);
  StatusCode GetParameter(int32_t type, int32_t parameterId, std::string& value);
  StatusCode GetParameters(int32_t type, IWritableArchive& parameters);
  StatusCode SetParameter(int32_t type, int32_t parameterId, const std::string& value);
  StatusCode SetParameters(int32_t type, IReadableArchive& parameters, bool dryRun);
  StatusCode VerifyParameters(int32_t type, IReadableArchive& parameters, IWritableArchive& details);

  StatusCode TransformCoordImgPixelToObjPixel(const double in[2], double out[2]);
  StatusCode TransformCoordImgPixelToSensorPixel(const double in[2], double out[2]);
  StatusCode TransformCoordObjPixelToImgPixel(const double in[2], double out[2]);
  StatusCode TransformCoordSensorPixelToImgPixel(const double in[2], double out[2]);
  StatusCode TransformPixelImgToObj(const PixelList& in, PixelList& out);
  StatusCode TransformPixelImgToSensor(const PixelList& in, PixelList& out);
  StatusCode TransformPixelObjToImg(const PixelList& in, PixelList& out);
  StatusCode TransformPixelSensorToImg(const PixelList& in, PixelList& out);

 private:
  StatusCode Prepare();
  StatusCode Reinitialize();
  void ExitSteps();
  void FreeIntermediates();
  bool InPass(const ImgProcStep& step, bool capturePass, bool postprocessPass) const;

  bool initialized_ = false;
  SIZE inputSize_{0, 0};
  std::atomic<bool> abortRequested_{false};
  std::vector<std::unique_ptr<ImgProcStep>> steps_;
  std::vector<std::unique_ptr<Img8Bit>> intermediates_;
};

}  // namespace ORVA
