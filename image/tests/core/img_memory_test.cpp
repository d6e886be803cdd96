// Memory kinds, row tables and sizes of the 8-, 16- and 32-bit images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/image_test_util.h"
#include "image/Img16Bit.h"
#include "image/Img32Bit.h"
#include "image/Img8Bit.h"

using image_test::MakePattern;
using image_test::Picture;

namespace {

// Owns a block aligned to 16 bytes, for images that borrow their memory. The size is rounded to a
// multiple of 16, as aligned_alloc asks, with at least 16 bytes to spare: 64 gives 95 / 16 * 16 =
// 80. The spare room lets a test shift the pointer and stay inside the block.
struct AlignedBlock {
  explicit AlignedBlock(size_t bytes)
      : p(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 31) / 16 * 16))) {}
  ~AlignedBlock() { std::free(p); }
  uint8_t* p;
};

TEST(ImgMemory, ZeroSizeAllocFailsAndLeavesNoMemory) {
  Img8Bit a, b;
  EXPECT_EQ(-1, a.Alloc(0, 5, false));
  EXPECT_EQ(-1, b.Alloc(5, 0, true));
  EXPECT_EQ(nullptr, a.GetMemPtr());
  EXPECT_FALSE(a.IsAllocated());
  EXPECT_FALSE(b.IsAllocated());
}

TEST(ImgMemory, ReallocSameSizeKeepsPixelsOtherOrderZeroes) {
  Img8Bit img;
  MakePattern(img, 6, 4, false, 3);
  const auto before = Picture(img);
  // The same size and row order is a no-op that keeps the pixels. A change of order alone counts
  // as a new image and clears them, although the byte count is the same.
  EXPECT_EQ(0, img.Alloc(6, 4, false));
  EXPECT_EQ(before, Picture(img));
  EXPECT_EQ(0, img.Alloc(6, 4, true));
  EXPECT_TRUE(img.IsBottomUp());
  EXPECT_EQ(std::vector<uint8_t>(24, 0), Picture(img));
}

TEST(ImgMemory, BottomUpTableStartsAtLastMemoryRow) {
  Img8Bit img;
  ASSERT_EQ(0, img.Alloc(5, 3, true));
  // Rows of an 8-bit image are not padded, so with three rows of 5 bytes the top picture row
  // starts at byte 10 and the size is 15.
  EXPECT_EQ(img.GetMemPtr() + 2 * 5, img.GetLine(0));
  EXPECT_EQ(img.GetMemPtr(), img.GetLine(2));
  EXPECT_EQ(15, img.GetSize());
  EXPECT_EQ(IMG_FLAG_BOTTOM_UP | IMG_FLAG_OWN_MEMORY, img.GetFlags());
  Img8Bit top;
  ASSERT_EQ(0, top.Alloc(5, 3, false));
  EXPECT_EQ(top.GetMemPtr(), top.GetLine(0));
}

TEST(ImgMemory, AbsDiffSeesTheSamePictureForBothOrders) {
  for (bool aUp : {false, true}) {
    for (bool bUp : {false, true}) {
      Img8Bit a, b;
      MakePattern(a, 7, 5, aUp, 40);
      MakePattern(b, 7, 5, bUp, 0);
      // AbsDiff writes its result into the image it is called on. It has to pair rows by picture
      // position, not by place in memory, or mixed orders would subtract row 0 from row 4.
      ASSERT_EQ(0, a.AbsDiff(b));
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
          EXPECT_EQ(std::abs(image_test::PatternValue(x, y, 40) - image_test::PatternValue(x, y, 0)),
                    a.GetLine(y)[x]);
    }
  }
  Img8Bit a, c;
  MakePattern(a, 7, 5, false);
  MakePattern(c, 7, 4, false);
  EXPECT_EQ(-1, a.AbsDiff(c));
}

