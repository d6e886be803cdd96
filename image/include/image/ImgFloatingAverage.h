#pragma once
// Running average of the last N frames of a live stream, kept as a 16-bit sum.
#include <cstdint>
#include <list>

#include "image/Img16Bit.h"
#include "image/Img8Bit.h"

class ImgFloatingAverage {
 public:
  // N below 1 is taken as 1; sums stay exact up to N = 257.
  explicit ImgFloatingAverage(int n);
  virtual ~ImgFloatingAverage();
  ImgFloatingAverage(const ImgFloatingAverage&) = delete;
  ImgFloatingAverage& operator=(const ImgFloatingAverage&) = delete;

  // -1 when the frame has no pixels, its size differs from the first frame's, or no sum image.
  int16_t AddImage(const Img8Bit& frame);
  // -1 when dst has no pixels, another size, or fewer than N frames were added.
  int16_t GetAverage(Img8Bit& destination) const;
  void Reset();

  int GetFrameCount() const { return static_cast<int>(frames_.size()); }

 private:
  int32_t n_;
  std::list<Img8Bit> frames_;
  Img16Bit sum_;
};
