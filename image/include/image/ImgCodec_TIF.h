#pragma once
// Baseline uncompressed 8-bit grey TIFF, one image, one strip, little-endian.
#include "image/ImgCodec.h"

class ImgCodec_TIF : public ImgCodec {
 public:
  int16_t OnSave24(FILE* file, const Img24Bit& image) override;
  int16_t OnSave(FILE* file, const Img8Bit& image) override;
  int16_t OnLoad24(FILE* file, Img24Bit& image, bool lastRowFirst) override;
  int16_t OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) override;
};
