/*
 * Frame for all image processing steps: the public methods check state and arguments and then call
 * overridable _Impl methods. Init runs Prepare_Impl and, if the step is enabled, Init_Impl;
 * Execute, the size queries and the coordinate mappings are refused until that has succeeded, and
 * Exit ends this state. The enabled state decides whether Execute calls the subclass or just
 * copies the image. The base bodies pass images, sizes and coordinates through unchanged and
 * answer parameter calls with ERR_NOT_SUPPORTED, so a subclass overrides only what it changes.
 */
#include "processing/ImgProcStep.h"

#include <algorithm>
#include <cstring>

#include "foundation/TraceChannel.h"
#include "processing/ParameterVerificationDetails.h"

namespace ORVA {

namespace {

std::string ProfileName(ImgProcStepType type, const char* operation) {
  return ImgProcStepTypeToString(type) + operation;
}

void CopyCoord(const double in[2], double out[2]) {
  out[0] = in[0];
  out[1] = in[1];
}

}  // namespace

// std::unique removes only neighbouring duplicates, so sorting has to come first: (2,1), (1,5),
// (2,1) becomes (1,5), (2,1).
void SortUniquePixels(PixelList& pixels) {
  std::sort(pixels.begin(), pixels.end(),
            [](const POINT& a, const POINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  pixels.erase(std::unique(pixels.begin(), pixels.end(),
                           [](const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }),
               pixels.end());
}

// Subclasses pass four bare flags: enabled, in place, post-processing and acquisition stop, in
// this order.
ImgProcStep::ImgProcStep(ImgProcStepType type, bool enabled, bool inPlace, bool postProcessing,
                         bool requiresAcquisitionStop)
    : type_(type),
      inPlace_(inPlace),
      enabled_(enabled),
      postProcessing_(postProcessing),
      requiresAcquisitionStop_(requiresAcquisitionStop),
      executeProfile_(ProfileName(type, "::Execute_Impl()")),
      initProfile_(ProfileName(type, "::Init_Impl()")) {}

// A subclass's Exit_Impl cannot run from here (its part is gone); its own destructor releases
// what it holds.
ImgProcStep::~ImgProcStep() {
  if (initialized_) {
    inputSize_ = {0, 0};
    initialized_ = false;
  }
}

// initialized_ is set last, so a failed Init may be repeated, but Exit will not run Exit_Impl for
// it; an Init_Impl that fails has to release what it took. A step enabled only after Init gets
// Enable_Impl, not Init_Impl.
StatusCode ImgProcStep::Init(const SIZE* inputSize) {
  if (initialized_) return ERR_IS_INITIALIZED;
  // Stored before the _Impl calls, which may ask for it. With a null pointer the former size
  // stays.
  if (inputSize) inputSize_ = *inputSize;
  StatusCode rc = Prepare_Impl(inputSize);
  if (rc < 0) return rc;
  if (enabled_) {
    rc = Init_Impl();
    if (rc < 0) return rc;
  }
  initialized_ = true;
  return STATUS_OK;
}

// Exit_Impl also runs for a step that was disabled during Init, so it must cope with resources
// that were not set up. The input size is still valid while it runs.
void ImgProcStep::Exit() {
  if (!initialized_) return;
  Exit_Impl();
  inputSize_ = {0, 0};
  initialized_ = false;
}

// During Enable_Impl the former state is still in force, and it stays so unless the result is
// exactly STATUS_OK. Initialization is not required.
StatusCode ImgProcStep::Enable(bool enable) {
  StatusCode rc = Enable_Impl(enable);
  if (rc == STATUS_OK) enabled_ = enable;
  return rc;
}

// Checks the images, gives dst the resolution of src and then runs the subclass or, for a disabled
// step, copies. The caller must supply dst already allocated in the result size.
StatusCode ImgProcStep::Execute(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo* meta) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  // An abort reaches the subclass before the pointers are checked and even if the step is
  // disabled. Each Execute_Impl must therefore test for PROC_ABORT before it touches an image.
  if (procCtrl == PROC_ABORT) (void)Execute_Impl(PROC_ABORT, src, dst, meta);
  if (!src || !dst) return ERR_INVALID_PARAM_VALUE;
  // A disabled step only copies, so src == dst is acceptable there whatever the subclass supports.
  if (enabled_ && !inPlace_ && src == dst) return ERR_INVALID_PARAM_VALUE;
  if (!src->IsAllocated() || !dst->IsAllocated()) return ERR_INVALID_PARAM_VALUE;
  const SIZE srcSize{src->GetWidth(), src->GetHeight()};
  SIZE expected = srcSize;
  if (enabled_) {
    StatusCode rc = GetResultImageSize_Impl(&srcSize, &expected);
    if (rc != STATUS_OK) return rc;
  }
  if (dst->GetWidth() != expected.cx || dst->GetHeight() != expected.cy) return ERR_INVALID_PARAM_VALUE;
  dst->SetResolution(src->GetXResolution(), src->GetYResolution());
  // The abort went to Execute_Impl above already.
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (enabled_) return Execute_Impl(procCtrl, src, dst, meta);
  return CopyUnlessSame(src, dst);
}

// A disabled step leaves the size as it is, without asking the subclass.
StatusCode ImgProcStep::GetResultImageSize(const SIZE* in, SIZE* out) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  if (!in || !out) return ERR_INVALID_PARAM_VALUE;
  if (enabled_) return GetResultImageSize_Impl(in, out);
  *out = *in;
  return STATUS_OK;
}

// Unlike GetResultImageSize, this asks the subclass even when the step is disabled.
StatusCode ImgProcStep::GetEndUserImageSize(const SIZE* in, SIZE* out) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  if (!in || !out) return ERR_INVALID_PARAM_VALUE;
  return GetEndUserImageSize_Impl(in, out);
}

