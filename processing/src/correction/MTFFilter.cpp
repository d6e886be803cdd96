/*
 * Filters 8-bit images with separable kernels, in four interchangeable steps. Two host steps use
 * parameter sets given at construction, one of them blending filtered and unfiltered pixels
 * through a weight mask derived from a geometry table. A third only switches the scanner's own
 * filter on and off, and the fourth reads that scanner's coefficients and filters on the host. The
 * host steps prepare their tiled filters in Init_Impl for the input size, copy the source into the
 * destination in Execute_Impl and then filter the destination in place. Init must therefore come
 * before the first image, and Exit frees the filters again.
 */
#include "processing/correction/ImgProcStep_MTFFilter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CorrectionSupport.h"
#include "device_io/Device.h"
#include "image/GeoCorr.h"
#include "scanner/AccessLevel.h"

namespace ORVA {

namespace {

constexpr const char* kWhat = "GCT";

// Values per coefficient row: the centre and the kernel radius beyond it.
constexpr int32_t kMaxCoefficients = MTF_Params::kMaxKernelSize + 1;

// Tiles are a quarter of the image width and 40 rows high: an image 1000 pixels wide is worked in
// tiles of 250 x 40.
SIZE TileFor(SIZE image) {
  return SIZE{image.cx / 4, 40};
}

// Folds each negative result of the filter into one error code, so that callers can simply compare
// with STATUS_OK.
StatusCode InitFilter(MTF_Filter_Tiled_Cond& filter, const MTF_Params& params, SIZE image) {
  return filter.Init(params, image, TileFor(image)) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

StatusCode FilterInPlace(MTF_Filter_Tiled_Cond& filter, Img8Bit& image) {
  return filter.Filter(image) < 0 ? ERR_IMG_PROCESSING : STATUS_OK;
}

// Cutting to 32 bits makes the count wrap after about 49.7 days. The stamps made from it are
// compared only for equality, so their order does not matter.
uint32_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Bits 0, 1 and 3 must all be set: an answer of 0x0F counts as on, 0x07 (masked to 0x03) as off. A
// failed query also counts as off, so the step then starts disabled.
bool FirmwareFilterOn(device_io::Device* comm) {
  int32_t state = 0;
  return correction::SendFlagged(comm, "mtf", device_io::ANSWER_HEX16, &state) == STATUS_OK &&
         (state & 0x0B) == 0x0B;
}

}  // namespace

// ---- fixed host filter ----

ImgProcStep_MTFFilter_SW::ImgProcStep_MTFFilter_SW(const MTF_Params& params)
    : ImgProcStep(IMGPROCSTEP_MTFFILTER, true, true, true, false), params_(params) {}

ImgProcStep_MTFFilter_SW::~ImgProcStep_MTFFilter_SW() = default;

// The filter is laid out for the size handed to Init, which the base class stores before it calls
// this.
StatusCode ImgProcStep_MTFFilter_SW::Init_Impl() {
  return InitFilter(filter_, params_, GetInputSize());
}

void ImgProcStep_MTFFilter_SW::Exit_Impl() {
  filter_.Free();
}

// The filter works on dst alone, so a separate src keeps its pixels. An abort returns before
// either image is touched, because the base class may pass null pointers with it.
StatusCode ImgProcStep_MTFFilter_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                  ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (CopyUnlessSame(src, dst) != STATUS_OK) return ERR_IMG_PROCESSING;
  return FilterInPlace(filter_, *dst);
}

// ---- masked host filter ----

ImgProcStep_MTFFilterMasked_SW::ImgProcStep_MTFFilterMasked_SW(
    IChannelMemory* memory, int32_t blockTag, bool readRequired, const GeoParams_Table_Double& table,
    int32_t wordFormat, const MTF_Params& interpolationSet, const MTF_Params& finalSet)
    : ImgProcStep(IMGPROCSTEP_MTFFILTER, true, true, true, true),
      memory_(memory),
      blockTag_(blockTag),
      readRequired_(readRequired),
      table_(table),
      defaultTable_(table),
      margins_(table.GetMargins()),
      wordFormat_(wordFormat),
      interpolationSet_(interpolationSet),
      finalSet_(finalSet) {}

ImgProcStep_MTFFilterMasked_SW::~ImgProcStep_MTFFilterMasked_SW() = default;

// Marks table_ as changed. Execute_Impl rebuilds the mask whenever parameterStamp_ and maskStamp_
// differ, so code that replaces table_ has to call this afterwards.
void ImgProcStep_MTFFilterMasked_SW::_StampParameters() {
  // A new stamp always differs from the one the mask was built for.
  uint32_t stamp = TickCountMs();
  // Two changes within the same millisecond would otherwise get equal stamps, and the mask of the
  // former table would stay in use.
  if (stamp == maskStamp_) ++stamp;
  parameterStamp_ = stamp;
}

// If the read fails, readRequired_ decides: either an error comes back, or a warning is traced and
// STATUS_OK returned. No new stamp is set on that path.
StatusCode ImgProcStep_MTFFilterMasked_SW::LoadParametersFromDevice() {
  if (!memory_) return ERR_NOT_INITIALIZED;
  if (correction::ReadWordTable(memory_, blockTag_, table_) != STATUS_OK)
    return ReportParameterReadFailure(readRequired_, kWhat);
  _StampParameters();
  return STATUS_OK;
}

// The margins are those of the table given to the constructor, not of the table under test, so a
// table loaded from the scanner is measured against the configured ones.
StatusCode ImgProcStep_MTFFilterMasked_SW::CheckGeoParams(const GeoParams_Table_Double& table,
                                                          ParameterVerificationDetails& details) {
  return correction::CheckTableWithWordForm(table, wordFormat_, margins_.left, margins_.top, details);
}

// A table that was read but fails the check ends Init when the parameters are required. Otherwise
// the constructor's table takes its place, with a new stamp so that the mask is built from it.
StatusCode ImgProcStep_MTFFilterMasked_SW::Init_Impl() {
  const StatusCode r = LoadParametersFromDevice();
  if (r < 0) return r;
  ParameterVerificationDetails details;
  if (CheckGeoParams(table_, details) < 0) {
    if (readRequired_) return ERR_DEVICE_INVALID_PARAM;
    table_ = defaultTable_;
    _StampParameters();
  }
  return _InitFilters();
}

void ImgProcStep_MTFFilterMasked_SW::_FreeFilters() {
  mask_.Free();
  interpolationFilter_.Free();
  finalFilter_.Free();
}

// Sets up both filters or neither: if the second fails, the first is released too. The base class
// does not call Exit_Impl after a failed Init, so the cleanup has to happen here.
StatusCode ImgProcStep_MTFFilterMasked_SW::_InitFilters() {
  _FreeFilters();
  StatusCode r = InitFilter(interpolationFilter_, interpolationSet_, GetInputSize());
  if (r == STATUS_OK) r = InitFilter(finalFilter_, finalSet_, GetInputSize());
  if (r != STATUS_OK) _FreeFilters();
  return r;
}

void ImgProcStep_MTFFilterMasked_SW::Exit_Impl() {
  _FreeFilters();
}

// Lets the geometry correction write its weights into an image of the table's destination size,
// then fits that to the image being filtered. It works in whole and touches mask_ only at the end.
StatusCode ImgProcStep_MTFFilterMasked_SW::_BuildMask(int32_t width, int32_t height) {
  const SIZE full = table_.GetDstSize();
  Img8Bit whole;
  if (whole.Alloc(full, true) < 0) return ERR_MEM_ALLOC;
  Img8Bit source;  // only its size: the mask mode reads no source pixel
  source.iwidth = table_.GetSrcSize().cx;
  source.iheight = table_.GetSrcSize().cy;
  GeoCorr_Table_FloatPt weights(table_, 42, 1);
  if (weights.Transform(whole, source) < 0) return ERR_IMG_PROCESSING;
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  const uint32_t fw = static_cast<uint32_t>(full.cx), fh = static_cast<uint32_t>(full.cy);
  // An image smaller in one direction but larger in the other is refused, since no cut of the mask
  // could cover it.
  if (w < fw || h < fh) {
    // The cut has the image's own width (a clip would round it up to a multiple of 4).
    if (w > fw || h > fh) return ERR_IMG_PROCESSING;
    // The cut is centred horizontally and aligned to the last row. With a 1000 x 800 table and a
    // 900 x 700 image, left is 50 and top is 100, so columns 50 to 949 and rows 100 to 799 are
    // taken.
    const int32_t left = static_cast<int32_t>((fw - w) / 2), top = static_cast<int32_t>(fh - h);
    if (mask_.Alloc(SIZE{width, height}, whole.IsBottomUp()) < 0) return ERR_MEM_ALLOC;
    if (mask_.CropFrom(whole, RECT{left, top, left + width, full.cy}) < 0) return ERR_IMG_PROCESSING;
  } else {
    // An image that is not smaller in either direction gets the mask uncut, in the table's size.
    mask_ = whole;
  }
  return STATUS_OK;
}

// Runs the interpolation filter over the whole image, lets the mask weigh its result against the
// unfiltered pixels, and puts the final filter over the blend.
StatusCode ImgProcStep_MTFFilterMasked_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                        ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (CopyUnlessSame(src, dst) != STATUS_OK) return ERR_IMG_PROCESSING;
  // The mask is built with the first image, because the size it must have is known only here. It
  // is then reused until the stamps differ; the image size itself is not part of that test.
  if (parameterStamp_ != maskStamp_) {
    const StatusCode r = _BuildMask(dst->GetWidth(), dst->GetHeight());
    if (r < 0) return r;
    // Copied only after a successful build, so that a failed one is tried again with the next
    // image.
    maskStamp_ = parameterStamp_;
  }
  // Must be taken before the next line overwrites dst, as the blend needs the unfiltered pixels
  // for its second input.
  const Img8Bit unfiltered(*dst);
  if (FilterInPlace(interpolationFilter_, *dst) < 0) return ERR_IMG_PROCESSING;
  if (mask_.IsAllocated() && dst->BlendByMask(mask_, unfiltered) < 0) return ERR_IMG_PROCESSING;
  return FilterInPlace(finalFilter_, *dst);
}

