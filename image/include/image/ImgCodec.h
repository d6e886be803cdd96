#pragma once
// The image file codec frame: one interface, one base that opens files by name and dispatches on
// the image's bits per pixel, and the concrete codecs BMP, TIFF and PNG.
#include <cstdint>
#include <cstdio>

class Img;
class Img8Bit;
class Img24Bit;

class IImgCodec {
 public:
  virtual ~IImgCodec() = default;
  virtual const char* GetVersionText() = 0;
  virtual int16_t Save(FILE* file, const Img& image) = 0;
  virtual int16_t SaveFile(const char* path, const Img& image) = 0;
  virtual int16_t Load(FILE* file, Img& image, bool lastRowFirst) = 0;
  virtual int16_t LoadFile(const char* path, Img& image, bool lastRowFirst) = 0;
};

class ImgCodec : public IImgCodec {
 public:
  const char* GetVersionText() override { return nullptr; }
  // 8 bits per pixel to OnSave, 24 to OnSave24, others -1.
  int16_t Save(FILE* file, const Img& image) override;
  int16_t SaveFile(const char* path, const Img& image) override;
  // Dispatches on the destination object's bits per pixel, not on the file.
  int16_t Load(FILE* file, Img& image, bool lastRowFirst) override;
  int16_t LoadFile(const char* path, Img& image, bool lastRowFirst) override;

  virtual int16_t OnSave24(FILE* file, const Img24Bit& image) = 0;
  virtual int16_t OnSave(FILE* file, const Img8Bit& image) = 0;
  virtual int16_t OnLoad24(FILE* file, Img24Bit& image, bool lastRowFirst) = 0;
  virtual int16_t OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) = 0;
};