StatusCode ImgProcStep::GetOutputOffset(Rect* out) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  if (!out) return ERR_INVALID_PARAM_VALUE;
  return GetOutputOffset_Impl(out);
}

// This and the three mappings below leave the enabled state to the subclass, because some mappings
// apply only while a step is disabled. The arrays are passed on unchecked and must hold two values
// each.
StatusCode ImgProcStep::TransformCoordObjPixelToImgPixel(const double in[2], double out[2]) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  return TransformCoordObjPixelToImgPixel_Impl(in, out);
}

StatusCode ImgProcStep::TransformCoordImgPixelToObjPixel(const double in[2], double out[2]) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  return TransformCoordImgPixelToObjPixel_Impl(in, out);
}

StatusCode ImgProcStep::TransformCoordSensorPixelToImgPixel(const double in[2], double out[2]) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  return TransformCoordSensorPixelToImgPixel_Impl(in, out);
}

StatusCode ImgProcStep::TransformCoordImgPixelToSensorPixel(const double in[2], double out[2]) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  return TransformCoordImgPixelToSensorPixel_Impl(in, out);
}

// Common path of the four pixel mappings. It sorts a copy, which leaves the caller's list alone
// and lets in and out be the same list. The output is sorted again because a mapping can change
// the order or send two pixels to one place. An empty input is an error.
StatusCode ImgProcStep::TransformPixels(PixelTransform impl, const PixelList& in, PixelList& out) {
  if (!initialized_) return ERR_NOT_INITIALIZED;
  if (in.empty()) return ERR_INVALID_PARAM_VALUE;
  PixelList sorted = in;
  SortUniquePixels(sorted);
  StatusCode rc = (this->*impl)(sorted, out);
  SortUniquePixels(out);
  return rc;
}

StatusCode ImgProcStep::TransformPixelObjToImg(const PixelList& in, PixelList& out) {
  return TransformPixels(&ImgProcStep::TransformPixelObjToImg_Impl, in, out);
}

