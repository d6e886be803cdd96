/*
 * Passes the open file and this image to a codec for each format and returns the codec's result;
 * the loaders also hand over the wanted row order.
 */
#include "image/Img8Bit.h"
#include "image/ImgCodec_BMP.h"
#include "image/ImgCodec_PNG.h"
#include "image/ImgCodec_TIF.h"

int16_t Img8Bit::SaveBMP(FILE* file) {
  return ImgCodec_BMP().Save(file, *this);
}
int16_t Img8Bit::SaveTIF(FILE* file) {
  return ImgCodec_TIF().Save(file, *this);
}

int16_t Img8Bit::SavePNG(FILE* file) {
  // PNG saving uses a named codec because its settings must be in place before Save runs.
  ImgCodec_PNG codec;
  codec.compressionLevel = 1;
  codec.interlace = 0;
  codec.filter = 5;
  codec.writeTime = true;
  return codec.Save(file, *this);
}

int16_t Img8Bit::LoadBMP(FILE* file, bool lastRowFirst) {
  return ImgCodec_BMP().Load(file, *this, lastRowFirst);
}
int16_t Img8Bit::LoadTIF(FILE* file, bool lastRowFirst) {
  return ImgCodec_TIF().Load(file, *this, lastRowFirst);
}
int16_t Img8Bit::LoadPNG(FILE* file, bool lastRowFirst) {
  return ImgCodec_PNG().Load(file, *this, lastRowFirst);
}
