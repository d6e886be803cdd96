/*
 * Corrects images with a trapezoid model that is compiled in or kept in device memory, optionally
 * filling dog-ears at the corners. Each incoming model passes through AdjustParams, then
 * CheckTrapezParams, and then reaches _CreateCorrector as params_; defaultParams_ stays unadjusted
 * as the fallback. The window step reuses this path and changes only the adjustment, cutting a
 * smaller area out of the full model. A separate step with a fixed model has no device access,
 * checks its corners from the origin and stamps a resolution on the result.
 */
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"

#include "CorrectionSupport.h"
#include "foundation/ByteArrayArchive.h"

namespace ORVA {

namespace {

constexpr const char* kWhat = "GCT";
// The full constructor reads two elements from its limit argument, so the short one needs a real
// array to pass even though ear fill is off.
const int32_t kNoEarLimit[2] = {0, 0};

// Converts from Rect to RECT for the model constructors.
RECT RectOf(const Rect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

// The record behind a model, for the row table the ear fill measures.
TrapezParams RecordOf(const GeoParams_Trapez& model) {
  TrapezParams r;
  r.Init(1);
  r.m_dCoeff11 = model.m_dCoeff11;
  r.m_dCoeff22 = model.m_dCoeff22;
  r.m_dCoeff32 = model.m_dCoeff32;
  r.m_aImgOriginX = model.m_aImgOriginX;
  r.m_aImgOriginY = model.m_aImgOriginY;
  r.m_aObjOriginX = model.m_aObjOriginX;
  r.m_aObjOriginY = model.m_aObjOriginY;
  r.objWidth = model.GetObjSize().cx;
  r.objHeight = model.GetObjSize().cy;
  r.m_aDestOriginX = model.m_aDestOriginX;
  r.m_aDestOriginY = model.m_aDestOriginY;
  return r;
}

// The ear fill is built from a row table, not from a trapezoid model, so the model is converted
// here both for the check and for the fill itself.
GeoParams_Table_Double TableOf(const GeoParams_Trapez& model) {
  GeoParams_Table_Double table(model.GetMargins(), model.GetObjSize(), model.GetSrcSize());
  table.InitFromTrapez(model.GetSrcSize(), RecordOf(model));
  return table;
}

void SetSource(GeoParams& model, SIZE source) {
  model.SetSizes(source, model.GetObjSize());
}

}  // namespace

ImgProcStep_GeoCorrTrapez_SW::ImgProcStep_GeoCorrTrapez_SW(const TrapezParams& trapez, const SIZE& sourceSize,
                                                           const Rect& margins)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false, false, false),
      fromMemory_(false),
      memory_(nullptr),
      key_(0),
      readRequired_(true),
      margins_(margins),
      params_(RectOf(margins), sourceSize, trapez),
      defaultParams_(params_),
      dogEarLimit_{0, 0},
      useEarFill_(false),
      earFillMarkLastColumn_(false) {}

ImgProcStep_GeoCorrTrapez_SW::ImgProcStep_GeoCorrTrapez_SW(IChannelMemory* memory, int32_t key,
                                                           bool readRequired, const TrapezParams& trapez,
                                                           const SIZE& sourceSize, const Rect& margins,
                                                           const int32_t dogEarLimit[2], bool useEarFill,
                                                           bool earFillMarkLastColumn)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false, false, true),
      fromMemory_(true),
      memory_(memory),
      key_(key),
      readRequired_(readRequired),
      margins_(margins),
      params_(RectOf(margins), sourceSize, trapez),
      defaultParams_(params_),
      dogEarLimit_{dogEarLimit[0], dogEarLimit[1]},
      useEarFill_(useEarFill),
      earFillMarkLastColumn_(earFillMarkLastColumn) {}

