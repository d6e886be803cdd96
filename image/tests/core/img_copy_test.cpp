// Copies and clips of 8-bit images, and load and save by extension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/image_test_util.h"
#include "image/Img16Bit.h"
#include "image/Img8Bit.h"
#include "orva_test/env.h"

using image_test::MakePattern;
using image_test::Picture;

namespace {

// A shallow copy of lent memory points into the same block, so the block has to outlive both
// images: they are freed first and the block last. The deep copy has its own pixels and does not
// depend on that order.
TEST(ImgCopy, ShallowCopyOfLentMemorySharesItDeepCopyOwns) {
  uint8_t* block = static_cast<uint8_t*>(std::aligned_alloc(16, 64));
  std::memset(block, 9, 64);
  Img8Bit lent;
  ASSERT_EQ(0, lent.SetMemPtr(block, false, 8, 8));
  lent.SetResolution(500, 501);
  Img8Bit shallow;
  ASSERT_EQ(0, shallow.CopyFrom(lent, false, false));
  EXPECT_TRUE(shallow.HasExternalMemory());
  EXPECT_EQ(block, shallow.GetMemPtr());
  EXPECT_EQ(501u, shallow.GetYResolution());
  Img8Bit deep;
  ASSERT_EQ(0, deep.CopyFrom(lent, true, false));
  EXPECT_TRUE(deep.HasOwnMemory());
  EXPECT_NE(block, deep.GetMemPtr());
  EXPECT_EQ(Picture(lent), Picture(deep));
  shallow.Free();
  lent.Free();
  std::free(block);
}

TEST(ImgCopy, CopyAcrossRowOrdersKeepsThePicture) {
  for (bool srcUp : {false, true}) {
    for (bool dstUp : {false, true}) {
      Img8Bit src, dst;
      // The third argument of CopyFrom sets the row order of the target, whatever the source has,
      // so a copy into the other order must reverse the rows in memory to keep the picture.
      MakePattern(src, 6, 5, srcUp, 1);
      ASSERT_EQ(0, dst.CopyFrom(src, true, dstUp));
      EXPECT_EQ(dstUp, dst.IsBottomUp());
      EXPECT_EQ(Picture(src), Picture(dst));
    }
  }
}

TEST(ImgCopy, CopyConstructorAndAssignmentAreDeep) {
  Img8Bit src;
  MakePattern(src, 4, 4, true, 2);
  src.CreateDefaultPalette();
  Img8Bit copy(src);
  EXPECT_NE(src.GetMemPtr(), copy.GetMemPtr());
  EXPECT_TRUE(copy.IsBottomUp());
  EXPECT_EQ(Picture(src), Picture(copy));
  ASSERT_NE(nullptr, copy.GetBitmapInfo());
  ASSERT_NE(nullptr, copy.GetPalette());
  // The copy needs a palette handle of its own; with a shared one, the two images would both hold
  // the same object.
  EXPECT_NE(src.GetPalette(), copy.GetPalette());
  Img8Bit assigned;
  assigned = src;
  // Assigning through a reference reaches the self-assignment case, where releasing the target
  // first would destroy the source pixels.
  Img8Bit& self = assigned;
  assigned = self;
  EXPECT_EQ(Picture(src), Picture(assigned));
  // Copying an image without pixels is a success that leaves the target without pixels too.
  Img8Bit empty, fromEmpty;
  EXPECT_EQ(0, fromEmpty.CopyFrom(empty, true, false));
  EXPECT_FALSE(fromEmpty.IsAllocated());
}

TEST(ImgCopy, ClipRoundsWidthAndCarriesNextSourcePixels) {
  Img8Bit src, clip;
  MakePattern(src, 10, 6, true, 0);
  // The width 5 is rounded up to 8. Columns 2 to 9 exist in the 10-pixel source, so the three
  // extra columns show real source pixels, not zeros.
  ASSERT_EQ(0, clip.ClipFrom(src, false, 2, 1, 5, 3));
  EXPECT_EQ(8, clip.GetWidth());
  EXPECT_EQ(3, clip.GetHeight());
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(image_test::PatternValue(x + 2, y + 1, 0), clip.GetLine(y)[x]);
  // Near the right edge the padding columns stay 0.
  ASSERT_EQ(0, clip.ClipFrom(src, true, 7, 0, 3, 2));
  // The width 3 becomes 4, but only source columns 7, 8 and 9 exist; clip column 3 would be source
  // column 10 and stays 0.
  EXPECT_EQ(4, clip.GetWidth());
  EXPECT_EQ(image_test::PatternValue(9, 1, 0), clip.GetLine(1)[2]);
  EXPECT_EQ(0, clip.GetLine(1)[3]);
  // Refused are an empty width, a width of 11 in a 10-pixel row, and rows 4 to 6 of an image whose
  // last row is 5.
  EXPECT_EQ(-1, clip.ClipFrom(src, false, 10, 0, 0, 1));
  EXPECT_EQ(-1, clip.ClipFrom(src, false, 0, 0, 11, 1));
  EXPECT_EQ(-1, clip.ClipFrom(src, false, 0, 4, 1, 3));
}

TEST(ImgCopy, SaveByExtensionIgnoresCaseAndRefusesUnknownWithoutTouchingTheFile) {
  Img8Bit img;
  MakePattern(img, 4, 2, false);
  const std::string dir = orva_test::SubDir("save");
  EXPECT_EQ(0, img.Save((dir + "/a.TIF").c_str()));
  auto tif = image_test::ReadFileBytes(dir + "/a.TIF");
  ASSERT_GE(tif.size(), 4u);
  // A little-endian TIFF starts with the bytes II followed by the number 42, so this shows that
  // the upper-case extension chose the TIFF writer.
  EXPECT_EQ('I', tif[0]);
  EXPECT_EQ(42, tif[2]);
  EXPECT_EQ(0, img.Save((dir + "/a.bmp").c_str()));
  EXPECT_EQ(0, img.Save((dir + "/a.dib").c_str()));
  EXPECT_EQ(0, img.Save((dir + "/a.png").c_str()));

  const std::string keep = dir + "/keep.tiff";
  image_test::WriteFileBytes(keep, {1, 2, 3});
  // The four-letter extension is not accepted. The refusal has to come before the file is opened
  // for writing, or the three bytes would be lost.
  EXPECT_EQ(-1, img.Save(keep.c_str()));
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), image_test::ReadFileBytes(keep));
  EXPECT_EQ(-1, img.Save((dir + "/noext").c_str()));
  // The dot belongs to the directory, so the file name itself has no extension.
  EXPECT_EQ(-1, img.Save((dir + "/dir.png/noext").c_str()));
  EXPECT_EQ(-1, img.Save(nullptr));

  Img8Bit back;
  ASSERT_EQ(0, back.Load((dir + "/a.bmp").c_str(), true));
  EXPECT_EQ(Picture(img), Picture(back));
  EXPECT_EQ(-1, back.Load((dir + "/missing.bmp").c_str(), true));
  Img16Bit sum;
  // The 16-bit image refuses both directions, even for a bitmap that the 8-bit image has just
  // loaded.
  EXPECT_EQ(-1, sum.Load((dir + "/a.bmp").c_str(), false));
  EXPECT_EQ(-1, sum.Save((dir + "/b.bmp").c_str()));
}

}  // namespace
