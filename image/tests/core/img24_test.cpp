// The 24-bit colour image.
#include <gtest/gtest.h>

#include <vector>

#include "common/image_test_util.h"
#include "image/Img24Bit.h"

namespace {

// A row takes three bytes a pixel, rounded up to a multiple of four: width 5 needs 15 bytes and
// gets 16, while width 4 needs exactly 12 and gets no padding.
TEST(Img24, StridePadsToFourBytes) {
  for (auto [w, stride] : {std::pair<int, int>{1, 4}, {4, 12}, {5, 16}}) {
    Img24Bit img;
    ASSERT_EQ(0, img.Alloc(w, 2, false));
    EXPECT_EQ(stride, img.GetStride());
    EXPECT_EQ(stride * 2, img.GetSize());
  }
  Img24Bit img;
  // 480 * 3 = 1440 is already a multiple of four, so no padding enters the size.
  ASSERT_EQ(0, img.Alloc(480, 272, false));
  EXPECT_EQ(480 * 272 * 3, img.GetSize());
  EXPECT_EQ(img.GetMemPtr(), img.GetLine(0));
  EXPECT_STREQ("Img24Bit", img.GetTypeName());
}

TEST(Img24, FillWritesBlueGreenRedAndLeavesPadding) {
  Img24Bit img;
  ASSERT_EQ(0, img.Alloc(5, 3, true));
  ASSERT_EQ(0, img.Fill(255, 0, 0));
  for (int32_t y = 0; y < 3; ++y) {
    const uint8_t* row = img.GetLine(y);
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(0, row[3 * x]);
      EXPECT_EQ(0, row[3 * x + 1]);
      EXPECT_EQ(255, row[3 * x + 2]);
    }
    // Byte 15 is the one padding byte of a 5-pixel row; Fill stops before it, so it keeps the zero
    // it got from Alloc.
    EXPECT_EQ(0, row[15]);
  }
  image_test::LogCapture log;
  Img24Bit none;
  EXPECT_EQ(-1, none.Fill(1, 2, 3));
  EXPECT_TRUE(log.Has("Img24Bit", "Img24Bit::Fill Not Allocated, returning -1"));
}

TEST(Img24, ReallocKeepsMemoryOrLogsAndReplacesIt) {
  image_test::LogCapture log;
  Img24Bit img;
  ASSERT_EQ(0, img.Alloc(8, 4, false));
  uint8_t* mem = img.GetMemPtr();
  // The mark tells kept contents from a block that was cleared and handed back at the same
  // address.
  img.GetLine(1)[0] = 77;
  EXPECT_EQ(0, img.Alloc(8, 4, false));
  EXPECT_EQ(mem, img.GetMemPtr());
  EXPECT_EQ(77, img.GetLine(1)[0]);
  EXPECT_FALSE(log.Has("Img24Bit", "Bad Dimensions"));
  EXPECT_EQ(0, img.Alloc(9, 4, false));
  EXPECT_TRUE(log.Has("Img24Bit", "Img24Bit::Alloc Bad Dimensions or not allocated"));
  EXPECT_EQ(9, img.GetWidth());
  EXPECT_EQ(0, img.GetLine(1)[0]);
  Img24Bit zero;
  EXPECT_EQ(-1, zero.Alloc(0, 4, false));
  EXPECT_EQ(-1, zero.Alloc(4, 0, false));
}

TEST(Img24, LentMemoryNeedsNoAlignment) {
  image_test::LogCapture log;
  std::vector<uint8_t> block(64 + 3);
  Img24Bit img;
  // Rows of 5 pixels take 16 bytes, so four rows fill the 64 bytes behind the odd start. Bottom-up
  // order puts row 3 first in memory and row 2 16 bytes after it.
  ASSERT_EQ(0, img.SetMemPtr(block.data() + 3, true, 5, 4));
  EXPECT_TRUE(img.HasExternalMemory());
  EXPECT_EQ(block.data() + 3, img.GetLine(3));
  EXPECT_EQ(block.data() + 3 + 16, img.GetLine(2));
  // A null pointer with zero sizes detaches lent memory and counts as success.
  EXPECT_EQ(0, img.SetMemPtr(nullptr, false, 0, 0));
  EXPECT_FALSE(img.IsAllocated());
  Img24Bit own;
  own.Alloc(2, 2, false);
  EXPECT_EQ(-1, own.SetMemPtr(block.data(), false, 2, 2));
  EXPECT_TRUE(log.Has("Img24Bit", "Img24Bit::SetMemPtr Allocated internally, returning -1"));
}

}  // namespace
