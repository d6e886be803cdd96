/*
 * Averages the last n_ frames: AddImage stores each frame in frames_ and updates sum_, so
 * GetAverage only has to divide. The first frame fixes the size until Reset.
 */
#include "image/ImgFloatingAverage.h"

#include <new>

ImgFloatingAverage::ImgFloatingAverage(int n) : n_(n < 1 ? 1 : n) {}

ImgFloatingAverage::~ImgFloatingAverage() {
  Reset();
}

void ImgFloatingAverage::Reset() {
  if (sum_.IsAllocated()) sum_.Free();
  frames_.clear();
}

int16_t ImgFloatingAverage::AddImage(const Img8Bit& frame) {
  if (!frame.IsAllocated()) return -1;
  if (sum_.IsAllocated()) {
    if (sum_.GetWidth() != frame.GetWidth() || sum_.GetHeight() != frame.GetHeight()) return -1;
  } else {
    sum_.iwidth = frame.GetWidth();
    sum_.iheight = frame.GetHeight();
    if (sum_.Alloc(false) != 0) return -1;
    sum_.Clear();
  }
  try {
    frames_.emplace_back(frame);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Tested before sum_ is touched, so a failed entry is dropped and sum_ still matches the stored
  // frames.
  if (!frames_.back().IsAllocated()) {
    frames_.pop_back();
    return -1;
  }
  if (static_cast<int>(frames_.size()) <= n_) {
    sum_.Accumulate(frame);
  } else {
    // With n_ = 3 the fourth frame lands here; the oldest is popped only after the sum has used
    // it.
    sum_.ReplaceInSum(frame, frames_.front());
    frames_.pop_front();
  }
  return 0;
}

int16_t ImgFloatingAverage::GetAverage(Img8Bit& destination) const {
  if (!destination.IsAllocated() || !sum_.IsAllocated() || destination.GetWidth() != sum_.GetWidth() ||
      destination.GetHeight() != sum_.GetHeight() || static_cast<int>(frames_.size()) < n_)
    return -1;
  return destination.DivideFrom16(sum_, static_cast<unsigned>(frames_.size()));
}
