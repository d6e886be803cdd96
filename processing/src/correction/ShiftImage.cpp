/*
 * Moves the image down by a number of rows, either through a scanner command or by copying rows on
 * the host. The base step keeps two offsets, loads them from a memory block in Prepare_Impl,
 * checks and stores changes, and maps coordinates according to whether the shift is in effect. The
 * firmware form sends the active offset after each successful change of parameters or enabled
 * state, while the host form sets the scanner's offset to zero and shifts in Execute_Impl. Both
 * rely on the offsets having been loaded before Init_Impl.
 */
#include "processing/correction/ImgProcStep_ShiftImage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CorrectionSupport.h"
#include "foundation/ByteArrayArchive.h"
#include "scanner/ChannelMemory.h"

namespace ORVA {

namespace {

// The casts turn negative offsets into huge numbers, so one comparison per value covers both ends
// of the range.
bool InRange(const ImageOffsets& o) {
  return static_cast<uint32_t>(o.yOffsetNoPad) <= ImgProcStep_ShiftImage::kMaxOffset &&
         static_cast<uint32_t>(o.yOffsetPad) <= ImgProcStep_ShiftImage::kMaxOffset;
}

// A whole decimal int32, white space around it allowed.
bool ParseInt(const std::string& text, int32_t* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // Cleared because strtol leaves an old ERANGE in place when it succeeds.
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  // "12 " is accepted and "12x" refused; value is written only on success.
  if (*end != '\0') return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Stops at the first field that cannot be read. The other may have been overwritten by then, so
// callers either read into a separate record or restore the former values.
int32_t ImageOffsets::Read(IReadableArchive& archive) {
  if (archive.ReadInt("yOffset_NoPad", &yOffsetNoPad) < 0) return ERR_DEVICE_READ_PARAM;
  if (archive.ReadInt("yOffset_Pad", &yOffsetPad) < 0) return ERR_DEVICE_READ_PARAM;
  return STATUS_OK;
}

// Uses the same field names in the same order as Read, which has to be able to read the block
// back.
int32_t ImageOffsets::Write(IWritableArchive& archive) {
  if (archive.WriteInt("yOffset_NoPad", yOffsetNoPad) < 0) return ERR_DEVICE_WRITE_PARAM;
  if (archive.WriteInt("yOffset_Pad", yOffsetPad) < 0) return ERR_DEVICE_WRITE_PARAM;
  return STATUS_OK;
}

ImgProcStep_ShiftImage::ImgProcStep_ShiftImage(IChannelMemory* memory, int32_t blockTag, bool readRequired,
                                               device_io::Device* comm, int32_t shiftMode, bool usePadOffset)
    : ImgProcStep(IMGPROCSTEP_SHIFT_IMAGE, true, true, false, true),
      memory_(memory),
      blockTag_(blockTag),
      readRequired_(readRequired),
      comm_(comm),
      shiftMode_(shiftMode),
      usePadOffset_(usePadOffset) {}

ImgProcStep_ShiftImage::~ImgProcStep_ShiftImage() = default;

// A failed read puts both offsets back to their defaults, so no half-read pair stays behind. It
// counts as an error only when the parameters are required, but a step without memory fails in
// either case.
StatusCode ImgProcStep_ShiftImage::_LoadOffsets() {
  if (!memory_) return ERR_NOT_SUPPORTED;
  offsets_ = ImageOffsets();
  ByteArrayArchive archive;
  StatusCode r = correction::ReadBlock(memory_, blockTag_, archive) == STATUS_OK ? offsets_.Read(archive)
                                                                                 : ERR_DEVICE_READ_PARAM;
  if (r != STATUS_OK) offsets_ = ImageOffsets();
  return readRequired_ ? r : STATUS_OK;
}

StatusCode ImgProcStep_ShiftImage::_StoreOffsets() {
  if (!memory_) return ERR_NOT_SUPPORTED;
  ByteArrayArchive archive;
  StatusCode r = offsets_.Write(archive);
  if (r != STATUS_OK) return r;
  // Written through at once, as the defect and geometry steps write theirs.
  return memory_->WriteBlock(archive.GetData(), static_cast<uint32_t>(blockTag_), true);
}

// Init calls this for disabled steps too, so the offsets are known even if the step is enabled
// later.
StatusCode ImgProcStep_ShiftImage::Prepare_Impl(const SIZE*) {
  return _LoadOffsets();
}

// The offset goes out in hexadecimal: 25 rows are sent as "oy0 19", and disabling sends "oy0 0". A
// negative active offset is refused even when disabling.
StatusCode ImgProcStep_ShiftImage::SetFirmwareOffset(bool enable) {
  const int32_t d = GetActiveOffset();
  if (d < 0) return ERR_NOT_SUPPORTED;
  return correction::SendFlagged(comm_, correction::Format("oy0 %x", enable ? static_cast<uint32_t>(d) : 0u));
}

StatusCode ImgProcStep_ShiftImage::GetParameter_Impl(ImgProcStepParam id, std::string& value) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  if (id == SHIFT_CONFIG_Y_OFFSET_NO_PAD)
    value = std::to_string(offsets_.yOffsetNoPad);
  else if (id == SHIFT_CONFIG_Y_OFFSET_PAD)
    value = std::to_string(offsets_.yOffsetPad);
  else
    return ERR_INVALID_PARAM_VALUE;
  return STATUS_OK;
}

// Before Init the stored offsets are loaded first, because _StoreOffsets writes both values and
// the one not being set should keep its stored value.
StatusCode ImgProcStep_ShiftImage::SetParameter_Impl(ImgProcStepParam id, const std::string& value) {
  if (!IsInitialized()) {
    const StatusCode r = _LoadOffsets();
    if (r < 0) return r;
  }
  if (id != SHIFT_CONFIG_Y_OFFSET_NO_PAD && id != SHIFT_CONFIG_Y_OFFSET_PAD) return ERR_INVALID_PARAM_VALUE;
  int32_t v = 0;
  if (!ParseInt(value, &v) || static_cast<uint32_t>(v) > kMaxOffset) return ERR_INVALID_PARAM_VALUE;
  (id == SHIFT_CONFIG_Y_OFFSET_NO_PAD ? offsets_.yOffsetNoPad : offsets_.yOffsetPad) = v;
  return _StoreOffsets();
}

StatusCode ImgProcStep_ShiftImage::GetParameters_Impl(IWritableArchive& params) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  return offsets_.Write(params) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

// Reads straight into offsets_, so the former pair is kept aside and put back after a dry run, a
// failed read or a value out of range. A dry run therefore returns the result of the check and
// stores nothing.
StatusCode ImgProcStep_ShiftImage::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (!IsInitialized()) {
    const StatusCode r = _LoadOffsets();
    if (r < 0) return r;
  }
  const ImageOffsets former = offsets_;
  StatusCode r = offsets_.Read(params);
  if (r == STATUS_OK && !InRange(offsets_)) r = ERR_INVALID_PARAM_VALUE;
  if (!dryRun && r >= 0) return _StoreOffsets();
  offsets_ = former;
  return r;
}

// Works on its own record and leaves offsets_ alone. Unreadable parameters give ERR_IMG_PROCESSING
// and values out of range ERR_INVALID_PARAM_VALUE; the same code is written to details.
StatusCode ImgProcStep_ShiftImage::VerifyParameters_Impl(IReadableArchive& params,
                                                         IWritableArchive& details) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  ImageOffsets record;
  StatusCode r = ERR_IMG_PROCESSING;
  if (record.Read(params) == STATUS_OK) r = InRange(record) ? STATUS_OK : ERR_INVALID_PARAM_VALUE;
  correction::WriteDetails(details, r);
  return r;
}