// ---- the scanner's filter ----

ImgProcStep_MTFFilter_R7C_FW::ImgProcStep_MTFFilter_R7C_FW(device_io::Device* comm)
    : ImgProcStep(IMGPROCSTEP_MTFFILTER, FirmwareFilterOn(comm), true, true, true), comm_(comm) {}

ImgProcStep_MTFFilter_R7C_FW::~ImgProcStep_MTFFilter_R7C_FW() = default;

// Switching needs access level 4, which is lowered again afterwards. The command is "mtf f" or
// "mtf 0"; f has all the bits that FirmwareFilterOn tests. The result of lowering is returned, so
// an error can also mean that the filter was switched but the level was not restored.
StatusCode ImgProcStep_MTFFilter_R7C_FW::SwitchFirmwareFilter(bool on) {
  AccessLevelGuard access(comm_);
  StatusCode r = access.Raise(4);
  if (r != STATUS_OK) return r;
  r = correction::Send(comm_, correction::Format("mtf %x", on ? 15u : 0u));
  if (r != STATUS_OK) return r;
  return access.Lower();
}

// Init calls this only for an enabled step, so it switches the filter on. A step that found the
// filter off when it was constructed sends nothing here.
StatusCode ImgProcStep_MTFFilter_R7C_FW::Init_Impl() {
  return SwitchFirmwareFilter(IsEnabled());
}

