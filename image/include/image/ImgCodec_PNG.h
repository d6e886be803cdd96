#pragma once
// PNG through libpng: 8-bit images as grey or palette files, 24-bit images as RGB. Every failure
// returns -501.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/ImgCodec.h"

struct png_struct_def;
struct png_info_def;

constexpr int16_t IMG_PNG_ERROR = -501;

class ImgCodec_PNG : public ImgCodec {
 public:
  using Comment = std::pair<std::string, std::string>;  // keyword, text

  ImgCodec_PNG();

  const char* GetVersionText() override;
  int16_t OnSave24(FILE* file, const Img24Bit& image) override;
  int16_t OnSave(FILE* file, const Img8Bit& image) override;
  int16_t OnLoad24(FILE* file, Img24Bit& image, bool lastRowFirst) override;
  int16_t OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) override;

  // zlib level of the writer.
  int32_t compressionLevel = 1;
  // 1 writes Adam7 interlaced files; any other value non-interlaced.
  int32_t interlace = 0;
  // 1 sub, 2 up, 3 average, 4 Paeth, 5 all five, any other value none only.
  int32_t filter = 5;
  // Text chunks: filled by a load, written by a save, in list order.
  std::vector<Comment> comments;
  // Write a time chunk with the current time.
  bool writeTime = true;

  void ReadComments(png_struct_def* png, png_info_def* info);
  void WriteComments(png_struct_def* png, png_info_def* info);
  void SetTimeChunk(png_struct_def* png, png_info_def* info);

  static void OnError(png_struct_def* png, const char* message);
  static void OnWarning(png_struct_def* png, const char* message);
  static void ReadData(png_struct_def* png, unsigned char* data, size_t length);
  static void WriteData(png_struct_def* png, unsigned char* data, size_t length);
  static void FlushData(png_struct_def* png);
};