// Adds dy to y only if the step's enabled state equals whenEnabled; x passes unchanged. With an
// offset of 30, sensor row 100 is image row 130 while enabled, and object row 130 is image row 130
// too. While disabled the image keeps the sensor's rows, so object row 130 is found at image row
// 100.
StatusCode ImgProcStep_ShiftImage::_Shift(bool whenEnabled, double dy, const double in[2],
                                          double out[2]) const {
  if (shiftMode_ != 1) return ERR_NOT_SUPPORTED;
  out[0] = in[0];
  out[1] = IsEnabled() == whenEnabled ? in[1] + dy : in[1];
  return STATUS_OK;
}

// Object and image rows differ only while the shift is off, hence false here and in the inverse
// below; the two differ just in sign.
StatusCode ImgProcStep_ShiftImage::TransformCoordObjPixelToImgPixel_Impl(const double in[2], double out[2]) {
  return _Shift(false, -GetActiveOffset(), in, out);
}
StatusCode ImgProcStep_ShiftImage::TransformCoordImgPixelToObjPixel_Impl(const double in[2], double out[2]) {
  return _Shift(false, GetActiveOffset(), in, out);
}
// Sensor and image rows differ only while the shift is on, hence true here and in the inverse.
StatusCode ImgProcStep_ShiftImage::TransformCoordSensorPixelToImgPixel_Impl(const double in[2],
                                                                            double out[2]) {
  return _Shift(true, GetActiveOffset(), in, out);
}
StatusCode ImgProcStep_ShiftImage::TransformCoordImgPixelToSensorPixel_Impl(const double in[2],
                                                                            double out[2]) {
  return _Shift(true, -GetActiveOffset(), in, out);
}
// Pixel lists are copied, not shifted. This works only while the step is enabled, when object and
// image rows agree; otherwise the call returns ERR_NOT_SUPPORTED.
StatusCode ImgProcStep_ShiftImage::TransformPixelObjToImg_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfEnabled(in, out);
}
StatusCode ImgProcStep_ShiftImage::TransformPixelImgToObj_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfEnabled(in, out);
}
// The opposite case: sensor and image rows agree only while the step is disabled.
StatusCode ImgProcStep_ShiftImage::TransformPixelSensorToImg_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfDisabled(in, out);
}
StatusCode ImgProcStep_ShiftImage::TransformPixelImgToSensor_Impl(const PixelList& in, PixelList& out) {
  return _MapPixelsIfDisabled(in, out);
}