StatusCode ImgProcStep::TransformPixelImgToObj(const PixelList& in, PixelList& out) {
  return TransformPixels(&ImgProcStep::TransformPixelImgToObj_Impl, in, out);
}

StatusCode ImgProcStep::TransformPixelSensorToImg(const PixelList& in, PixelList& out) {
  return TransformPixels(&ImgProcStep::TransformPixelSensorToImg_Impl, in, out);
}

StatusCode ImgProcStep::TransformPixelImgToSensor(const PixelList& in, PixelList& out) {
  return TransformPixels(&ImgProcStep::TransformPixelImgToSensor_Impl, in, out);
}

// The parameter calls do not require Init; a subclass that does has to check for itself or load
// its values first.
StatusCode ImgProcStep::SetParameters(IReadableArchive& params, bool dryRun) {
  return SetParameters_Impl(params, dryRun);
}
StatusCode ImgProcStep::GetParameters(IWritableArchive& params) {
  return GetParameters_Impl(params);
}
StatusCode ImgProcStep::GetDefaultParameters(IWritableArchive& params) {
  return GetDefaultParameters_Impl(params);
}
StatusCode ImgProcStep::VerifyParameters(IReadableArchive& params, IWritableArchive& details) {
  return VerifyParameters_Impl(params, details);
}
StatusCode ImgProcStep::SetParameter(ImgProcStepParam id, const std::string& value) {
  return SetParameter_Impl(id, value);
}
StatusCode ImgProcStep::GetParameter(ImgProcStepParam id, std::string& value) {
  return GetParameter_Impl(id, value);
}

// The limits are pixel centres, both included: at a width of 100, x = 99.0 is inside and 99.5 is
// not. A size of zero contains no point.
bool ImgProcStep::IsPointInImage(const double pt[2], const SIZE* size) {
  return pt[0] >= 0.0 && pt[0] <= static_cast<double>(size->cx) - 1.0 && pt[1] >= 0.0 &&
         pt[1] <= static_cast<double>(size->cy) - 1.0;
}

// Turns a failed read into an error for required parameters. For optional ones it traces a warning
// and returns STATUS_OK, so the caller goes on with the values it has.
StatusCode ImgProcStep::ReportParameterReadFailure(bool required, const char* what) {
  TraceChannel trace("OvDeviceCtrl", 255);
  if (required) {
    trace.Error("Can't read %s parameters from scanner device!", what ? what : "");
    return ERR_DEVICE_READ_PARAM;
  }
  trace.Warning("Can't read %s parameters from scanner device -> still using former values ...",
                what ? what : "");
  return STATUS_OK;
}

// Base bodies of the overridable operations.

StatusCode ImgProcStep::Init_Impl() {
  return STATUS_OK;
}
void ImgProcStep::Exit_Impl() {}
StatusCode ImgProcStep::Prepare_Impl(const SIZE*) {
  return STATUS_OK;
}
StatusCode ImgProcStep::SetParameters_Impl(IReadableArchive&, bool) {
  return ERR_NOT_SUPPORTED;
}
StatusCode ImgProcStep::GetParameters_Impl(IWritableArchive&) {
  return ERR_NOT_SUPPORTED;
}
StatusCode ImgProcStep::GetDefaultParameters_Impl(IWritableArchive&) {
  return ERR_NOT_SUPPORTED;
}

// The error also goes into details, so a caller that looks only there still sees that nothing was
// verified.
StatusCode ImgProcStep::VerifyParameters_Impl(IReadableArchive&, IWritableArchive& details) {
  ParameterVerificationDetails result;
  result.SetErrorCode(ERR_NOT_SUPPORTED);
  result.Write(details);
  return ERR_NOT_SUPPORTED;
}

StatusCode ImgProcStep::SetParameter_Impl(ImgProcStepParam, const std::string&) {
  return ERR_NOT_SUPPORTED;
}
StatusCode ImgProcStep::GetParameter_Impl(ImgProcStepParam, std::string&) {
  return ERR_NOT_SUPPORTED;
}