TEST(ImgMemory, SetMemPtrChecksAlignmentAndOwnership) {
  AlignedBlock block(64);
  Img8Bit img;
  // Eight bytes past a 16-byte boundary is misaligned. The distinct code -2 reports it, and the
  // image stays empty with width 0.
  EXPECT_EQ(-2, img.SetMemPtr(block.p + 8, false, 4, 4));
  EXPECT_FALSE(img.IsAllocated());
  EXPECT_EQ(0, img.GetWidth());
  ASSERT_EQ(0, img.SetMemPtr(block.p, true, 4, 4));
  EXPECT_TRUE(img.HasExternalMemory());
  // Bottom-up with four rows of 4 bytes: the top row lies at 3 * 4 = 12.
  EXPECT_EQ(block.p + 12, img.GetLine(0));
  // Free on a lent block only detaches it, and the block stays with its owner. The second call
  // finds nothing to release and returns 1.
  EXPECT_EQ(0, img.Free());
  EXPECT_EQ(1, img.Free());

  Img8Bit own;
  ASSERT_EQ(0, own.Alloc(4, 4, false));
  // An image that owns pixels refuses a lent block and keeps what it has; it must be freed before
  // it can borrow.
  EXPECT_EQ(-1, own.SetMemPtr(block.p, false, 4, 4));
  EXPECT_TRUE(own.HasOwnMemory());

  Img8Bit lent;
  ASSERT_EQ(0, lent.SetMemPtr(block.p, false, 4, 4));
  EXPECT_EQ(0, lent.SetMemPtr(nullptr, false, 0, 0));
  EXPECT_FALSE(lent.IsAllocated());
  EXPECT_EQ(0, lent.GetWidth());
}

TEST(ImgMemory, FreeOnEmptyImageReturnsOne) {
  Img8Bit a;
  Img16Bit b;
  Img32Bit c;
  EXPECT_EQ(1, a.Free());
  EXPECT_EQ(1, b.Free());
  EXPECT_EQ(1, c.Free());
}

TEST(ImgMemory, OversizedGeometryIsRefused) {
  Img8Bit img;
  // 70000 * 70000 is 4.9 billion bytes, more than 32 bits can hold. The 32-bit image below needs
  // 40000 * 20000 * 4 = 3.2 billion, which fits an unsigned but not a signed 32-bit size.
  EXPECT_EQ(-1, img.Alloc(70000, 70000, false));
  EXPECT_FALSE(img.IsAllocated());
  Img32Bit sum;
  EXPECT_EQ(-1, sum.Alloc(40000, 20000, false));
}

TEST(ImgMemory, Img16BitAllocatesOnlyThroughWidthAndHeight) {
  image_test::LogCapture log;
  Img16Bit img;
  // The form with sizes fails for this type. The caller sets iwidth and iheight first and then
  // calls Alloc with the row order alone.
  EXPECT_EQ(-1, img.Alloc(4, 3, false));
  img.iwidth = 4;
  img.iheight = 3;
  ASSERT_EQ(0, img.Alloc(true));
  // 4 * 3 pixels of two bytes. Bottom-up order places the last row, 2, at the start of the memory.
  EXPECT_EQ(24, img.GetSize());
  EXPECT_EQ(img.GetMemPtr(), img.GetLine(2));
  // Unlike the 8-bit image, a second Alloc with the same size is an error here, not a no-op.
  EXPECT_EQ(-1, img.Alloc(true));
  EXPECT_TRUE(log.Has("Img16Bit", "Img16Bit::Alloc, already allocated"));
  Img16Bit empty;
  // Neither iwidth nor iheight has been set on this image, so there is no size to allocate.
  EXPECT_EQ(-1, empty.Alloc(false));
  EXPECT_TRUE(log.Has("Img16Bit", "Img16Bit::Alloc, already has initial image size!"));
  AlignedBlock block(64);
  EXPECT_EQ(-2, empty.SetMemPtr(block.p + 4, false, 2, 2));
  EXPECT_TRUE(log.Has("Img16Bit", "Img16Bit::SetMemPtr Bad Alignment"));
}

TEST(ImgMemory, Img32BitFillSetsEveryByte) {
  Img32Bit img;
  ASSERT_EQ(0, img.Alloc(3, 2, false));
  EXPECT_EQ(0, img.Fill(1));
  // Fill repeats its argument in each of the four bytes, so 1 gives 0x01010101 and not the pixel
  // value 1.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(0x01010101u, img.GetLine(y)[x]);
  Img32Bit none;
  EXPECT_EQ(-1, none.Fill(1));
  Img8Bit eight;
  EXPECT_EQ(-1, eight.Fill(1));
}

TEST(ImgMemory, TypeNamesAndBits) {
  Img8Bit a;
  Img16Bit b;
  Img32Bit c;
  EXPECT_STREQ("Img8Bit", a.GetTypeName());
  EXPECT_STREQ("Img16Bit", b.GetTypeName());
  EXPECT_STREQ("Img32Bit", c.GetTypeName());
  EXPECT_EQ(8, a.GetBitsPerPixel());
  EXPECT_EQ(16, b.GetBitsPerPixel());
  EXPECT_EQ(32, c.GetBitsPerPixel());
}

}  // namespace
