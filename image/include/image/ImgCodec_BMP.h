#pragma once
// Windows device-independent bitmaps: 8-bit with a 256-colour table, and 24-bit.
#include "image/ImgCodec.h"

class ImgCodec_BMP : public ImgCodec {
 public:
  ImgCodec_BMP();
  ~ImgCodec_BMP() override;

  int16_t OnSave24(FILE* file, const Img24Bit& image) override;
  int16_t OnSave(FILE* file, const Img8Bit& image) override;
  int16_t OnLoad24(FILE* file, Img24Bit& image, bool lastRowFirst) override;
  int16_t OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) override;
};
