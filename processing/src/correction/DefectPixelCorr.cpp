/*
 * Manages the defect-pixel program of a scanner channel, which either the scanner or the host
 * applies. The base class moves the program between archives, params_ and a block in channel
 * memory. The firmware form only switches the scanner's own correction with the "fpc" command and
 * pauses it around access to that block; the host form runs the program over each image.
 * Parameters are parsed into a local program first, so a bad archive never disturbs the one in
 * use.
 */
#include "processing/correction/ImgProcStep_DefectPixelCorr.h"

#include "CorrectionSupport.h"
#include "device_io/Device.h"
#include "foundation/ByteArrayArchive.h"
#include "processing/ParameterVerificationDetails.h"
#include "scanner/AccessLevel.h"

namespace ORVA {

namespace {

constexpr const char* kWhat = "DPC";

// The scanner reports its own correction on ("fpc" bit 0).
bool FirmwareCorrectionOn(device_io::Device* device) {
  // A missing device or a failed or refused query counts as off. The firmware form's constructor
  // needs this answer for its base class, before its own device_ member is set, so the device
  // comes in as an argument.
  uint32_t state = 0;
  return correction::SendFlagged(device, "fpc", device_io::ANSWER_HEX32, &state) == STATUS_OK &&
         (state & 1) != 0;
}

}  // namespace

ImgProcStep_DefectPixelCorr::ImgProcStep_DefectPixelCorr(ImgProcStepType type, bool enabled, bool inPlace,
                                                         IChannelMemory* memory, int32_t key,
                                                         bool readRequired)
    : ImgProcStep(type, enabled, inPlace, false, true),
      memory_(memory),
      key_(key),
      readRequired_(readRequired) {}

ImgProcStep_DefectPixelCorr::~ImgProcStep_DefectPixelCorr() = default;

StatusCode ImgProcStep_DefectPixelCorr::Init_Impl() {
  return LoadParametersFromDevice();
}

StatusCode ImgProcStep_DefectPixelCorr::LoadParametersFromDevice() {
  if (!memory_) return ERR_NOT_INITIALIZED;
  _PauseDeviceCorrection(true);
  ByteArrayArchive archive;
  DefectsProg::MicroProg program;
  // The outcome is kept and tested only after the correction has been resumed; returning from here
  // on failure would leave the scanner's correction switched off.
  const bool read = correction::ReadBlock(memory_, key_, archive) == STATUS_OK && program.Read(archive) == 0;
  _PauseDeviceCorrection(false);
  if (!read) return ReportParameterReadFailure(readRequired_, kWhat);
  params_ = program;
  return STATUS_OK;
}

StatusCode ImgProcStep_DefectPixelCorr::WriteParametersToDevice() {
  if (!memory_) return ERR_NOT_INITIALIZED;
  ByteArrayArchive archive;
  // Serialised before the pause, so a program that cannot be written never touches the scanner's
  // correction.
  if (params_.Write(archive) != 0) return ERR_DEVICE_WRITE_PARAM;
  _PauseDeviceCorrection(true);
  const StatusCode r = correction::WriteBlockThrough(memory_, key_, archive, kWhat);
  _PauseDeviceCorrection(false);
  return r;
}

StatusCode ImgProcStep_DefectPixelCorr::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  DefectsProg::MicroProg program;
  if (program.Read(params) != 0) return ERR_IMG_PROCESSING;
  // A dry run stops after the parse and changes neither params_ nor the scanner. Otherwise params_
  // is replaced before the write, so a failing write returns its code while the new program is
  // already held here.
  if (dryRun) return STATUS_OK;
  params_ = program;
  return WriteParametersToDevice();
}

StatusCode ImgProcStep_DefectPixelCorr::GetParameters_Impl(IWritableArchive& params) {
  return correction::WriteParameters(params_, params);
}

StatusCode ImgProcStep_DefectPixelCorr::VerifyParameters_Impl(IReadableArchive& params,
                                                              IWritableArchive& details) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  DefectsProg::MicroProg program;
  const StatusCode r = program.Read(params) != 0 ? ERR_IMG_PROCESSING : STATUS_OK;
  // The details are written for a failed parse as well, with the same code that is returned.
  correction::WriteDetails(details, r);
  return r;
}

// ---- firmware form ----

ImgProcStep_DefectPixelCorr_FW::ImgProcStep_DefectPixelCorr_FW(device_io::Device* device,
                                                               IChannelMemory* memory, int32_t key,
                                                               bool readRequired)
    : ImgProcStep_DefectPixelCorr(IMGPROCSTEP_DEFECTPIXEL, FirmwareCorrectionOn(device), true, memory, key,
                                  readRequired),
      device_(device) {}

// Raises the access level, sends "fpc 1" or "fpc 0" and then asks for the state. The result of the
// switching command itself is not used; the state read back decides whether it worked.
StatusCode ImgProcStep_DefectPixelCorr_FW::SwitchFirmwareCorrection(bool on) {
  AccessLevelGuard access(device_);
  StatusCode r = access.Raise(4);
  if (r != STATUS_OK) return r;
  correction::Send(device_, correction::Format("fpc %x", on ? 1u : 0u));
  uint32_t state = 0;
  r = correction::SendFlagged(device_, "fpc", device_io::ANSWER_HEX32, &state);
  if (r != STATUS_OK) return r;
  if ((state != 0) != on) return ERR_COMMAND_FAILED;
  // Lowered explicitly on success so that a failure to lower reaches the caller.
  return access.Lower();
}

StatusCode ImgProcStep_DefectPixelCorr_FW::Enable_Impl(bool enable) {
  return SwitchFirmwareCorrection(enable);
}

void ImgProcStep_DefectPixelCorr_FW::_PauseDeviceCorrection(bool pause) {
  // Acts only while the step is enabled. Without this test the resume after a memory access would
  // switch on a correction that had been off. The enabled state must therefore stay the same
  // between pause and resume.
  if (IsEnabled()) SwitchFirmwareCorrection(!pause);
}

// ---- host form ----

ImgProcStep_DefectPixelCorr_SW::ImgProcStep_DefectPixelCorr_SW(IChannelMemory* memory, int32_t key,
                                                               bool readRequired, bool flipVertical)
    : ImgProcStep_DefectPixelCorr(IMGPROCSTEP_DEFECTPIXEL, true, true, memory, key, readRequired),
      flipVertical_(flipVertical) {}

StatusCode ImgProcStep_DefectPixelCorr_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                        ImgProcMetaInfo*) {
  // An abort returns before dst is touched.
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  // The program works in place on dst, so the source pixels have to be there first.
  if (CopyUnlessSame(src, dst) != STATUS_OK) return ERR_IMG_PROCESSING;
  // The upside-down image is a view of the same pixels with the rows in the other order, so that
  // no frame is turned over and back.
  Img8Bit flipped;
  Img8Bit* target = dst;
  if (flipVertical_) {
    // Same memory and size with the opposite row order, so corrections made through the view land
    // directly in dst. The view owns no separate pixels and is valid only while dst keeps its
    // buffer.
    if (flipped.SetMemPtr(dst->GetMemPtr(), !dst->IsBottomUp(), dst->GetWidth(), dst->GetHeight()) != 0)
      return ERR_IMG_PROCESSING;
    target = &flipped;
  }
  DefectsProg_Corr interpreter(target, POINT{0, 0});
  // Only a negative value in the low 16 bits is a failure; a positive result counts as success.
  const int16_t r = static_cast<int16_t>(interpreter.Execute(params_));
  return r < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

}  // namespace ORVA
