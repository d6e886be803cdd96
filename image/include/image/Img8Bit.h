#pragma once
// 8-bit grey or palette image: the images channels deliver, steps transform and codecs store.
#include <cstdint>

#include "image/Img.h"

class Img16Bit;
class Img32Bit;

class Img8Bit : public Img {
 public:
  Img8Bit();
  Img8Bit(const Img8Bit& other);
  Img8Bit& operator=(const Img8Bit& other);
  ~Img8Bit() override;

  using Img::Alloc;
  int16_t Alloc(bool lastRowFirst) override;
  int16_t Alloc(SIZE size, bool lastRowFirst) override;
  int16_t Free() override;
  int16_t SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy) override;
  int16_t SaveBMP(FILE* file) override;
  int16_t SaveTIF(FILE* file) override;
  int16_t SavePNG(FILE* file) override;
  int16_t LoadBMP(FILE* file, bool lastRowFirst) override;
  int16_t LoadTIF(FILE* file, bool lastRowFirst) override;
  int16_t LoadPNG(FILE* file, bool lastRowFirst) override;
  int16_t AbsDiff(const Img8Bit& other) override;
  int16_t InitImgSize() override;
  int16_t InitLinePtr(bool lastRowFirst) override;
  void Draw(image_gdi::HDC hdc, int srcX, int srcY, int srcW, int srcH, int dstX, int dstY, int dstW,
            int dstH) override;
  virtual int16_t CreateDefaultPalette();
  virtual int16_t CreatePalette(bool makeHandle, unsigned type, unsigned first, unsigned perColour,
                                unsigned colours, unsigned last, const uint8_t* table);

  int16_t CopyFrom(const Img8Bit& src, bool deep, bool lastRowFirst);
  int16_t ClipFrom(const Img8Bit& src, bool lastRowFirst, unsigned x, unsigned y, unsigned w, unsigned h);
  // Every byte of the pixel memory gets the low byte of value; -1 without memory.
  int16_t Fill(int value);

  // Pixel memory (null when none), the row table (entry r = logical row r, row 0 on top).
  uint8_t* GetMemPtr() const { return iptr; }
  uint8_t* const* GetLinePtr() const { return lptr; }
  uint8_t* GetLine(int32_t row) const { return lptr[row]; }
  int32_t GetLinePtrCount() const { return lptrCount; }
  int32_t GetStride() const { return iwidth; }
  image_gdi::HPALETTE GetPalette() const { return hPal; }
  // Replaces the logical palette (the image owns the new one; null removes it).
  void SetPalette(image_gdi::HPALETTE palette);

  // Pixel operations (all walk the row table, so both row orders behave alike).
  int16_t ApplyLUT(const uint8_t lut[256]);
  int16_t Threshold(int lo, int hi);
  int16_t BlendByMask(const Img8Bit& mask, const Img8Bit& src);
  int16_t BlendToValue(const Img8Bit& weight, uint8_t value);
  int16_t CropFrom(const Img8Bit& src, const RECT& r);
  int16_t FillRect(const RECT& r, uint8_t value);
  uint8_t FindGrayWithCount(unsigned minCount);
  int16_t DivideFrom16(const Img16Bit& sum, unsigned n);
  int16_t DivideFrom32(const Img32Bit& sum, unsigned n);
  // gaps[0] is the first stripe's start row, gaps[1..3] the rows left between stripes.
  int16_t ComposeStripes(const Img8Bit& src, const int32_t* gaps, uint8_t fill);
  int16_t FlipHorizontal();
  int16_t FlipVertical();
  int16_t DivideByBackground(const Img8Bit& background);
  int16_t CalcGainImage(Img32Bit& gain) const;
  int16_t GetSectionHistogram(unsigned x, unsigned y, unsigned w, unsigned h, unsigned stepX, unsigned stepY,
                              uint32_t* hist, double* mean);

 private:
  void CopyPaletteFrom(const Img8Bit& src, const char* who);

  uint8_t* iptr = nullptr;
  image_gdi::HPALETTE hPal = nullptr;
  uint8_t** lptr = nullptr;
  int32_t lptrCount = 0;
};

// In place: along rows every pixel x = 1 .. width-2 becomes |p[x+1] - p[x-1]| of the row before
// the change; along columns the same per column. -1 without pixels or buffer.
int16_t Img8Bit_Gradient_XY(Img8Bit& img, bool alongRows);