ImgProcStep_GeoCorrTrapez_SW::ImgProcStep_GeoCorrTrapez_SW(IChannelMemory* memory, int32_t key,
                                                           bool readRequired, const TrapezParams& trapez,
                                                           const SIZE& sourceSize, const Rect& margins)
    : ImgProcStep_GeoCorrTrapez_SW(memory, key, readRequired, trapez, sourceSize, margins, kNoEarLimit, false,
                                   false) {}

ImgProcStep_GeoCorrTrapez_SW::~ImgProcStep_GeoCorrTrapez_SW() = default;

// Turns a model as stored into the model as used. Here they are the same; the window step
// overrides the result with shifted origins and its own object size.
GeoParams_Trapez ImgProcStep_GeoCorrTrapez_SW::AdjustParams(const GeoParams_Trapez& in) {
  return in;
}

// Starts from defaultParams_ and not from params_, which may already be adjusted; a second
// adjustment would subtract the window offsets twice. The source size is set first so that the
// adjustment sees a model matching the input.
GeoParams_Trapez ImgProcStep_GeoCorrTrapez_SW::_DefaultsForInput() {
  GeoParams_Trapez model(defaultParams_);
  SetSource(model, GetInputSize());
  return AdjustParams(model);
}

// Without ear fill the object corners themselves are checked against the source size. With ear
// fill a corner may be missing from the image, as long as its ear stays within the limit on both
// axes. Returns 0 for a valid model and -1 otherwise, and stores the same code in the details.
StatusCode ImgProcStep_GeoCorrTrapez_SW::CheckTrapezParams(const GeoParams_Trapez& model,
                                                           ParameterVerificationDetails& details) {
  details.Reset();
  const SIZE obj = model.GetObjSize();
  const int32_t l = margins_.left, t = margins_.top;
  bool valid = true;
  if (!useEarFill_) {
    valid = correction::CheckObjectCorners({&model}, l, t, obj, model.GetSrcSize(), details);
  } else {
    GeoCorrEarFill ears(TableOf(model), earFillMarkLastColumn_, true);
    const struct {
      const GeoCorrEarFill::Ear& ear;
      double x, y;
    } corners[4] = {{ears.m_earTL, double(l), double(t)},
                    {ears.m_earTR, double(l + obj.cx - 1), double(t)},
                    {ears.m_earBL, double(l), double(t + obj.cy - 1)},
                    {ears.m_earBR, double(l + obj.cx - 1), double(t + obj.cy - 1)}};
    // The loop does not stop at the first failure, so the details list each corner whose ear is
    // too large.
    for (const auto& c : corners) {
      if (c.ear.x > dogEarLimit_[0] || c.ear.y > dogEarLimit_[1]) {
        details.AddInvalidPixel(c.x, c.y);
        valid = false;
      }
    }
  }
  // A bottom ear beyond the limit fails like a top one: an optional model then falls back to
  // the compiled-in one.
  const StatusCode r = valid ? 0 : -1;
  details.SetErrorCode(r);
  return r;
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::Init_Impl() {
  // LoadParametersFromDevice reads into a copy of params_, so the current source size has to be in
  // place before it runs.
  SetSource(params_, GetInputSize());
  if (fromMemory_) {
    const StatusCode r = LoadParametersFromDevice();
    if (r < 0) return r;
  } else {
    params_ = defaultParams_;
    SetSource(params_, GetInputSize());
  }
  // This has to happen once per loaded model and before the check, since the check and the
  // corrector must both see the geometry that is really used.
  params_ = AdjustParams(params_);
  ParameterVerificationDetails details;
  if (CheckTrapezParams(params_, details) != 0) {
    if (readRequired_) return ERR_DEVICE_INVALID_PARAM;
    params_ = _DefaultsForInput();
  }
  const StatusCode r = _CreateCorrector();
  // _CreateCorrector can fail after the corrector exists but before the ear fill does. Clearing
  // both makes Execute_Impl report an error instead of running half equipped.
  if (r != STATUS_OK) {
    corrector_.reset();
    earFill_.reset();
  }
  return r;
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::_CreateCorrector() {
  // Both objects are dropped before either is rebuilt, so an ear fill made for the previous model
  // cannot be combined with a new corrector.
  corrector_.reset();
  earFill_.reset();
  corrector_.reset(new (std::nothrow) GeoCorr_Trapez(params_, 42));
  if (!corrector_) return ERR_MEM_ALLOC;
  if (!useEarFill_) return STATUS_OK;
  earFill_.reset(new (std::nothrow) GeoCorrEarFill(TableOf(params_), earFillMarkLastColumn_, false));
  return earFill_ ? STATUS_OK : ERR_MEM_ALLOC;
}

void ImgProcStep_GeoCorrTrapez_SW::Exit_Impl() {
  corrector_.reset();
  earFill_.reset();
  // params_ holds an adjusted model by now. Going back to the unadjusted defaults means that a
  // later Init_Impl whose optional read fails does not shift the same model again.
  params_ = defaultParams_;
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::LoadParametersFromDevice() {
  if (!fromMemory_) return ERR_NOT_SUPPORTED;
  if (!memory_) return ERR_NOT_INITIALIZED;
  ByteArrayArchive archive;
  if (correction::ReadBlock(memory_, key_, archive) != STATUS_OK)
    return ReportParameterReadFailure(readRequired_, kWhat);
  // The copy keeps params_ intact if the block cannot be parsed. Validity is not tested here;
  // Init_Impl does that after the adjustment.
  GeoParams_Trapez tmp(params_);
  if (tmp.Read(archive) < 0) return ReportParameterReadFailure(readRequired_, kWhat);
  params_ = tmp;
  return STATUS_OK;
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::WriteParametersToDevice() {
  if (!fromMemory_) return ERR_NOT_SUPPORTED;
  if (!memory_) return ERR_NOT_INITIALIZED;
  ByteArrayArchive archive;
  if (params_.Write(archive) != 0) return ERR_DEVICE_WRITE_PARAM;
  return correction::WriteBlockThrough(memory_, key_, archive, kWhat);
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  GeoParams_Trapez tmp(params_);
  if (tmp.Read(params) < 0) return ERR_IMG_PROCESSING;
  // The check runs on the adjusted model, because that is the one the corrector will use, while
  // tmp is kept unchanged for the scanner.
  const GeoParams_Trapez adjusted = AdjustParams(tmp);
  ParameterVerificationDetails details;
  StatusCode r = CheckTrapezParams(adjusted, details);
  if (r < 0) return r;
  if (dryRun) return STATUS_OK;
  if (fromMemory_) {
    params_ = tmp;  // the scanner keeps the model as given, the step uses it adjusted
    r = WriteParametersToDevice();
  }
  params_ = adjusted;
  // The corrector follows the model in use, also when the scanner refused it.
  const StatusCode built = _CreateCorrector();
  // A failed write takes precedence over a failed rebuild, so the caller learns first that the
  // scanner does not hold the new model.
  return r < 0 ? r : built;
}

// After initialisation params_ is the adjusted model, so this hands out the geometry in use and
// not the model as the scanner stores it.
StatusCode ImgProcStep_GeoCorrTrapez_SW::GetParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(params_, params);
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::GetDefaultParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(defaultParams_, params);
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::VerifyParameters_Impl(IReadableArchive& params,
                                                               IWritableArchive& detailsOut) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  GeoParams_Trapez tmp(params_);
  if (tmp.Read(params) < 0) return ERR_IMG_PROCESSING;
  ParameterVerificationDetails details;
  // As the model goes through the same adjustment and check as in SetParameters_Impl, both reach
  // the same verdict. An invalid model is reported in the details and not through the return
  // value.
  details.SetErrorCode(CheckTrapezParams(AdjustParams(tmp), details));
  return details.Write(detailsOut);
}

StatusCode ImgProcStep_GeoCorrTrapez_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                      ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!corrector_) return ERR_IMG_PROCESSING;
  if (static_cast<int16_t>(corrector_->Transform(*dst, *src)) < 0) return ERR_IMG_PROCESSING;
  // The fill repairs the corrected image and so runs after the transform, starting at the margins
  // of the model in use.
  if (useEarFill_ && earFill_ &&
      static_cast<int16_t>(
          earFill_->Apply(*dst, POINT{params_.GetMargins().left, params_.GetMargins().top})) < 0)
    return ERR_IMG_PROCESSING;
  return STATUS_OK;
}

// ---- window ----

ImgProcStep_GeoCorrTrapezWindow_SW::ImgProcStep_GeoCorrTrapezWindow_SW(
    IChannelMemory* memory, int32_t key, bool readRequired, const TrapezParams& trapez,
    const SIZE& sourceSize, const Rect& margins, const int32_t sensorOffset[2], const int32_t objectOffset[2],
    const SIZE& windowSize)
    : ImgProcStep_GeoCorrTrapez_SW(memory, key, readRequired, trapez, sourceSize, margins),
      sensorOffset_{sensorOffset[0], sensorOffset[1]},
      objectOffset_{objectOffset[0], objectOffset[1]},
      windowSize_(windowSize) {}

// Moves the full model into window coordinates. The coefficients stay as they are, because cutting
// out a window shifts positions without changing the scale. With a sensor offset of (40, 20), an
// image origin of (300, 200) becomes (260, 180); the object offset acts on the destination origin
// in the same way.
GeoParams_Trapez ImgProcStep_GeoCorrTrapezWindow_SW::AdjustParams(const GeoParams_Trapez& in) {
  GeoParams_Trapez out(in);
  out.SetSizes(GetInputSize(), windowSize_);
  out.m_aImgOriginX = in.m_aImgOriginX - sensorOffset_[0];
  out.m_aImgOriginY = in.m_aImgOriginY - sensorOffset_[1];
  out.m_aDestOriginX = in.m_aDestOriginX - objectOffset_[0];
  out.m_aDestOriginY = in.m_aDestOriginY - objectOffset_[1];
  return out;
}

// ---- fixed model ----

ImgProcStep_GeoCorrTrapezCorr_SW::ImgProcStep_GeoCorrTrapezCorr_SW(const TrapezParams& trapez,
                                                                   const SIZE& sourceSize, double resolutionX,
                                                                   double resolutionY)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false, false, false),
      params_(sourceSize, trapez),
      resolutionX_(resolutionX),
      resolutionY_(resolutionY) {}