// Exit has no way to report an error, so the result of the command is dropped.
void ImgProcStep_MTFFilter_R7C_FW::Exit_Impl() {
  if (IsEnabled()) SwitchFirmwareFilter(false);
}

// Enable changes the enabled state only if this succeeds, so a refused command leaves the step in
// its former state.
StatusCode ImgProcStep_MTFFilter_R7C_FW::Enable_Impl(bool enable) {
  return SwitchFirmwareFilter(enable);
}

// ---- host filter with the scanner's coefficients ----

ImgProcStep_MTFFilter_R7C_SW::ImgProcStep_MTFFilter_R7C_SW(device_io::Device* comm)
    : ImgProcStep(IMGPROCSTEP_MTFFILTER, true, true, true, true), comm_(comm) {}

ImgProcStep_MTFFilter_R7C_SW::~ImgProcStep_MTFFilter_R7C_SW() = default;

// There are no default coefficients to fall back on: if any value cannot be read, Init fails.
StatusCode ImgProcStep_MTFFilter_R7C_SW::Init_Impl() {
  const StatusCode r = _ReadMTFParamsFromDevice();
  if (r != STATUS_OK) return r;
  return InitFilter(filter_, params_, GetInputSize());
}

void ImgProcStep_MTFFilter_R7C_SW::Exit_Impl() {
  filter_.Free();
}

