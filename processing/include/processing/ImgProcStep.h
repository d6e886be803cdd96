#pragma once
// Base of every image-processing step of a capture mode. The public operations hold the state
// checks every step shares; a step class overrides the protected operations ending in _Impl.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Archive.h"
#include "image/Img8Bit.h"
#include "image/ImgProcMetaInfo.h"
#include "image/win_types.h"
#include "processing/TimeProfile.h"
#include "scanner/EnumNames.h"
#include "scanner/StatusCode.h"

namespace ORVA {

// Process-control value handed with every image. Any other int32 may arrive and is an error for
// the steps that act on the value.
enum ImgProcCtrl : int32_t {
  PROC_BEGIN = 0,    // first image of a new sequence
  PROC_RESTART = 1,  // the sequence starts again with this image
  PROC_NEXT = 2,     // next image of the running sequence
  PROC_ABORT = 3,    // the sequence ends; the images carry nothing to process
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  Rect() = default;
  Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// Integer pixels (x, y); coordinates are double[2] (x, y).
using PixelList = std::vector<POINT>;

// Ascending by x, then y (signed), duplicates removed.
void SortUniquePixels(PixelList& pixels);

class ImgProcStep {
 public:
  ImgProcStep(ImgProcStepType type, bool enabled, bool inPlace, bool postProcessing,
              bool requiresAcquisitionStop);
  virtual ~ImgProcStep();
  ImgProcStep(const ImgProcStep&) = delete;
  ImgProcStep& operator=(const ImgProcStep&) = delete;

  // -607 when initialised. Stores the size, Prepare_Impl, then Init_Impl when enabled; a negative
  // result of either is returned and the step stays not initialised.
  StatusCode Init(const SIZE* inputSize);
  void Exit();
  // The enabled flag follows the request when Enable_Impl returns 0.
  StatusCode Enable(bool enable);

  // -606 before Init; -1 for the same image on an enabled step that cannot work in place, an
  // image without pixel memory or a dst of another size than the step's result size. PROC_ABORT
  // reaches Execute_Impl first, whatever the images.
  StatusCode Execute(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta);

  StatusCode GetResultImageSize(const SIZE* in, SIZE* out);
  StatusCode GetEndUserImageSize(const SIZE* in, SIZE* out);
  StatusCode GetOutputOffset(Rect* out);

  StatusCode TransformCoordObjPixelToImgPixel(const double in[2], double out[2]);
  StatusCode TransformCoordImgPixelToObjPixel(const double in[2], double out[2]);
  StatusCode TransformCoordSensorPixelToImgPixel(const double in[2], double out[2]);
  StatusCode TransformCoordImgPixelToSensorPixel(const double in[2], double out[2]);
  // -606 before Init, -1 for an empty list; the step sees the list sorted without duplicates and
  // its output is sorted the same way.
  StatusCode TransformPixelObjToImg(const PixelList& in, PixelList& out);
  StatusCode TransformPixelImgToObj(const PixelList& in, PixelList& out);
  StatusCode TransformPixelSensorToImg(const PixelList& in, PixelList& out);
  StatusCode TransformPixelImgToSensor(const PixelList& in, PixelList& out);

  // Forwarded without a state check; each step checks what it needs.
  StatusCode SetParameters(IReadableArchive& params, bool dryRun);
  StatusCode GetParameters(IWritableArchive& params);
  StatusCode GetDefaultParameters(IWritableArchive& params);
  StatusCode VerifyParameters(IReadableArchive& params, IWritableArchive& details);
  StatusCode SetParameter(ImgProcStepParam id, const std::string& value);
  StatusCode GetParameter(ImgProcStepParam id, std::string& value);

  ImgProcStepType GetType() const { return type_; }
  bool IsEnabled() const { return enabled_; }
  bool IsInitialized() const { return initialized_; }
  // A disabled step copies, so it never needs an image of its own.
  bool CanRunInPlace() const { return enabled_ ? inPlace_ : true; }
  bool IsCaptureStep() const { return !postProcessing_; }
  bool IsPostProcessingStep() const { return postProcessing_; }
  bool RequiresAcquisitionStop() const { return requiresAcquisitionStop_; }
  SIZE GetInputSize() const { return inputSize_; }

  static bool IsPointInImage(const double pt[2], const SIZE* size);
  // For a failed read of the step's parameters from the scanner: -611 with an error record when
  // they are required, else 0 with a warning (the former values stay).
  static StatusCode ReportParameterReadFailure(bool required, const char* what);

 protected:
  virtual StatusCode Init_Impl();
  virtual void Exit_Impl();
  virtual StatusCode Prepare_Impl(const SIZE* inputSize);
  virtual StatusCode SetParameters_Impl(IReadableArchive& params, bool dryRun);
  virtual StatusCode GetParameters_Impl(IWritableArchive& params);
  virtual StatusCode GetDefaultParameters_Impl(IWritableArchive& params);
  virtual StatusCode VerifyParameters_Impl(IReadableArchive& params, IWritableArchive& details);
  virtual StatusCode SetParameter_Impl(ImgProcStepParam id, const std::string& value);
  virtual StatusCode GetParameter_Impl(ImgProcStepParam id, std::string& value);
  virtual StatusCode Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta);
  virtual StatusCode Enable_Impl(bool enable);
  virtual StatusCode GetEndUserImageSize_Impl(const SIZE* in, SIZE* out);
  virtual StatusCode GetResultImageSize_Impl(const SIZE* in, SIZE* out);
  virtual StatusCode GetOutputOffset_Impl(Rect* out);
  virtual StatusCode TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]);
  virtual StatusCode TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]);
  virtual StatusCode TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out);
  virtual StatusCode TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out);
  virtual StatusCode TransformCoordSensorPixelToImgPixel_Impl(const double in[2], double out[2]);
  virtual StatusCode TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]);
  virtual StatusCode TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out);
  virtual StatusCode TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out);

  // Shared bodies for steps whose mapping depends only on the enabled flag: the identity when
  // the flag is as named, -3 otherwise.
  StatusCode _MapCoordIfEnabled(const double in[2], double out[2]) const;
  StatusCode _MapCoordIfDisabled(const double in[2], double out[2]) const;
  StatusCode _MapPixelsIfEnabled(const PixelList& in, PixelList& out) const;
  StatusCode _MapPixelsIfDisabled(const PixelList& in, PixelList& out) const;

  // dst = deep copy of src unless they are the same image; the result of the copy (0 or -1).
  static StatusCode CopyUnlessSame(const Img8Bit* src, Img8Bit* dst);

 private:
  using PixelTransform = StatusCode (ImgProcStep::*)(const PixelList&, PixelList&);
  StatusCode TransformPixels(PixelTransform impl, const PixelList& in, PixelList& out);

  ImgProcStepType type_;
  bool inPlace_;
  bool initialized_ = false;
  bool enabled_;
  SIZE inputSize_{0, 0};
  bool postProcessing_;
  bool requiresAcquisitionStop_;
  TimeProfile executeProfile_;
  TimeProfile initProfile_;
};

}  // namespace ORVA
