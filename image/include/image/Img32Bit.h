#pragma once
// 32-bit image: unsigned sums or float gains per pixel, as the operation says.
#include <cstdint>

#include "image/Img.h"

class Img32Bit : public Img {
 public:
  Img32Bit();
  ~Img32Bit() override;

  using Img::Alloc;
  int16_t Alloc(bool lastRowFirst) override;
  int16_t Alloc(SIZE size, bool lastRowFirst) override;
  int16_t Free() override;
  int16_t SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) override;
  int16_t InitImgSize() override;
  int16_t InitLinePtr(bool lastRowFirst) override;
  // Every byte (not every cell) of the pixel memory gets the low byte of value; -1 without memory.
  virtual int16_t Fill(int value);

  void* GetMemPtr() const { return iptr; }
  // Row r as unsigned cells or as floats (the same memory; read it as it was written).
  uint32_t* GetLine(int32_t row) const { return static_cast<uint32_t*>(lptr[row]); }
  float* GetFloatLine(int32_t row) const { return static_cast<float*>(lptr[row]); }
  void* const* GetLinePtr() const { return lptr; }
  int32_t GetLinePtrCount() const { return lptrCount; }

  // sum += p per pixel, unsigned 32-bit.
  int16_t Accumulate(const Img8Bit& img);

 private:
  void* iptr = nullptr;
  void** lptr = nullptr;
  int32_t lptrCount = 0;
};