StatusCode ImgProcStep_MTFFilter_R7C_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                      ImgProcMetaInfo*) {
  if (procCtrl == PROC_ABORT) return STATUS_OK;
  if (CopyUnlessSame(src, dst) != STATUS_OK) return ERR_IMG_PROCESSING;
  return FilterInPlace(filter_, *dst);
}

// Asks for one stored number and parses it as decimal. Text behind the number is ignored, so "12
// ok" gives 12, while an answer without a leading number is an error and leaves value unchanged.
StatusCode ImgProcStep_MTFFilter_R7C_SW::_ReadMtp(int32_t index, int32_t& value) {
  char answer[1025] = {};  // the transport may deliver up to 1023 bytes of text
  const StatusCode r = correction::Send(comm_, correction::Format("mtp %d", index), device_io::ANSWER_TEXT,
                                        answer, sizeof answer);
  if (r < 0) return r;
  // Only the first 256 characters take part in the parsing.
  answer[256] = '\0';
  char* end = nullptr;
  const long parsed = std::strtol(answer, &end, 10);
  // The range test matters where long has 64 bits; the cast below would otherwise cut the number.
  if (end == answer || parsed < INT32_MIN || parsed > INT32_MAX) return ERR_DEVICE_READ_PARAM;
  value = static_cast<int32_t>(parsed);
  return STATUS_OK;
}

StatusCode ImgProcStep_MTFFilter_R7C_SW::_ReadMtpValues(int32_t count, int32_t firstIndex,
                                                        std::vector<int32_t>& list) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t v = 0;
    const StatusCode r = _ReadMtp(firstIndex + i, v);
    if (r != STATUS_OK) return r;
    list.push_back(v);
  }
  return STATUS_OK;
}

// The list is one half of a symmetric kernel, centre first, so the full sum is twice the list
// minus the centre. Values are scaled to make that sum about 1000: {6, 2, -1} has the sum 8 and
// becomes {750, 250, -125}. The added 5 or -5 rounds to nearest, since integer division truncates
// toward zero. The list must not be empty because front() is read.
StatusCode ImgProcStep_MTFFilter_R7C_SW::_NormalizeCoefficients(std::vector<int32_t>& list) {
  int64_t s = 0;
  for (int32_t v : list) s += v;
  const int64_t d = 2 * s - list.front();
  if (d == 0) return ERR_INVALID_PARAM_VALUE;
  for (int32_t& v : list) v = static_cast<int32_t>(((v <= 0 ? -5 : 5) + int64_t(v) * 10000 / d) / 10);
  return STATUS_OK;
}

