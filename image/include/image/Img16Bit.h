#pragma once
// 16-bit accumulator image (sums of 8-bit frames). Allocated by setting width and height and
// calling Alloc(lastRowFirst); the size overloads return -1.
#include <cstdint>

#include "image/Img.h"

class Img16Bit : public Img {
 public:
  Img16Bit();
  ~Img16Bit() override;

  using Img::Alloc;
  int16_t Alloc(bool lastRowFirst) override;
  int16_t Free() override;
  int16_t SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) override;
  int16_t InitImgSize() override;
  int16_t InitLinePtr(bool lastRowFirst) override;

  uint16_t* GetMemPtr() const { return iptr; }
  uint16_t* const* GetLinePtr() const { return lptr; }
  uint16_t* GetLine(int32_t row) const { return lptr[row]; }
  int32_t GetLinePtrCount() const { return lptrCount; }

  // sum += p per pixel, 16-bit wrap-around.
  int16_t Accumulate(const Img8Bit& img);
  // sum = sum - old + new per pixel, 16-bit arithmetic.
  int16_t ReplaceInSum(const Img8Bit& newImg, const Img8Bit& oldImg);
  int16_t Clear();

 private:
  uint16_t* iptr = nullptr;
  uint16_t** lptr = nullptr;
  int32_t lptrCount = 0;
};