// ---- firmware form ----

ImgProcStep_ShiftImage_FW::ImgProcStep_ShiftImage_FW(IChannelMemory* memory, int32_t blockTag,
                                                     bool readRequired, device_io::Device* comm,
                                                     int32_t shiftMode, bool usePadOffset)
    : ImgProcStep_ShiftImage(memory, blockTag, readRequired, comm, shiftMode, usePadOffset) {}

// Runs only for an enabled step, so the active offset is sent and not zero.
StatusCode ImgProcStep_ShiftImage_FW::Init_Impl() {
  return SetFirmwareOffset(true);
}

StatusCode ImgProcStep_ShiftImage_FW::Enable_Impl(bool enable) {
  return SetFirmwareOffset(enable);
}

// Check and storage come first, so the scanner receives only values that were accepted and written
// to the memory block. Any error of the base step is reported as ERR_IMG_PROCESSING.
StatusCode ImgProcStep_ShiftImage_FW::SetParameters_Impl(IReadableArchive& params, bool dryRun) {
  if (ImgProcStep_ShiftImage::SetParameters_Impl(params, dryRun) < 0) return ERR_IMG_PROCESSING;
  // A dry run applies nothing, in the scanner neither.
  return dryRun ? STATUS_OK : SetFirmwareOffset(IsEnabled());
}

// On a disabled step the new offset is stored, but the scanner is sent 0 until the step is
// enabled.
StatusCode ImgProcStep_ShiftImage_FW::SetParameter_Impl(ImgProcStepParam id, const std::string& value) {
  if (ImgProcStep_ShiftImage::SetParameter_Impl(id, value) < 0) return ERR_IMG_PROCESSING;
  return SetFirmwareOffset(IsEnabled());
}

// ---- host form ----

ImgProcStep_ShiftImage_SW::ImgProcStep_ShiftImage_SW(IChannelMemory* memory, int32_t blockTag,
                                                     bool readRequired, device_io::Device* comm,
                                                     int32_t shiftMode, bool usePadOffset, uint8_t fillValue)
    : ImgProcStep_ShiftImage(memory, blockTag, readRequired, comm, shiftMode, usePadOffset),
      fillValue_(fillValue) {}

// The scanner must not shift as well, or the rows would move twice. The result is dropped, so a
// failing command does not prevent the shift on the host.
StatusCode ImgProcStep_ShiftImage_SW::Init_Impl() {
  SetFirmwareOffset(false);
  return STATUS_OK;
}

// The last d rows drop out at the bottom and the first d rows are filled with fillValue_; the
// image keeps its size.
StatusCode ImgProcStep_ShiftImage_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                   ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  const int32_t d = GetActiveOffset();
  if (shiftMode_ != 1 || d < 0) return ERR_NOT_SUPPORTED;
  const int32_t h = src->GetHeight();
  // An offset equal to the height is allowed: the loop below then moves nothing and the whole
  // image is filled.
  if (h < d) return ERR_INVALID_PARAM_VALUE;
  if (CopyUnlessSame(src, dst) != STATUS_OK) return ERR_IMG_PROCESSING;
  if (d == 0) return STATUS_OK;
  const size_t width = static_cast<size_t>(dst->GetWidth());
  // Goes from the bottom up because source and target rows lie in the same image. With 5 rows and
  // d = 2, row 4 takes row 2 before row 2 takes row 0; from the top down, row 4 would receive row
  // 0.
  for (int32_t i = h - 1; i >= d; --i) std::memmove(dst->GetLine(i), dst->GetLine(i - d), width);
  return dst->FillRect(RECT{0, 0, dst->GetWidth(), d}, fillValue_) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

}  // namespace ORVA
