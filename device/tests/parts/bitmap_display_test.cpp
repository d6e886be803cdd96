/*
 * Checks the 16-bit words that the bitmap display writes to the scanner as pictures. Each shown
 * image or fill is a group of writes: the target area, the pixels if there are any, and last a
 * page word that alternates between 0xE401 and 0xE410. The fixture builds a display on a fake
 * scanner, and that construction already writes one page word, so the first drawn group starts at
 * picture 1.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/IBitmapDisplay.h"
#include "device_test/PartScanner.h"
#include "image/Img24Bit.h"

namespace {

using device_test::PartScanner;
using Words = std::vector<uint16_t>;

// Joins byte pairs with the low byte first: 01 E4 becomes 0xE401. An odd last byte would be
// dropped.
Words words(const std::vector<uint8_t>& bytes) {
  Words w;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    w.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return w;
}

// An image whose pixel (x, y) has red x, green y and blue x + y (in steps of 8, so that the five
// bits kept per channel tell them apart).
void pattern(Img24Bit& image, int w, int h) {
  ASSERT_EQ(image.Alloc(w, h, false), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Three bytes per pixel, stored blue, green, red.
      uint8_t* p = image.GetLine(y) + 3 * x;
      p[2] = static_cast<uint8_t>(8 * (x % 32));
      p[1] = static_cast<uint8_t>(8 * (y % 32));
      p[0] = static_cast<uint8_t>(8 * ((x + y) % 32));
    }
}

// Five bits per channel with red on top: pixel (3, 2) is 3 << 10 | 2 << 5 | 5 = 0x0C45.
uint16_t expectedPixel(int x, int y) {
  return static_cast<uint16_t>((x % 32) << 10 | (y % 32) << 5 | ((x + y) % 32));
}

struct Fixture {
  Fixture() : display(ORVA::CreateBitmapDisplay(&scanner, 3, &size, 0)) {}
  PartScanner scanner{"V130.1"};
  ORVA::PartSize size{800, 480};
  // Declared last, since its construction uses scanner and size and its destructor still sends to
  // the scanner.
  std::unique_ptr<ORVA::IBitmapDisplay> display;
};

TEST(BitmapDisplay, ConstructionWritesThePageWordAndSwitchesTheDisplayOn) {
  Fixture f;
  ASSERT_EQ(f.scanner.pictures.size(), 1u);
  EXPECT_EQ(words(f.scanner.pictures[0]), Words{0xE401});
  EXPECT_EQ(f.scanner.Sent(), std::vector<std::string>{"tsi 1"});
  EXPECT_EQ(f.display->GetSize()->width, 800);
  size_t from = f.scanner.Mark();
  f.display.reset();
  // Destroying the object sends "tsi 1" again, so the display is left switched on.
  EXPECT_EQ(f.scanner.Sent(from), std::vector<std::string>{"tsi 1"});
}

TEST(BitmapDisplay, ImagePixelsLastRowFirstAndPagesAlternate) {
  Fixture f;
  Img24Bit image;
  pattern(image, 10, 10);
  ASSERT_EQ(f.display->ShowImage(image), 0);
  ASSERT_EQ(f.display->ShowImage(image), 0);
  auto& p = f.scanner.pictures;
  // One page word from construction and three pictures for each of the two images.
  ASSERT_EQ(p.size(), 7u);
  // The last two words carry width and height in their low bits, here 10 each.
  EXPECT_EQ(words(p[1]), (Words{0x8000, 0x9000, 0xA00A, 0xB00A}));
  ASSERT_EQ(p[2].size(), 200u);
  Words pixels = words(p[2]);
  for (int row = 0; row < 10; ++row)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(pixels[static_cast<size_t>(row * 10 + x)], expectedPixel(x, 9 - row)) << x << "," << row;
  EXPECT_EQ(words(p[3]), Words{0xE401});
  EXPECT_EQ(words(p[6]), Words{0xE410});
}

TEST(BitmapDisplay, LargerImagesShowTheirTopLeftPart) {
  Fixture f;
  Img24Bit image;
  pattern(image, 1024, 600);
  ASSERT_EQ(f.display->ShowImage(image), 0);
  auto& p = f.scanner.pictures;
  // The 1024 x 600 image is cut to the display's 800 x 480.
  EXPECT_EQ(words(p[1]), (Words{0x8000, 0x9000, 0xA000 | 800, 0xB000 | 480}));
  Words pixels = words(p[2]);
  ASSERT_EQ(pixels.size(), 800u * 480u);
  // Rows go out bottom first, so the first pixel is the left end of image row 479, the last row
  // that fits.
  EXPECT_EQ(pixels.front(), expectedPixel(0, 479));
  EXPECT_EQ(pixels.back(), expectedPixel(799, 0));
}

TEST(BitmapDisplay, FillColourWords) {
  // The word keeps the upper four bits of each colour byte, lowest byte first: 0x123456 gives 5,
  // 3, 1 and so 0xF531.
  struct Case {
    int32_t colour;
    uint16_t word;
  } cases[] = {{0x00FF0000, 0xF00F}, {0x000000FF, 0xFF00}, {0x00123456, 0xF531}};
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_EQ(f.display->Fill(c.colour), 0);
    ASSERT_EQ(f.scanner.pictures.size(), 3u);
    EXPECT_EQ(words(f.scanner.pictures[1]), (Words{0x8000, 0x9000, 0xA000 | 800, 0xB000 | 480, c.word}));
    EXPECT_EQ(words(f.scanner.pictures[2]), Words{0xE401});
  }
}

TEST(BitmapDisplay, AFailedWriteIsReturnedAndKeepsThePage) {
  Fixture f;
  // Counted from 0: construction wrote picture 0 and the fill's area and colour are picture 1.
  f.scanner.failSendAt = 2;  // the fill's page word
  f.scanner.sendResult = -805;
  EXPECT_EQ(f.display->Fill(0), -805);
  f.scanner.failSendAt = -1;
  ASSERT_EQ(f.display->Fill(0), 0);
  EXPECT_EQ(words(f.scanner.pictures.back()), Words{0xE401});  // the failed picture did not flip it
}

TEST(BitmapDisplay, OnlyTheBitmapTypeGetsOne) {
  PartScanner scanner("V130.1");
  ORVA::PartSize size{800, 480};
  for (int32_t type : {0, 1, 2, 4}) EXPECT_EQ(ORVA::CreateBitmapDisplay(&scanner, type, &size, 0), nullptr);
  EXPECT_TRUE(scanner.pictures.empty());
}

}  // namespace
