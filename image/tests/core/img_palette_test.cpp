// Colour tables and logical palettes of 8-bit images, and drawing into the memory raster.
#include <gtest/gtest.h>

#include "common/image_test_util.h"
#include "image/Img8Bit.h"

using image_gdi::PALETTEENTRY;

namespace {

// Reads one entry back from the palette handle, not from the colour table in the bitmap info. The
// two are separate copies, so the tests check both. The entry starts zeroed, so a read that
// delivers nothing shows as zeros.
PALETTEENTRY EntryOf(const Img8Bit& img, uint32_t i) {
  PALETTEENTRY e{};
  image_gdi::GetPaletteEntries(img.GetPalette(), i, 1, &e);
  return e;
}

TEST(ImgPalette, DefaultPaletteIsGreyWithStaticEntriesUnflagged) {
  Img8Bit img;
  img.Alloc(10, 4, false);
  img.SetResolution(500, 250);
  ASSERT_EQ(0, img.CreateDefaultPalette());
  const image_gdi::BITMAPINFO* info = img.GetBitmapInfo();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(40u, info->bmiHeader.biSize);
  EXPECT_EQ(10, info->bmiHeader.biWidth);
  EXPECT_EQ(4, info->bmiHeader.biHeight);
  EXPECT_EQ(48u, info->bmiHeader.biSizeImage);  // rows of 12 bytes
  // Pixels per metre are the resolution per inch times 39.37, cut to an integer: 500 gives 19685,
  // and 250 gives 9842.5, stored as 9842.
  EXPECT_EQ(19685, info->bmiHeader.biXPelsPerMeter);
  EXPECT_EQ(9842, info->bmiHeader.biYPelsPerMeter);
  // The indices sit on both sides of the limits: the first ten and the last ten entries carry no
  // flag, those between them carry PC_NOCOLLAPSE.
  for (int i : {0, 9, 10, 128, 245, 246, 255}) {
    EXPECT_EQ(i, info->bmiColors[i].rgbRed);
    EXPECT_EQ(i, info->bmiColors[i].rgbBlue);
    const int flag = (i < 10 || i >= 246) ? 0 : image_gdi::PC_NOCOLLAPSE;
    EXPECT_EQ(flag, info->bmiColors[i].rgbReserved) << i;
    EXPECT_EQ(flag, EntryOf(img, i).peFlags) << i;
  }
}

TEST(ImgPalette, TypesTwoToSix) {
  Img8Bit img;
  img.Alloc(4, 4, false);
  // Type 2 is at full intensity at both ends and, unlike the default palette, leaves entries 10
  // and 245 unflagged.
  ASSERT_EQ(0, img.CreatePalette(true, 2, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(255, EntryOf(img, 0).peRed);
  EXPECT_EQ(255, EntryOf(img, 255).peBlue);
  EXPECT_EQ(0, EntryOf(img, 10).peFlags);
  EXPECT_EQ(0, EntryOf(img, 245).peFlags);

  // For type 4 the sixth argument is the last red entry: with 3, entry 3 is pure red and entry 4
  // is grey again.
  ASSERT_EQ(0, img.CreatePalette(true, 4, 0, 0, 0, 3, nullptr));
  EXPECT_EQ(255, EntryOf(img, 3).peRed);
  EXPECT_EQ(0, EntryOf(img, 3).peGreen);
  EXPECT_EQ(4, EntryOf(img, 4).peRed);

  uint8_t grey[256];
  // Type 5 takes one grey level per entry. The reversed table makes entry 0 white, which the
  // default ramp could not give.
  for (int i = 0; i < 256; ++i) grey[i] = static_cast<uint8_t>(255 - i);
  ASSERT_EQ(0, img.CreatePalette(true, 5, 0, 0, 0, 0, grey));
  EXPECT_EQ(255, EntryOf(img, 0).peGreen);

  uint8_t rgb[768];
  // Type 6 takes three bytes per entry in the order red, green, blue. Entry 7 reads bytes 21 to
  // 23, which hold 200, 1 and 2.
  for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>(i % 3 == 0 ? 200 : i % 3);
  ASSERT_EQ(0, img.CreatePalette(true, 6, 0, 0, 0, 0, rgb));
  EXPECT_EQ(200, EntryOf(img, 7).peRed);
  EXPECT_EQ(1, EntryOf(img, 7).peGreen);
  EXPECT_EQ(2, EntryOf(img, 7).peBlue);
  EXPECT_EQ(200, img.GetBitmapInfo()->bmiColors[7].rgbRed);
}

TEST(ImgPalette, BandsOnlyWithinLimitsAndUpToEntry255) {
  Img8Bit img;
  img.Alloc(4, 4, false);
  // Each pair breaks a limit: too many entries per band, too many colours, or an empty band. The
  // call still succeeds but gives the plain grey ramp.
  for (auto [per, colours] : {std::pair<unsigned, unsigned>{21, 3}, {4, 19}, {0, 3}}) {
    ASSERT_EQ(0, img.CreatePalette(true, 3, 100, per, colours, 0, nullptr));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(i, EntryOf(img, i).peGreen);
  }
  // Three bands of four from entry 250 would run to 261. The table ends at 255, so the second band
  // is cut to two entries and the third has no room.
  ASSERT_EQ(0, img.CreatePalette(true, 3, 250, 4, 3, 0, nullptr));
  EXPECT_EQ(249, EntryOf(img, 249).peRed);
  EXPECT_EQ(249, EntryOf(img, 249).peGreen);
  // 250..253 band 0 (red), 254..255 band 1 (yellow).
  EXPECT_EQ((PALETTEENTRY{255, 0, 0, image_gdi::PC_NOCOLLAPSE}.peGreen), EntryOf(img, 253).peGreen);
  EXPECT_EQ(255, EntryOf(img, 253).peRed);
  EXPECT_EQ(255, EntryOf(img, 254).peGreen);
  EXPECT_EQ(0, EntryOf(img, 255).peBlue);
}

TEST(ImgPalette, WithoutHandleKeepsTheExistingPalette) {
  Img8Bit img;
  img.Alloc(4, 4, false);
  ASSERT_EQ(0, img.CreatePalette(true, 4, 0, 0, 0, 255, nullptr));
  image_gdi::HPALETTE before = img.GetPalette();
  // With false only the colour table is rebuilt: entry 100 is grey there, while the untouched
  // handle still holds the red from the call before.
  ASSERT_EQ(0, img.CreatePalette(false, 0, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(before, img.GetPalette());
  EXPECT_EQ(255, EntryOf(img, 100).peRed);
  EXPECT_EQ(100, img.GetBitmapInfo()->bmiColors[100].rgbRed);
}

TEST(ImgPalette, DrawShowsTheSamePictureForBothOrders) {
  std::vector<uint32_t> shown[2];
  for (bool up : {false, true}) {
    Img8Bit img;
    image_test::MakePattern(img, 8, 5, up, 11);
    ASSERT_EQ(0, img.CreateDefaultPalette());
    image_gdi::MemoryRaster raster(8, 5);
    img.Draw(&raster, 0, 0, 8, 5, 0, 0, 8, 5);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const uint32_t v = image_test::PatternValue(x, y, 11);
        // The raster holds red, green and blue in the low 24 bits, so a grey level v appears three
        // times.
        EXPECT_EQ((v << 16) | (v << 8) | v, raster.Pixel(x, y)) << x << "," << y << " up=" << up;
      }
    shown[up] = raster.pixels;
  }
  EXPECT_EQ(shown[0], shown[1]);
  // Drawing an image without pixels must leave the raster as it was.
  Img8Bit empty;
  image_gdi::MemoryRaster raster(2, 2);
  empty.Draw(&raster, 0, 0, 2, 2, 0, 0, 2, 2);
  EXPECT_EQ(0u, raster.Pixel(0, 0));
}

}  // namespace
