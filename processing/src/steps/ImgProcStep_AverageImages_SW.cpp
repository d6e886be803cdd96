/*
 * Feeds incoming images to a floating average and outputs the average once enough have arrived.
 * Until then a frame either asks for more input or passes the source through, depending on
 * returnNeedMoreImages_. The image count can be changed at run time, which replaces the averager,
 * and Init goes back to the configured count.
 */
#include "processing/ImgProcStep_AverageImages_SW.h"

#include <cctype>
#include <new>

namespace ORVA {

namespace {

// Unsigned decimal digits only; false for anything else or a value beyond limit.
bool ParseCount(const std::string& text, int32_t limit, int32_t* value) {
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
    // Checked after each digit, so a long string of digits is rejected before v can overflow.
    if (v > limit) return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

ImgProcStep_AverageImages_SW::ImgProcStep_AverageImages_SW(int32_t imageCount, bool returnNeedMoreImages)
    : ImgProcStep(IMGPROCSTEP_AVERAGE_IMAGES, true, false, false, false),
      returnNeedMoreImages_(returnNeedMoreImages),
      configuredCount_(imageCount),
      currentCount_(imageCount) {}

ImgProcStep_AverageImages_SW::~ImgProcStep_AverageImages_SW() = default;

StatusCode ImgProcStep_AverageImages_SW::NewAverager() {
  // Frees the old averager before the new one is allocated, so the two don't exist at once. If the
  // allocation fails the pointer stays null, and Execute_Impl then returns an error.
  averager_.reset();
  averager_.reset(new (std::nothrow) ImgFloatingAverage(currentCount_));
  return averager_ ? STATUS_OK : ERR_MEM_ALLOC;
}

StatusCode ImgProcStep_AverageImages_SW::Init_Impl() {
  currentCount_ = configuredCount_;
  return NewAverager();
}

void ImgProcStep_AverageImages_SW::Exit_Impl() {
  averager_.reset();
}

StatusCode ImgProcStep_AverageImages_SW::SetParameter_Impl(ImgProcStepParam id, const std::string& value) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  if (id != AVERAGE_IMAGES_IMAGE_COUNT) return ERR_INVALID_PARAM_VALUE;
  int32_t count = 0;
  if (!ParseCount(value, kMaxImageCount, &count) || count < 1) return ERR_INVALID_PARAM_VALUE;
  currentCount_ = count;
  // Images gathered under the old count are dropped with the old averager.
  return NewAverager();
}

StatusCode ImgProcStep_AverageImages_SW::GetParameter_Impl(ImgProcStepParam id, std::string& value) {
  if (!IsInitialized()) return ERR_CHANNEL_NOT_INITIALIZED;
  if (id != AVERAGE_IMAGES_IMAGE_COUNT) return ERR_INVALID_PARAM_VALUE;
  value = std::to_string(currentCount_);
  return STATUS_OK;
}

StatusCode ImgProcStep_AverageImages_SW::Execute_Impl(ImgProcCtrl procCtrl, Img8Bit* src, Img8Bit* dst,
                                                      ImgProcMetaInfo*) {
  switch (procCtrl) {
    case PROC_ABORT:
      if (averager_) averager_->Reset();
      return STATUS_OK;
    case PROC_BEGIN:
    case PROC_RESTART:
    case PROC_NEXT:
      break;
    default:
      return ERR_INVALID_PARAM_VALUE;
  }
  if (!averager_) return ERR_IMG_PROCESSING;
  // RESTART and NEXT keep adding to the images already held; BEGIN starts from none.
  if (procCtrl == PROC_BEGIN) averager_->Reset();
  (void)averager_->AddImage(*src);
  // A nonzero result is taken to mean that there is no average yet.
  if (averager_->GetAverage(*dst) == 0) return STATUS_OK;
  if (returnNeedMoreImages_) return WRN_NEED_MORE_INPUT_IMAGES;
  return CopyUnlessSame(src, dst);
}

}  // namespace ORVA