// A count of zero is valid and leaves the list empty; InitMTFParamsFromCoefficients then gives
// that direction a plain centre of 1000. Returning early also keeps the empty list away from
// _NormalizeCoefficients.
StatusCode ImgProcStep_MTFFilter_R7C_SW::_ReadCoefficients(std::vector<int32_t>& list, int32_t countIndex,
                                                           int32_t firstIndex) {
  list.clear();
  int32_t count = 0;
  StatusCode r = _ReadMtp(countIndex, count);
  if (r != STATUS_OK) return r;
  // A count beyond what a kernel holds is refused before any value is read, so that a corrupt
  // answer cannot keep the step sending commands.
  if (count < 0 || count > kMaxCoefficients) return ERR_DEVICE_READ_PARAM;
  if (count == 0) return STATUS_OK;
  r = _ReadMtpValues(count, firstIndex, list);
  if (r != STATUS_OK) return r;
  return _NormalizeCoefficients(list);
}

// Reads everything into locals and sets params_ only at the end, so a failed read keeps the former
// set. Either row may be empty, but not both.
StatusCode ImgProcStep_MTFFilter_R7C_SW::_ReadMTFParamsFromDevice() {
  int32_t p2 = 0, p1 = 0;
  StatusCode r = _ReadMtp(22, p2);
  if (r != STATUS_OK) return r;
  if (p2 < -1 || p2 > 256) return ERR_DEVICE_READ_PARAM;
  r = _ReadMtp(23, p1);
  if (r != STATUS_OK) return r;
  // For p1 an answer of -1 stands for 256, whereas p2 passes -1 on unchanged.
  if (p1 == -1) p1 = 256;
  if (p1 < 0 || p1 > 256) return ERR_DEVICE_READ_PARAM;
  std::vector<int32_t> first, second;
  if ((r = _ReadCoefficients(first, 21, 10)) != STATUS_OK) return r;
  if ((r = _ReadCoefficients(second, 20, 0)) != STATUS_OK) return r;
  const size_t n = std::max(first.size(), second.size());
  if (n < 1 || n > static_cast<size_t>(kMaxCoefficients)) return ERR_DEVICE_READ_PARAM;
  InitMTFParamsFromCoefficients(params_, "MTF_Params_R7C_FromDevice", first, second, p1, p2);
  return STATUS_OK;
}

// Fills the single sub-filter, with firstRow as the vertical and secondRow as the horizontal half
// kernel. The longer row sets the radius: with 3 and 1 values kernelSize is 2, and the shorter row
// is padded with zeros.
void InitMTFParamsFromCoefficients(MTF_Params& params, const char* name, const std::vector<int32_t>& firstRow,
                                   const std::vector<int32_t>& secondRow, int32_t p1, int32_t p2) {
  const size_t n = std::max(firstRow.size(), secondRow.size());
  MTF_Params set(name, 1, p1, p2, 256, 257);
  set.type = 0;
  set.subFilterCount = 1;
  set.kernelSize = static_cast<int32_t>(n) - 1;
  std::memset(set.vertCoeffs[0], 0, sizeof set.vertCoeffs[0]);
  std::memset(set.horzCoeffs[0], 0, sizeof set.horzCoeffs[0]);
  // These centres survive only for an empty row, where 1000 followed by zeros leaves that
  // direction unfiltered.
  set.vertCoeffs[0][0] = 1000;
  set.horzCoeffs[0][0] = 1000;
  for (size_t i = 0; i < firstRow.size() && i <= MTF_Params::kMaxKernelSize; ++i)
    set.vertCoeffs[0][i] = firstRow[i];
  for (size_t i = 0; i < secondRow.size() && i <= MTF_Params::kMaxKernelSize; ++i)
    set.horzCoeffs[0][i] = secondRow[i];
  set.weights[0] = 1.0;
  set.NormalizeCoeffs();
  params = set;
}

}  // namespace ORVA