ImgProcStep_GeoCorrTrapezCorr_SW::~ImgProcStep_GeoCorrTrapezCorr_SW() = default;

StatusCode ImgProcStep_GeoCorrTrapezCorr_SW::Init_Impl() {
  SetSource(params_, GetInputSize());
  ParameterVerificationDetails details;
  // This model has no margins, so the object corners are counted from (0, 0).
  if (!correction::CheckObjectCorners({&params_}, 0, 0, params_.GetObjSize(), GetInputSize(), details))
    return ERR_INVALID_PARAM_VALUE;
  corrector_.reset(new (std::nothrow) GeoCorr_TrapezCorr(params_, 0));
  return corrector_ ? STATUS_OK : ERR_MEM_ALLOC;
}

void ImgProcStep_GeoCorrTrapezCorr_SW::Exit_Impl() {
  corrector_.reset();
}

StatusCode ImgProcStep_GeoCorrTrapezCorr_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                          ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!corrector_) return ERR_IMG_PROCESSING;
  if (static_cast<int16_t>(corrector_->Transform(*dst, *src)) < 0) return ERR_IMG_PROCESSING;
  // The resolution is set only after a successful transform. The casts cut off any fraction, so
  // 500.9 is stored as 500.
  dst->SetResolution(static_cast<uint32_t>(resolutionX_), static_cast<uint32_t>(resolutionY_));
  return STATUS_OK;
}

}  // namespace ORVA
