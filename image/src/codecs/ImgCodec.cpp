/*
 * Routes saving and loading to the 8-bit or 24-bit hook of the codec. The file name variants open
 * the file and pass it to the stream variants. Missing arguments and other pixel depths give -1.
 */
#include "image/ImgCodec.h"

#include "codecs/save_replacing.h"

#include "image/Img24Bit.h"
#include "image/Img8Bit.h"

int16_t ImgCodec::Save(FILE* file, const Img& image) {
  if (!file) return -1;
  if (image.GetBitsPerPixel() == 8) {
    // The pixel depth alone does not prove the class, so the cast must succeed too; otherwise
    // control falls through to -1.
    if (auto* img = dynamic_cast<const Img8Bit*>(&image)) return OnSave(file, *img);
  } else if (image.GetBitsPerPixel() == 24) {
    if (auto* img = dynamic_cast<const Img24Bit*>(&image)) return OnSave24(file, *img);
  }
  return -1;
}

int16_t ImgCodec::SaveFile(const char* path, const Img& image) {
  if (!path) return -1;
  return image_detail::SaveReplacing(path, [&](FILE* file) { return Save(file, image); });
}

int16_t ImgCodec::Load(FILE* file, Img& image, bool lastRowFirst) {
  if (!file) return -1;
  if (image.GetBitsPerPixel() == 8) {
    if (auto* img = dynamic_cast<Img8Bit*>(&image)) return OnLoad(file, *img, lastRowFirst);
  } else if (image.GetBitsPerPixel() == 24) {
    if (auto* img = dynamic_cast<Img24Bit*>(&image)) return OnLoad24(file, *img, lastRowFirst);
  }
  return -1;
}

int16_t ImgCodec::LoadFile(const char* path, Img& image, bool lastRowFirst) {
  if (!path) return -1;
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  // The result is held back so that the file is closed after a failed load as well.
  int16_t result = Load(file, image, lastRowFirst);
  std::fclose(file);
  return result;
}
