// The info line read out of raw frames: section position, image tag, BIV tagged rows.
#include <gtest/gtest.h>

#include "PartsScanner.h"
#include "channel/LineAnalyzer.h"
#include "image/Img8Bit.h"

namespace ORVA {
namespace {

// Writes raw bytes into small frames and reads them back through the plain and the BIV analyzer.
// The plain form looks at fixed columns near the right edge, in the first and the last row, and
// the two copies must agree. The BIV form gathers its values from several rows, with a tag byte
// telling which piece a row carries. SetGeometry comes before the reads, which refuse a frame of
// another size.
constexpr int32_t kWidth = 64, kHeight = 20;

struct Frame {
  Img8Bit img;
  Frame(int32_t w = kWidth, int32_t h = kHeight) { img.Alloc(w, h, false); }
  uint8_t* row(int r) { return img.GetLine(r); }
  void word(int r, int column, uint16_t v) {
    row(r)[column] = static_cast<uint8_t>(v);
    row(r)[column + 1] = static_cast<uint8_t>(v >> 8);
  }
  void tagged(int r, int tag, uint8_t value) {
    row(r)[kWidth - 5] = static_cast<uint8_t>(tag);
    row(r)[kWidth - 7] = value;
  }
};

TEST(LineAnalyzerFrames, SectionPositionAndTagCopies) {
  parts_test::PartsScanner scanner;
  LineAnalyzer lana(&scanner, {16, 256});
  lana.SetGeometry(kWidth, kHeight, 0, 0, 0, 0);
  Frame f;
  f.word(0, kWidth - 12, 0x123);
  f.word(0, kWidth - 10, 0x45);
  f.word(kHeight - 1, kWidth - 12, 0x123);
  f.word(kHeight - 1, kWidth - 10, 0x45);
  // The low four bits make the tag, so these bytes give 4 and 5. The copies differ and the check
  // fails, yet tag still receives the 4 of the first row.
  f.row(0)[kWidth - 8] = 0xF4;
  f.row(kHeight - 1)[kWidth - 8] = 0x05;
  int32_t x = 0, y = 0, tag = 0;
  EXPECT_EQ(0, lana.GetSectionPosition(f.img, &x, &y));
  EXPECT_EQ(0x123, x);
  EXPECT_EQ(0x45, y);
  EXPECT_EQ(ERR_CHANNEL_INVALID_IMAGE_DATA, lana.CheckLineCopies(f.img, &tag));
  EXPECT_EQ(4, tag);
  f.word(kHeight - 1, kWidth - 10, 0x46);
  EXPECT_EQ(ERR_CHANNEL_INVALID_IMAGE_DATA, lana.GetSectionPosition(f.img, &x, &y));

  // A frame of another size, or one without pixels, leaves the outputs alone.
  Frame other(kWidth + 2);
  Img8Bit empty;
  x = y = tag = -7;
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, lana.GetSectionPosition(other.img, &x, &y));
  EXPECT_EQ(ERR_INVALID_PARAM_VALUE, lana.CheckLineCopies(empty, &tag));
  EXPECT_EQ(-7, x);
  EXPECT_EQ(-7, tag);
  int32_t lo = 0, hi = 0;
  lana.GetAreaColumns(&lo, &hi);
  EXPECT_EQ(kWidth - 4, lo);
  lana.GetPositionSumColumns(&lo, &hi);
  EXPECT_EQ(kWidth - 1, hi);
}

TEST(LineAnalyzerFrames, BivTaggedRows) {
  parts_test::PartsScanner scanner;
  LineAnalyzer_WithBIV lana(&scanner, {16, 256});
  lana.SetGeometry(kWidth, kHeight, 0x200, 0, 0, 0);
  Frame f;
  // Every row starts with a tag that neither the position nor the state uses, so 0xEE must not
  // show up in a result.
  for (int r = 0; r < kHeight; ++r) f.tagged(r, 7, 0xEE);
  f.tagged(0, 0, 0x34);
  f.tagged(1, 1, 0x12);
  f.tagged(2, 2, 0x08);
  f.tagged(3, 3, 0x00);
  int32_t x = 0, y = 0, state = -1;
  EXPECT_EQ(0, lana.GetSectionPosition(f.img, &x, &y));
  // Rows 0 and 1 join to 0x1234, less the 0x200 given to SetGeometry.
  EXPECT_EQ(0x1034, x);
  EXPECT_EQ(8, y);
  EXPECT_EQ(0, lana.GetBivState(f.img, &state));
  EXPECT_EQ(0, state);
  f.tagged(5, 15, 2);
  f.tagged(9, 15, 3);
  // Row 16 and later carry no tagged byte that counts.
  f.tagged(17, 15, 1);
  EXPECT_EQ(0, lana.GetBivState(f.img, &state));
  EXPECT_EQ(3, state);
  // One more than the stored 0x1234 would put x at -1, which is refused as bad image data.
  lana.SetGeometry(kWidth, kHeight, 0x1235, 0, 0, 0);
  EXPECT_EQ(ERR_CHANNEL_INVALID_IMAGE_DATA, lana.GetSectionPosition(f.img, &x, &y));
}

}  // namespace
}  // namespace ORVA
