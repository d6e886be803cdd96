/*
 * Checks a list of pixel corrections: storing it in a text map and in a byte block, the arithmetic
 * of one entry, and applying the list to an image. Neither store is given a count, so reading ends
 * at the first missing index in the map or at the end of the bytes. An entry covers a run of
 * pixels from its position, and each pixel gets either a linear correction of the source or the
 * median image's value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Archive_StringMapRandomAccess.h"
#include "foundation/ByteArrayArchive.h"
#include "image/PixelSlopeOffsetCorr_Params.h"
#include "test_images.h"

using test_images::Make8;

namespace {

PixelSlopeOffsetCorrEntry Entry(int x, int y, int count, int orientation, double slope, double offset) {
  PixelSlopeOffsetCorrEntry e;
  e.XPOS = x;
  e.YPOS = y;
  e.COUNT = count;
  e.ORIENTATION = orientation;
  e.SLOPE = slope;
  e.OFFSET = offset;
  return e;
}

}  // namespace

TEST(PixelSlopeOffsetCorr_Params, RoundTripsThroughBothArchives) {
  PixelSlopeOffsetCorr_Params params;
  // The values include a negative position, a zero count and an orientation other than 0 and 1,
  // none of which may be altered or rejected on the way. The fractions are exact in five decimals,
  // so text loses nothing.
  params.Entries() = {Entry(1, 2, 3, 0, 1.25, -4.5), Entry(-1, 7, 0, 1, 0.0, 0.0),
                      Entry(9, 9, 1, 5, 2.0, 3.0)};
  Archive_StringMapRandomAccess map(5, 5, false);
  ASSERT_EQ(params.Write(map), 0);
  std::string text;
  ASSERT_EQ(map.GetString("OFFSET00000", &text), 0);
  EXPECT_EQ(text, "-4.50000");
  ASSERT_EQ(map.GetString("ORIENTATION00002", &text), 0);
  EXPECT_EQ(text, "5");
  PixelSlopeOffsetCorr_Params back;
  ASSERT_EQ(back.Read(map), 0);
  EXPECT_EQ(back.Entries(), params.Entries());

  ByteArrayArchive bytes;
  ASSERT_EQ(params.Write(bytes), 0);
  // Four 4-byte integers and two 8-byte doubles make 32 bytes an entry, 96 in all, with no header.
  EXPECT_EQ(bytes.GetData().size(), 3u * (4 * 4 + 2 * 8));
  PixelSlopeOffsetCorr_Params fromBytes;
  ASSERT_EQ(fromBytes.Read(bytes), 0);
  EXPECT_EQ(fromBytes.Entries(), params.Entries());
}

TEST(PixelSlopeOffsetCorr_Params, EndsAndFailures) {
  Archive_StringMapRandomAccess empty(5, 5, false);
  PixelSlopeOffsetCorr_Params params;
  params.Entries().push_back(Entry(0, 0, 0, 0, 1, 1));
  // An empty map is a valid empty list: the read succeeds and drops the entry held before.
  EXPECT_EQ(params.Read(empty), 0);
  EXPECT_TRUE(params.Entries().empty());
  PixelSlopeOffsetCorr_Params none;
  EXPECT_EQ(none.Write(empty), 0);

  // Entries 0 and 2 present, 1 missing: only entry 0.
  Archive_StringMapRandomAccess gap(5, 5, false);
  PixelSlopeOffsetCorr_Params three;
  three.Entries() = {Entry(1, 1, 1, 0, 1, 0), Entry(2, 2, 2, 0, 1, 0), Entry(3, 3, 3, 0, 1, 0)};
  ASSERT_EQ(three.Write(gap), 0);
  Archive_StringMapRandomAccess only02(5, 5, false);
  // With index 1 missing the read stops there, so entry 2 is never reached and the result is no
  // error.
  for (const char* key : {"XPOS", "YPOS", "COUNT", "ORIENTATION", "SLOPE", "OFFSET"})
    for (const char* idx : {"00000", "00002"}) {
      std::string v;
      gap.GetString((std::string(key) + idx).c_str(), &v);
      only02.SetString((std::string(key) + idx).c_str(), v);
    }
  PixelSlopeOffsetCorr_Params read;
  ASSERT_EQ(read.Read(only02), 0);
  ASSERT_EQ(read.Entries().size(), 1u);
  EXPECT_EQ(read.Entries()[0].XPOS, 1);

  // XPOS00000 without OFFSET00000: the archive's failure.
  Archive_StringMapRandomAccess partial(5, 5, false);
  for (const char* key : {"XPOS00000", "YPOS00000", "COUNT00000", "ORIENTATION00000", "SLOPE00000"})
    partial.SetString(key, "1");
  EXPECT_EQ(read.Read(partial), -1);

  // A 3-byte block ends inside the first entry.
  ByteArrayArchive shortBlock;
  // An entry takes 32 bytes. Running out inside one is a failure, while running out between two is
  // the normal end.
  shortBlock.GetData() = {0, 0, 0, 1, 0, 0};
  EXPECT_EQ(read.Read(shortBlock), -1);
}

TEST(PixelSlopeOffsetCorr_Params, SixDigitIndices) {
  PixelSlopeOffsetCorr_Params big;
  // Index 100000 needs six digits, so five is a minimum key width, not a limit. The odd XPOS in
  // the last entry shows whether its key was cut short and met another one.
  big.Entries().resize(100001, Entry(4, 4, 1, 2, 1, 0));
  big.Entries().back().XPOS = 77;
  Archive_StringMapRandomAccess map(5, 5, false);
  ASSERT_EQ(big.Write(map), 0);
  std::string v;
  ASSERT_EQ(map.GetString("XPOS100000", &v), 0);
  EXPECT_EQ(v, "77");
  PixelSlopeOffsetCorr_Params back;
  ASSERT_EQ(back.Read(map), 0);
  ASSERT_EQ(back.Entries().size(), 100001u);
  EXPECT_EQ(back.Entries().back().XPOS, 77);
}

TEST(PixelSlopeOffsetCorrEntry, LinearCorrectionAndZeroSlope) {
  // The result is in / slope + offset, cut to 0..255 and truncated: 100 / 2 + 10 = 60, and 10.7
  // gives 10. With slope 0 an input of 0 counts as 0 before the offset is added, and other inputs
  // go to infinity, so they end at 255, or at 0 for slope -0.0.
  struct Case {
    double slope, offset;
    uint8_t in, out;
  } cases[] = {
      {2.0, 10.0, 100, 60},
      {0.5, 0.0, 100, 200},
      {0.5, 0.0, 200, 255},
      {1.0, -20.0, 10, 0},
      {1.0, 0.7, 10, 10},
      {-1.0, 255.0, 5, 250},
      {0.0, 3.0, 0, 3},
      {0.0, 3.0, 1, 255},
      {-0.0, 300.0, 1, 0},
      {1e-300, 0.0, 2, 255},
      {std::numeric_limits<double>::infinity(), 7.9, 200, 7},
  };
  for (const Case& c : cases) {
    const auto e = Entry(0, 0, 1, 2, c.slope, c.offset);
    EXPECT_EQ(e.Correct(c.in), c.out) << c.slope << " " << c.offset << " " << int(c.in);
  }
  EXPECT_TRUE(Entry(0, 0, 1, 0, 0.0, 0.0).UsesMedian());
  EXPECT_FALSE(Entry(0, 0, 1, 0, 0.0, 1.0).UsesMedian());  // a zero slope alone is linear
  EXPECT_FALSE(Entry(0, 0, 1, 0, 1.0, 0.0).UsesMedian());
}

TEST(PixelSlopeOffsetCorr_Params, ApplyCutsRunsAndReadsOnlyTheSource) {
  const int w = 10, h = 6;
  Img8Bit src = Make8(w, h, true, 100);
  Img8Bit median = Make8(w, h, false, 7);
  Img8Bit dst(src);
  PixelSlopeOffsetCorr_Params params;
  params.Entries() = {
      Entry(w - 2, 1, 5, 0, 1.0, 50.0),  // two pixels, cut at the right edge
      Entry(-1, 2, 5, 0, 1.0, 50.0),     // first pixel outside: skipped whole
      Entry(3, 4, 9, 1, 0.0, 0.0),       // vertical median run, cut at the bottom
      Entry(8, 1, 1, 9, 2.0, 0.0),       // single pixel, later entry wins, from the source
  };
  // Pixel (8, 1) is hit twice. The first entry gives 100 + 50 = 150, the last 100 / 2 = 50; had it
  // read the destination it would give 75. The median run covers rows 4 and 5 and is cut there.
  ASSERT_EQ(params.Apply(src, median, dst), 0);
  EXPECT_EQ(dst.GetLine(1)[7], 100);
  EXPECT_EQ(dst.GetLine(1)[8], 50);
  EXPECT_EQ(dst.GetLine(1)[9], 150);
  EXPECT_EQ(dst.GetLine(2)[0], 100);
  EXPECT_EQ(dst.GetLine(3)[3], 100);
  EXPECT_EQ(dst.GetLine(4)[3], 7);
  EXPECT_EQ(dst.GetLine(5)[3], 7);
  Img8Bit other = Make8(w + 1, h);
  EXPECT_EQ(params.Apply(src, other, dst), -1);
}
