/*
 * Keeps a geometric correction table that is either compiled in or held in device memory, checks
 * it against the input size and, in the host form, corrects images with it. The base class loads,
 * checks, stores and reports the table in params_, with defaultParams_ as the untouched fallback.
 * The firmware form adds only pixel mapping and a refusal to be disabled. The host form adds a
 * corrector built from params_, so whatever changes params_ has to be followed by _CreateCorrector
 * before the next image.
 */
#include "processing/correction/ImgProcStep_GeoCorrTable.h"

#include "CorrectionSupport.h"
#include "foundation/ByteArrayArchive.h"

namespace ORVA {

namespace {

constexpr const char* kWhat = "GCT";

Rect RectOf(const RECT& r) {
  return Rect(r.left, r.top, r.right, r.bottom);
}

// The table with the source size the step was initialised for.
void SetSource(GeoParams_Table_Double& table, SIZE source) {
  table.SetSizes(source, table.GetObjSize());
}

}  // namespace

// The word format is set here as well, because CheckGeoParams uses it even for a table that is not
// kept in device memory.
ImgProcStep_GeoCorrTable::ImgProcStep_GeoCorrTable(ImgProcStepType type, bool enabled, bool inPlace,
                                                   const GeoParams_Table_Double& params)
    : ImgProcStep(type, enabled, inPlace, false, false),
      fromMemory_(false),
      memory_(nullptr),
      key_(-1),
      readRequired_(false),
      params_(params),
      defaultParams_(params),
      wordFormat_(1) {}

ImgProcStep_GeoCorrTable::ImgProcStep_GeoCorrTable(ImgProcStepType type, bool enabled, bool inPlace,
                                                   IChannelMemory* memory, int32_t key, bool readRequired,
                                                   const GeoParams_Table_Double& params, int32_t wordFormat)
    : ImgProcStep(type, enabled, inPlace, false, true),
      fromMemory_(true),
      memory_(memory),
      key_(key),
      readRequired_(readRequired),
      params_(params),
      defaultParams_(params),
      wordFormat_(wordFormat) {}

ImgProcStep_GeoCorrTable::~ImgProcStep_GeoCorrTable() = default;

// The table is checked together with its word format, the one WriteParametersToDevice selects for
// storage. Zero means valid, unlike the bool of the corner checks elsewhere, so callers compare
// with != 0.
StatusCode ImgProcStep_GeoCorrTable::CheckGeoParams(const GeoParams_Table_Double& table,
                                                    ParameterVerificationDetails& details) {
  const Rect m = GetOutputMargins();
  return correction::CheckTableWithWordForm(table, wordFormat_, m.left, m.top, details);
}

StatusCode ImgProcStep_GeoCorrTable::Init_Impl() {
  if (fromMemory_) {
    // A negative result ends the initialisation. With any other result the table in params_ still
    // has to pass the check below, whether or not the read succeeded.
    const StatusCode r = LoadParametersFromDevice();
    if (r < 0) return r;
  } else {
    params_ = defaultParams_;
    // The defaults carry the source size given at construction, so each copy of them has to be
    // resized to the current input. The fallback below repeats this for the same reason.
    SetSource(params_, GetInputSize());
  }
  ParameterVerificationDetails details;
  if (CheckGeoParams(params_, details) != 0) {
    // A mandatory table that fails the check stops the step; an optional one is replaced by the
    // defaults, and the step still initialises.
    if (readRequired_) return ERR_DEVICE_INVALID_PARAM;
    params_ = defaultParams_;
    SetSource(params_, GetInputSize());
  }
  return STATUS_OK;
}

StatusCode ImgProcStep_GeoCorrTable::LoadParametersFromDevice() {
  if (!fromMemory_) return ERR_NOT_SUPPORTED;
  if (!memory_) return ERR_NOT_INITIALIZED;
  if (correction::ReadWordTable(memory_, key_, params_) != STATUS_OK)
    return ReportParameterReadFailure(readRequired_, kWhat);
  return STATUS_OK;
}

// Converts the double table in params_ to words before storing it: format 1 selects the extended
// form, any other value the plain one. Margins and both sizes are taken over from params_, so they
// must be current when this is called.
StatusCode ImgProcStep_GeoCorrTable::WriteParametersToDevice() {
  if (!fromMemory_) return ERR_NOT_SUPPORTED;
  if (!memory_) return ERR_NOT_INITIALIZED;
  GeoParams_Table_Word words(params_.GetMargins(), params_.GetObjSize(), params_.GetSrcSize());
  if (words.InitFromTableDouble(
          params_, wordFormat_ == 1 ? GeoParams_Table_Word::kExtended : GeoParams_Table_Word::kPlain) == -1)
    return -1;
  ByteArrayArchive archive;
  if (words.Write(archive) != 0) return ERR_DEVICE_WRITE_PARAM;
  return correction::WriteBlockThrough(memory_, key_, archive, kWhat);
}

StatusCode ImgProcStep_GeoCorrTable::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  // Reading into a copy keeps params_ unchanged when the archive is unreadable or the table fails
  // the check.
  GeoParams_Table_Double tmp(params_);
  if (tmp.Read(params) < 0) return ERR_IMG_PROCESSING;
  ParameterVerificationDetails details;
  if (CheckGeoParams(tmp, details) != 0) return -1;
  // A dry run ends after the check. A table without device memory also stops here, with params_
  // unchanged.
  if (dryRun || !fromMemory_) return STATUS_OK;
  // The assignment has to precede the write, because WriteParametersToDevice takes its data from
  // params_.
  params_ = tmp;
  return WriteParametersToDevice();
}