// A step without its own processing still has to deliver its input in dst.
StatusCode ImgProcStep::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst, ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  (void)CopyUnlessSame(src, dst);
  return STATUS_OK;
}

StatusCode ImgProcStep::Enable_Impl(bool) {
  return STATUS_OK;
}
// Goes through the overridable method, so a subclass that changes only the result size changes
// this one too.
StatusCode ImgProcStep::GetEndUserImageSize_Impl(const SIZE* in, SIZE* out) {
  return GetResultImageSize_Impl(in, out);
}

StatusCode ImgProcStep::GetResultImageSize_Impl(const SIZE* in, SIZE* out) {
  *out = *in;
  return STATUS_OK;
}

StatusCode ImgProcStep::GetOutputOffset_Impl(Rect* out) {
  *out = Rect(0, 0, 0, 0);
  return STATUS_OK;
}

// Identity mappings, right for steps that do not move pixels; a step that does must override them
// along with its size methods.
StatusCode ImgProcStep::TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]) {
  CopyCoord(in, out);
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]) {
  CopyCoord(in, out);
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformCoordSensorPixelToImgPixel_Impl(const double in[2], double out[2]) {
  CopyCoord(in, out);
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformCoordImgPixelToSensorPixel_Impl(const double in[2], double out[2]) {
  CopyCoord(in, out);
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) {
  out = in;
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) {
  out = in;
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) {
  out = in;
  return STATUS_OK;
}
StatusCode ImgProcStep::TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) {
  out = in;
  return STATUS_OK;
}

// This and the three helpers below serve steps whose coordinates agree in only one enabled state.
// In the other state they return ERR_NOT_SUPPORTED and leave out untouched, since a plain copy
// would give wrong positions.
StatusCode ImgProcStep::_MapCoordIfEnabled(const double in[2], double out[2]) const {
  if (!enabled_) return ERR_NOT_SUPPORTED;
  CopyCoord(in, out);
  return STATUS_OK;
}

StatusCode ImgProcStep::_MapCoordIfDisabled(const double in[2], double out[2]) const {
  if (enabled_) return ERR_NOT_SUPPORTED;
  CopyCoord(in, out);
  return STATUS_OK;
}

StatusCode ImgProcStep::_MapPixelsIfEnabled(const PixelList& in, PixelList& out) const {
  if (!enabled_) return ERR_NOT_SUPPORTED;
  out = in;
  return STATUS_OK;
}

StatusCode ImgProcStep::_MapPixelsIfDisabled(const PixelList& in, PixelList& out) const {
  if (enabled_) return ERR_NOT_SUPPORTED;
  out = in;
  return STATUS_OK;
}

// Into dst's own rows when the sizes match, so that a destination lent by the caller (or of the
// other row order) keeps its memory; otherwise dst is replaced by a copy.
StatusCode ImgProcStep::CopyUnlessSame(const Img8Bit* src, Img8Bit* dst) {
  if (src == dst) return STATUS_OK;
  if (dst->IsAllocated() && src->IsAllocated() && dst->GetWidth() == src->GetWidth() &&
      dst->GetHeight() == src->GetHeight()) {
    const size_t width = static_cast<size_t>(src->GetWidth());
    // Addressing each row through GetLine keeps the row numbers matched even if the two images
    // store their rows in opposite order.
    for (int32_t row = 0; row < src->GetHeight(); ++row)
      std::memcpy(dst->GetLine(row), src->GetLine(row), width);
    dst->SetResolution(src->GetXResolution(), src->GetYResolution());
    return STATUS_OK;
  }
  *dst = *src;
  // Fails only if src has pixels and dst ended up without any; copying an unallocated image counts
  // as success.
  return (dst->IsAllocated() || !src->IsAllocated()) ? STATUS_OK : ERR_INVALID_PARAM_VALUE;
}

}  // namespace ORVA
