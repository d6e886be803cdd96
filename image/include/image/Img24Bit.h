#pragma once
// 24-bit colour image (blue, green, red per pixel), rows padded to a multiple of 4 bytes, memory
// from the ordinary heap. Saves and loads BMP and PNG.
#include <cstdint>

#include "image/Img.h"

class Img24Bit : public Img {
 public:
  Img24Bit();
  ~Img24Bit() override;

  using Img::Alloc;
  int16_t Alloc(bool lastRowFirst) override;
  int16_t Alloc(SIZE size, bool lastRowFirst) override;
  int16_t Free() override;
  int16_t SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) override;
  int16_t SaveBMP(FILE* file) override;
  int16_t SavePNG(FILE* file) override;
  int16_t LoadBMP(FILE* file, bool lastRowFirst) override;
  int16_t LoadPNG(FILE* file, bool lastRowFirst) override;
  int16_t InitImgSize() override;
  int16_t InitLinePtr(bool lastRowFirst) override;

  // Writes blue, green, red into every pixel of every row; -1 without memory.
  int16_t Fill(uint8_t red, uint8_t green, uint8_t blue);

  uint8_t* GetMemPtr() const { return iptr; }
  uint8_t* const* GetLinePtr() const { return lptr; }
  uint8_t* GetLine(int32_t row) const { return lptr[row]; }
  int32_t GetLinePtrCount() const { return lptrCount; }
  int32_t GetStride() const { return istride; }

 private:
  uint8_t* iptr = nullptr;
  uint8_t** lptr = nullptr;
  int32_t lptrCount = 0;
  int32_t istride = 0;
};
