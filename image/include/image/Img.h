#pragma once
// Base of the image buffers: geometry, memory flags, resolution, bitmap information, and load and
// save by file extension. All operations return a signed 16-bit status and never throw.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/ImgGdi.h"
#include "image/win_types.h"

class Img8Bit;

// Bits of Img::GetFlags().
constexpr int32_t IMG_FLAG_BOTTOM_UP = 0x01;
constexpr int32_t IMG_FLAG_OWN_MEMORY = 0x02;
constexpr int32_t IMG_FLAG_EXTERNAL_MEMORY = 0x04;

class Img {
 public:
  Img();
  virtual ~Img();
  Img(const Img&) = delete;
  Img& operator=(const Img&) = delete;

  virtual int16_t Alloc(bool lastRowFirst);
  virtual int16_t Alloc(SIZE size, bool lastRowFirst);
  virtual int16_t Alloc(int cx, int cy, bool lastRowFirst);
  virtual int16_t Free();
  virtual int16_t SetMemPtr(void* memory, bool lastRowFirst, int cx, int cy);
  virtual int16_t Save(const char* path);
  virtual int16_t SaveFile(const char* path);
  virtual int16_t SaveToStream(FILE* file, const char* extension);
  virtual int16_t SaveBMP(FILE* file);
  virtual int16_t SaveTIF(FILE* file);
  virtual int16_t SavePNG(FILE* file);
  virtual int16_t Load(const char* path, bool lastRowFirst);
  virtual int16_t LoadFile(const char* path, bool lastRowFirst);
  virtual int16_t LoadFromStream(FILE* file, const char* extension, bool lastRowFirst);
  virtual int16_t LoadBMP(FILE* file, bool lastRowFirst);
  virtual int16_t LoadTIF(FILE* file, bool lastRowFirst);
  virtual int16_t LoadPNG(FILE* file, bool lastRowFirst);
  virtual int16_t AbsDiff(const Img8Bit& other);
  virtual int16_t InitImgSize();
  virtual int16_t InitLinePtr(bool lastRowFirst);
  virtual void Draw(image_gdi::HDC hdc, int srcX, int srcY, int srcW, int srcH, int dstX, int dstY, int dstW,
                    int dstH);

  // Plain members: a caller may set them and then call Alloc(lastRowFirst).
  int32_t iwidth = 0;
  int32_t iheight = 0;

  int32_t GetWidth() const { return iwidth; }
  int32_t GetHeight() const { return iheight; }
  int32_t GetSize() const { return isize; }
  uint8_t GetBitsPerPixel() const { return ibpp; }
  int32_t GetFlags() const { return iflags; }
  uint32_t GetXResolution() const { return xres; }
  uint32_t GetYResolution() const { return yres; }
  void SetResolution(uint32_t x, uint32_t y) {
    xres = x;
    yres = y;
  }
  const char* GetTypeName() const { return typeName; }
  const image_gdi::BITMAPINFO* GetBitmapInfo() const { return pBiInfo.get(); }
  bool IsBottomUp() const { return (iflags & IMG_FLAG_BOTTOM_UP) != 0; }
  bool HasOwnMemory() const { return (iflags & IMG_FLAG_OWN_MEMORY) != 0; }
  bool HasExternalMemory() const { return (iflags & IMG_FLAG_EXTERNAL_MEMORY) != 0; }
  // Own or lent pixel memory is attached.
  bool IsAllocated() const { return (iflags & (IMG_FLAG_OWN_MEMORY | IMG_FLAG_EXTERNAL_MEMORY)) != 0; }

  // Replaces the bitmap information block (null removes it).
  void SetBitmapInfo(std::unique_ptr<image_gdi::BITMAPINFO> info) { pBiInfo = std::move(info); }
  image_gdi::BITMAPINFO* GetBitmapInfo() { return pBiInfo.get(); }

 protected:
  // Steps of Free and SetMemPtr that every type shares (defined in the library's sources).
  enum class LendResult { Done, SizeFailed, TableFailed };
  template <class Pixel, class Row>
  int16_t FreePixels(Pixel*& memory, Row**& table, int32_t& tableLength, void (*release)(void*));
  template <class Pixel, class Row>
  LendResult LendPixels(Pixel*& memory, Row**& table, int32_t& tableLength, void* block, bool lastRowFirst,
                        int cx, int cy);

  std::unique_ptr<image_gdi::BITMAPINFO> pBiInfo;
  uint8_t ibpp = 0;
  int32_t isize = 0;
  int32_t iflags = 0;
  uint32_t xres = 0;
  uint32_t yres = 0;
  const char* typeName = "Img";
};