StatusCode ImgProcStep_GeoCorrTable::GetParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(params_, params);
}

StatusCode ImgProcStep_GeoCorrTable::GetDefaultParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(defaultParams_, params);
}

StatusCode ImgProcStep_GeoCorrTable::VerifyParameters_Impl(IReadableArchive& params,
                                                           IWritableArchive& detailsOut) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  GeoParams_Table_Double tmp(params_);
  if (tmp.Read(params) < 0) return ERR_IMG_PROCESSING;
  ParameterVerificationDetails details;
  // A table that fails the check does not make this call fail: the verdict travels in the details,
  // and the return value tells only whether they could be written. Callers therefore have to look
  // at the error code inside.
  details.SetErrorCode(CheckGeoParams(tmp, details));
  return details.Write(detailsOut);
}

// ---- firmware form ----

ImgProcStep_GeoCorrTable_FW::ImgProcStep_GeoCorrTable_FW(IChannelMemory* memory, int32_t key,
                                                         bool readRequired,
                                                         const GeoParams_Table_Double& params,
                                                         int32_t wordFormat)
    : ImgProcStep_GeoCorrTable(IMGPROCSTEP_GEOCORR, true, true, memory, key, readRequired, params,
                               wordFormat) {}

StatusCode ImgProcStep_GeoCorrTable_FW::Enable_Impl(bool enable) {
  return enable ? STATUS_OK : ERR_CHANNEL_DISABLE_DEVICE_CORR_STEP;
}

// Both directions between object and image use the enabled helper, while both directions between
// sensor and image use the disabled one. The pairs must stay matched, or a conversion and its
// reverse would apply in different states.
StatusCode ImgProcStep_GeoCorrTable_FW::TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfEnabled(in, out);
}
StatusCode ImgProcStep_GeoCorrTable_FW::TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfEnabled(in, out);
}
StatusCode ImgProcStep_GeoCorrTable_FW::TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfDisabled(in, out);
}
StatusCode ImgProcStep_GeoCorrTable_FW::TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfDisabled(in, out);
}

// ---- host form ----

ImgProcStep_GeoCorrTable_SW::ImgProcStep_GeoCorrTable_SW(const GeoParams_Table_Double& params)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false, params), margins_(RectOf(params.GetMargins())) {}

ImgProcStep_GeoCorrTable_SW::ImgProcStep_GeoCorrTable_SW(IChannelMemory* memory, int32_t key,
                                                         bool readRequired,
                                                         const GeoParams_Table_Double& params,
                                                         int32_t wordFormat)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false, memory, key, readRequired, params, wordFormat),
      margins_(RectOf(params.GetMargins())) {}

ImgProcStep_GeoCorrTable_SW::~ImgProcStep_GeoCorrTable_SW() = default;

// Replaces the corrector with one for the current params_. If the allocation fails the pointer is
// null, and Execute_Impl then returns ERR_IMG_PROCESSING.
StatusCode ImgProcStep_GeoCorrTable_SW::_CreateCorrector() {
  corrector_.reset(new (std::nothrow) GeoCorr_Table_FixedPt(params_, 42));
  return corrector_ ? STATUS_OK : ERR_MEM_ALLOC;
}

StatusCode ImgProcStep_GeoCorrTable_SW::Init_Impl() {
  // The device path of the base Init_Impl does not set the source size itself, so it is set before
  // the read. The other path copies the defaults and sets it again.
  SetSource(params_, GetInputSize());
  const StatusCode r = ImgProcStep_GeoCorrTable::Init_Impl();
  if (r < 0) return r;
  return _CreateCorrector();
}

void ImgProcStep_GeoCorrTable_SW::Exit_Impl() {
  corrector_.reset();
}

StatusCode ImgProcStep_GeoCorrTable_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                     ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!corrector_) return ERR_IMG_PROCESSING;
  return corrector_->Transform(*dst, *src) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

StatusCode ImgProcStep_GeoCorrTable_SW::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  const StatusCode r = ImgProcStep_GeoCorrTable::SetParameters_Impl(params, dryRun);
  // A dry run leaves params_ alone, so the existing corrector still matches and is kept.
  if (dryRun) return r;
  // A table that stays in the step although the scanner refused it still drives the corrector,
  // so that images and coordinate transforms agree.
  if (r == ERR_DEVICE_WRITE_PARAM) {
    _CreateCorrector();
    return r;
  }
  if (r < 0) return r;
  return _CreateCorrector();
}

}  // namespace ORVA
