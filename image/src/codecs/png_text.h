#pragma once
// The text chunks of a PNG file (tEXt, zTXt, iTXt), read in place of libpng's own handlers under
// one budget per file: every text of a file together, compressed ones counted as they inflate,
// stays within kPngTextBudget bytes. A text that would go past it, and every text chunk after it,
// is skipped; the picture loads as usual. The texts kept go into the information structure, where
// libpng's own handlers would have put them.
#include <png.h>

#include <cstddef>
#include <cstdint>

namespace image_detail {

// The fuzz build makes the budget small, so that the fuzzer reaches its end in a few kilobytes.
#ifdef ORVA_PNG_TEXT_BUDGET
constexpr size_t kPngTextBudget = ORVA_PNG_TEXT_BUDGET;
#else
constexpr size_t kPngTextBudget = 8u << 20;
#endif
constexpr int kPngMaxTexts = 1000;

class PngTextReader {
 public:
  // lastRead: the last four bytes libpng read, which after a chunk are its CRC.
  explicit PngTextReader(const uint8_t* lastRead) : lastRead_(lastRead) {}
  ~PngTextReader();
  PngTextReader(const PngTextReader&) = delete;
  PngTextReader& operator=(const PngTextReader&) = delete;

  // Takes the text chunks of png over; before png_read_info, inside its long-jump frame.
  void Install(png_structp png, png_infop info);

 private:
  static int OnChunk(png_structp png, png_unknown_chunkp chunk);
  // Keeps one text chunk's text when it is sound and fits; any outcome is the chunk handled.
  void Take(png_structp png, const png_unknown_chunk& chunk);
  // Inflates a zlib stream into buffer_ from offset 0, at most left_ bytes; false when it does not
  // fit or is broken. What it inflated counts against the budget either way.
  bool Inflate(const uint8_t* data, size_t size, size_t* length);
  bool Reserve(size_t bytes);

  const uint8_t* lastRead_;
  png_infop info_ = nullptr;
  size_t left_ = kPngTextBudget;
  bool spent_ = false;
  int kept_ = 0;
  // Plain data only: libpng may leave this object's calls by a long jump.
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace image_detail
