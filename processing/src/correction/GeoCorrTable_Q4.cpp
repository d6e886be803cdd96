/*
 * Corrects images with a table computed from a linear calibration model that is read as raw floats
 * from a device block, and can fill the dog-ears at the image corners afterwards. Init_Impl sets
 * the source size, loads the table, builds the corrector and, if wanted, the ear fill, in that
 * order, since each step uses params_ as the one before left it. Execute_Impl then transforms the
 * image and applies the ear fill to the result. Parameters can be read out, but verifying new ones
 * is not supported.
 */
#include <cstring>

#include "CorrectionSupport.h"
#include "foundation/ByteArrayArchive.h"
#include "foundation/TraceChannel.h"
#include "image/GeoTrapez.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"

namespace ORVA {

namespace {

constexpr const char* kWhat = "GCT";

// A little-endian float at a byte offset of the calibration block; bytes past its end read as 0.
double FloatAt(const std::vector<uint8_t>& block, size_t offset) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i)
    if (offset + i < block.size()) bytes[i] = block[offset + i];
  // Assembling the value byte by byte gives the same result on any host byte order and needs no
  // alignment, which matters for an offset such as 266. The bytes 00 00 80 3F become 0x3F800000,
  // which is 1.0 as an IEEE float.
  const uint32_t bits =
      uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  float value;
  // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
  // forbid.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

ImgProcStep_GeoCorrTable_Q4_SW::ImgProcStep_GeoCorrTable_Q4_SW(IChannelMemory* memory, int32_t key,
                                                               bool readRequired,
                                                               const GeoParams_Table_Double& params,
                                                               const int32_t dogEarLimit[2], bool useEarFill,
                                                               bool earFillMarkLastColumn)
    : GeoMappedStep(IMGPROCSTEP_GEOCORR, true, false, false, true),
      memory_(memory),
      key_(key),
      readRequired_(readRequired),
      margins_(params.GetMargins().left, params.GetMargins().top, params.GetMargins().right,
               params.GetMargins().bottom),
      params_(params),
      defaultParams_(params),
      dogEarLimit_{dogEarLimit[0], dogEarLimit[1]},
      useEarFill_(useEarFill),
      earFillMarkLastColumn_(earFillMarkLastColumn) {}

ImgProcStep_GeoCorrTable_Q4_SW::~ImgProcStep_GeoCorrTable_Q4_SW() = default;

// Builds the table in a local object and assigns it to params_ only at the end, so a failed read
// or conversion leaves the previous table in place. Margins and sizes come from params_, not from
// the block, so Init_Impl has to set the source size first.
StatusCode ImgProcStep_GeoCorrTable_Q4_SW::LoadParametersFromDevice() {
  if (!memory_) return ERR_NOT_INITIALIZED;
  ByteArrayArchive archive;
  if (correction::ReadBlock(memory_, key_, archive) != STATUS_OK)
    return ReportParameterReadFailure(readRequired_, kWhat);
  const std::vector<uint8_t>& block = archive.GetData();
  GeoParams_TrapezLinRes model(params_.GetMargins(), params_.GetObjSize(), params_.GetSrcSize());
  // In the block the Y pair precedes the X pair, whereas the two offsets further on are stored X
  // first. The last float starts at 270, so the fields used here need 274 bytes.
  model.m_slopeY = FloatAt(block, 84);
  model.m_interceptionY = FloatAt(block, 88);
  model.m_slopeX = FloatAt(block, 92);
  model.m_interceptionX = FloatAt(block, 96);
  model.m_offsetX = FloatAt(block, 266);
  model.m_offsetY = FloatAt(block, 270);
  // The target resolution is fixed here and does not come from the block.
  model.m_targetResX = 500.0;
  model.m_targetResY = 500.0;
  GeoParams_Table_Double table(params_.GetMargins(), params_.GetObjSize(), params_.GetSrcSize());
  if (static_cast<int16_t>(table.InitFromLinRes(model)) < 0)
    return ReportParameterReadFailure(readRequired_, kWhat);
  params_ = table;
  return STATUS_OK;
}

// Needs earFill_ to be built already, and returns at the first corner that is too large, so the
// trace names one corner at most.
StatusCode ImgProcStep_GeoCorrTable_Q4_SW::CheckDogEars() {
  TraceChannel trace("OvDeviceCtrl", 255);
  if (!earFill_ || !earFill_->IsValid()) {
    trace.Error("CheckDogEars(): dog-ear correction has not been initialized!\n");
    return ERR_DEVICE_INVALID_PARAM;
  }
  const struct {
    // The entries refer to ears inside earFill_, which therefore must not be replaced while the
    // loop runs.
    const GeoCorrEarFill::Ear& ear;
    const char* corner;
  } ears[4] = {{earFill_->m_earTL, "top left"},
               {earFill_->m_earTR, "top right"},
               {earFill_->m_earBL, "bottom left"},
               {earFill_->m_earBR, "bottom right"}};
  for (const auto& e : ears) {
    // The limits are inclusive and apply to each axis separately: with a limit of (20, 30) an ear
    // of (20, 30) passes and one of (5, 31) fails.
    if (e.ear.x > dogEarLimit_[0] || e.ear.y > dogEarLimit_[1]) {
      trace.Error("CheckDogEars(): %s dog-ear is too large, (%ld, %ld) exceeds (%ld, %ld)!\n", e.corner,
                  long(e.ear.x), long(e.ear.y), long(dogEarLimit_[0]), long(dogEarLimit_[1]));
      return ERR_DEVICE_INVALID_PARAM;
    }
  }
  return STATUS_OK;
}

StatusCode ImgProcStep_GeoCorrTable_Q4_SW::Init_Impl() {
  params_.SetSizes(GetInputSize(), params_.GetObjSize());
  const StatusCode r = LoadParametersFromDevice();
  if (r < 0) return r;
  // An ear fill from an earlier initialisation belongs to the previous table, so it goes before
  // the new corrector is made.
  earFill_.reset();
  corrector_.reset(new (std::nothrow) GeoCorr_Table_FixedPt(params_, 255));
  if (!corrector_) return ERR_MEM_ALLOC;
  if (useEarFill_) {
    earFill_.reset(new (std::nothrow) GeoCorrEarFill(params_, earFillMarkLastColumn_, false));
    if (!earFill_) {
      corrector_.reset();
      return ERR_MEM_ALLOC;
    }
    if (CheckDogEars() < 0) return ERR_DEVICE_INVALID_PARAM;
  }
  return STATUS_OK;
}

void ImgProcStep_GeoCorrTable_Q4_SW::Exit_Impl() {
  earFill_.reset();
  corrector_.reset();
}

StatusCode ImgProcStep_GeoCorrTable_Q4_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                        ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (!corrector_) return ERR_IMG_PROCESSING;
  if (corrector_->Transform(*dst, *src) < 0) return ERR_IMG_PROCESSING;
  // The ear fill works on the corrected image, so it has to follow the transform. If it fails, the
  // call reports an error although dst has already been written.
  if (useEarFill_ && earFill_ &&
      static_cast<int16_t>(earFill_->Apply(*dst, POINT{margins_.left, margins_.top})) < 0)
    return ERR_IMG_PROCESSING;
  return STATUS_OK;
}

StatusCode ImgProcStep_GeoCorrTable_Q4_SW::GetParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(params_, params);
}

StatusCode ImgProcStep_GeoCorrTable_Q4_SW::GetDefaultParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(defaultParams_, params);
}

StatusCode ImgProcStep_GeoCorrTable_Q4_SW::VerifyParameters_Impl(IReadableArchive&,
                                                                 IWritableArchive& details) {
  // The refusal is written to the details as well as returned, so a caller that reads only the
  // details also sees it.
  correction::WriteDetails(details, ERR_NOT_SUPPORTED);
  return ERR_NOT_SUPPORTED;
}

}  // namespace ORVA
