// BMP codec: exact bytes written, round trips and refused files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/image_test_util.h"
#include "image/Img16Bit.h"
#include "image/Img24Bit.h"
#include "image/Img32Bit.h"
#include "image/Img8Bit.h"
#include "image/ImgCodec_BMP.h"
#include "orva_test/env.h"

using image_test::HeldState;
using image_test::LogCapture;
using image_test::MakePattern;
using image_test::Patch16;
using image_test::Patch32;
using image_test::Picture;
using image_test::PutU16;
using image_test::PutU32;
using image_test::ReadFileBytes;
using image_test::StateOf;
using image_test::WriteFileBytes;

namespace {

// Checks the BMP codec against exact bytes rather than only against itself. An image is filled and
// saved, then its file is either compared with a vector built by hand or patched at fixed header
// offsets and loaded again. Refusals are judged by the return code together with the text caught
// by a LogCapture, so a file refused for some other reason than the intended one still fails its
// test. Loops write their altered files to one path again and again, so writing and loading must
// stay in that order within a pass.
std::string Path(const std::string& name) {
  return orva_test::SubDir("bmp") + "/" + name;
}

TEST(Bmp, EightBitFileIsByteExact) {
  Img8Bit img;
  MakePattern(img, 5, 2, true, 3);
  img.SetResolution(500, 300);
  const std::string path = Path("golden.bmp");
  ASSERT_EQ(0, ImgCodec_BMP().SaveFile(path.c_str(), img));

  // The expected file is built field by field in little-endian order. The pixels start at 1078 =
  // 14 bytes of file header + 40 of info header + 256 * 4 of palette. A row of 5 pixels is padded
  // to 8 bytes, so two rows take 16.
  std::vector<uint8_t> want;
  PutU16(want, 0x4D42);
  PutU32(want, 1078 + 16);
  PutU32(want, 0);
  PutU32(want, 1078);
  for (uint32_t v : {40u, 5u, 2u}) PutU32(want, v);
  PutU16(want, 1);
  PutU16(want, 8);
  // Resolutions are stored per metre: 500 / 0.0254 gives 19685 and 300 / 0.0254 gives 11811. The
  // last two zeros are the colour counts, so the writer leaves them at 0 although it writes all
  // 256 entries.
  for (uint32_t v : {0u, 16u, 19685u, 11811u, 0u, 0u}) PutU32(want, v);
  for (int i = 0; i < 256; ++i) {
    want.insert(want.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    // The fourth byte of a palette entry is not uniformly zero: the first ten and last ten entries
    // carry 0, entries 10 to 245 carry 4. A writer that cleared it would fail the comparison.
    want.push_back(i < 10 || i >= 246 ? 0 : 4);
  }
  // The file holds the bottom row first, so row 1 comes before row 0, each followed by three zero
  // bytes that fill 5 pixels up to 8.
  for (int y : {1, 0}) {
    for (int x = 0; x < 5; ++x) want.push_back(image_test::PatternValue(x, y, 3));
    want.insert(want.end(), {0, 0, 0});
  }
  EXPECT_EQ(want, ReadFileBytes(path));
}

TEST(Bmp, TwentyFourBitFileIsByteExact) {
  Img24Bit img;
  ASSERT_EQ(0, img.Alloc(2, 2, false));
  img.SetResolution(254, 254);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) img.GetLine(y)[i] = static_cast<uint8_t>(10 * y + i);
  // Two pixels take 6 bytes and the row is padded to 8. A value other than zero in the first
  // padding byte shows that the writer copies whole rows instead of clearing the padding.
  img.GetLine(0)[6] = 0xEE;  // padding travels with the rows
  const std::string path = Path("golden24.bmp");
  ASSERT_EQ(0, ImgCodec_BMP().SaveFile(path.c_str(), img));
  std::vector<uint8_t> want;
  PutU16(want, 0x4D42);
  PutU32(want, 54 + 16);
  PutU32(want, 0);
  PutU32(want, 54);
  for (uint32_t v : {40u, 2u, 2u}) PutU32(want, v);
  PutU16(want, 1);
  PutU16(want, 24);
  for (uint32_t v : {0u, 16u, 10000u, 10000u, 0u, 0u}) PutU32(want, v);
  // All 8 bytes of each row are taken from the image itself, padding included, so the second
  // padding byte, which the test never sets, needs no assumed value.
  for (int y : {1, 0})
    for (int i = 0; i < 8; ++i) want.push_back(img.GetLine(y)[i]);
  EXPECT_EQ(want, ReadFileBytes(path));

  Img24Bit back;
  ASSERT_EQ(0, ImgCodec_BMP().LoadFile(path.c_str(), back, true));
  EXPECT_EQ(2, back.GetWidth());
  EXPECT_EQ(254u, back.GetXResolution());
  // The comparison covers 8 bytes, not 6, so the padding has to survive loading as well as saving.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(0, std::memcmp(img.GetLine(y), back.GetLine(y), 8));
}

TEST(Bmp, WriterUsesTheCurrentSizeNotAnOldHeader) {
  Img8Bit img;
  MakePattern(img, 4, 4, false);
  // Creating the palette while the image is 4 x 4 gives it header data of that size. The change to
  // 6 x 3 afterwards must not let those old numbers reach the file.
  ASSERT_EQ(0, img.CreateDefaultPalette());
  img.Alloc(6, 3, false);
  MakePattern(img, 6, 3, false, 1);
  const std::string path = Path("resized.bmp");
  ASSERT_EQ(0, img.Save(path.c_str()));
  auto bytes = ReadFileBytes(path);
  // Six pixels are padded to 8 bytes, so three rows add 24 to the 1078 bytes ahead of them. Bytes
  // 18 and 22 below are the low bytes of the width and the height.
  ASSERT_EQ(1078u + 3 * 8, bytes.size());
  EXPECT_EQ(6, bytes[18]);
  EXPECT_EQ(3, bytes[22]);
  Img8Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), false));
  EXPECT_EQ(Picture(img), Picture(back));
}

// Runs all four pairings of row order in the saved and the loaded image. The picture must be the
// same each time, while the order in memory follows the argument of Load and not the order the
// image had when saved.
TEST(Bmp, RoundTripKeepsOddWidthPictureInBothOrders) {
  for (bool saveUp : {false, true}) {
    for (bool loadUp : {false, true}) {
      Img8Bit img;
      MakePattern(img, 5, 7, saveUp, 9);
      img.SetResolution(500, 500);
      const std::string path = Path("odd.bmp");
      ASSERT_EQ(0, img.Save(path.c_str()));
      EXPECT_EQ(1078u + 7 * 8, ReadFileBytes(path).size());
      Img8Bit back;
      ASSERT_EQ(0, back.Load(path.c_str(), loadUp));
      EXPECT_EQ(loadUp, back.IsBottomUp());
      EXPECT_EQ(5, back.GetWidth());
      EXPECT_EQ(Picture(img), Picture(back));
      // 500 per inch is stored as 19685 per metre, and 19685 * 0.0254 is 499.999. The reader has
      // to round, since cutting off the fraction would give 499.
      EXPECT_EQ(500u, back.GetXResolution());
      ASSERT_NE(nullptr, back.GetPalette());
    }
  }
}

TEST(Bmp, NegativeHeightLoadsAsItsBottomUpTwin) {
  Img8Bit img;
  MakePattern(img, 6, 4, true, 5);
  const std::string up = Path("up.bmp");
  ASSERT_EQ(0, img.Save(up.c_str()));
  auto bytes = ReadFileBytes(up);
  // Rewrite as a top-down file: negative height, rows top row first.
  std::vector<uint8_t> down(bytes.begin(), bytes.begin() + 1078);
  // Offset 22 is the height field: 14 bytes of file header plus 8 into the info header. Its
  // negative sign marks the rows as stored from the top down.
  Patch32(down, 22, static_cast<uint32_t>(-4));
  // The source file starts with the bottom row, so its last row, r = 3, is the top of the picture
  // and has to be copied first. Each row is 8 bytes, 6 pixels and 2 of padding.
  for (int r = 3; r >= 0; --r)
    down.insert(down.end(), bytes.begin() + 1078 + r * 8, bytes.begin() + 1078 + r * 8 + 8);
  WriteFileBytes(Path("down.bmp"), down);
  Img8Bit a, b;
  ASSERT_EQ(0, a.Load(up.c_str(), false));
  ASSERT_EQ(0, b.Load(Path("down.bmp").c_str(), false));
  EXPECT_EQ(Picture(a), Picture(b));
  // The sign describes the file only. The loaded image reports a positive height, and its image
  // size is 4 rows * 8 bytes = 32.
  EXPECT_EQ(4, b.GetBitmapInfo()->bmiHeader.biHeight);
  EXPECT_EQ(32u, b.GetBitmapInfo()->bmiHeader.biSizeImage);
}

TEST(Bmp, LentMemoryIsFilledWhenSizesMatchAndRefusedOtherwise) {
  Img8Bit img;
  MakePattern(img, 8, 2, false, 1);
  const std::string path = Path("lent.bmp");
  ASSERT_EQ(0, img.Save(path.c_str()));
  alignas(16) uint8_t block[16] = {0};
  Img8Bit lent;
  // The lent block is declared bottom-up while Load asks for top-down. The load must still fill
  // this very block, and the picture must read the same.
  ASSERT_EQ(0, lent.SetMemPtr(block, true, 8, 2));
  ASSERT_EQ(0, lent.Load(path.c_str(), false));
  EXPECT_EQ(block, lent.GetMemPtr());
  EXPECT_EQ(Picture(img), Picture(lent));

  LogCapture log;
  Img8Bit other;
  // 4 x 4 needs the same 16 bytes as the 8 x 2 file, so this shows that width and height must
  // match, not just the byte count. After the refusal the image still points at the lent block.
  ASSERT_EQ(0, other.SetMemPtr(block, false, 4, 4));
  EXPECT_EQ(-1, other.Load(path.c_str(), false));
  EXPECT_TRUE(log.Has("ImgCodec_BMP",
                      "ImgCodec_BMP::OnLoad(): Externally allocated image, do not modify, return -1"));
  EXPECT_EQ(block, other.GetMemPtr());
}

// The BMP codec takes neither 16-bit nor 32-bit images, for loading or, in the 16-bit case, for
// saving. A file that does not exist gives the same -1.
TEST(Bmp, WrongDestinationTypesAreRefusedAtDispatch) {
  Img8Bit img;
  MakePattern(img, 4, 2, false);
  const std::string path = Path("d.bmp");
  ASSERT_EQ(0, img.Save(path.c_str()));
  Img16Bit sixteen;
  Img32Bit thirtyTwo;
  EXPECT_EQ(-1, ImgCodec_BMP().LoadFile(path.c_str(), sixteen, false));
  EXPECT_EQ(-1, ImgCodec_BMP().LoadFile(path.c_str(), thirtyTwo, false));
  EXPECT_EQ(-1, ImgCodec_BMP().SaveFile(Path("e.bmp").c_str(), sixteen));
  EXPECT_EQ(-1, ImgCodec_BMP().LoadFile(Path("missing.bmp").c_str(), img, false));
}

TEST(Bmp, ColourCountsZeroAnd256AreAcceptedOthersRefused) {
  Img8Bit img;
  MakePattern(img, 4, 2, false);
  const std::string path = Path("colours.bmp");
  ASSERT_EQ(0, img.Save(path.c_str()));
  auto bytes = ReadFileBytes(path);
  for (uint32_t used : {0u, 256u, 16u}) {
    // Offset 46 is the number of colours used, 32 bytes into the info header. In the format 0
    // stands for the full table, here 256 entries. The same vector is patched on each pass, which
    // is fine because each value overwrites the one before.
    Patch32(bytes, 46, used);
    WriteFileBytes(path, bytes);
    LogCapture log;
    Img8Bit back;
    EXPECT_EQ(used == 16 ? -1 : 0, back.Load(path.c_str(), false)) << used;
    // The message must appear for 16 and must be absent for the two accepted counts, so a load
    // that succeeds but still logs the refusal fails too.
    EXPECT_EQ(used == 16,
              log.Has("ImgCodec_BMP", "unsupported color count found in bitmap info header, return -1"));
  }
}

struct Malformed {
  const char* name;
  size_t truncateTo;  // 0: keep length
  size_t patchAt;
  uint32_t patchValue;
  // Selects the change: 2 or 4 bytes are written in little-endian order at patchAt, 0 patches
  // nothing, and -1 empties the file. The -1 is needed because a truncateTo of 0 already means
  // that the length is kept.
  int patchBytes;
  const char* message;
};

TEST(Bmp, MalformedFilesAreRefusedWithTheirMessage) {
  Img8Bit img;
  MakePattern(img, 6, 4, false);
  const std::string good = Path("good.bmp");
  ASSERT_EQ(0, img.Save(good.c_str()));
  const auto bytes = ReadFileBytes(good);
  // The good file is 1078 + 4 * 8 = 1110 bytes, and the cuts at 10, 30, 300 and 1098 each end
  // inside a different part of it. The size cases aim at arithmetic: a width of 0x40000000 times 4
  // rows is 2^32, which is 0 in 32 bits, and the height 0x80000000 is a negative number without a
  // positive 32-bit counterpart.
  const Malformed cases[] = {
      {"empty", 0, 0, 0, -1, "could not read bitmap file header"},
      {"short header", 10, 0, 0, 0, "could not read bitmap file header"},
      {"marker", 0, 0, 0x4D43, 2, "invalid DIB marker found in bitmap file header"},
      {"short info", 30, 0, 0, 0, "could not read bitmap info header"},
      {"header size", 0, 14, 124, 4, "unsupported bitmap info header size found"},
      {"bit count", 0, 28, 4, 2, "unsupported bit count found in bitmap info header"},
      {"compression", 0, 30, 1, 4, "unsupported compression type found in bitmap info header"},
      {"short palette", 300, 0, 0, 0, "could not read bitmap palette"},
      {"short pixels", 1078 + 20, 0, 0, 0, "could not read bitmap pixels"},
      {"huge width", 0, 18, 0x40000000, 4, "could not read bitmap pixels"},
      {"huge height", 0, 22, 0x7FFFFFFF, 4, "could not read bitmap pixels"},
      {"most negative height", 0, 22, 0x80000000, 4, "could not read bitmap pixels"},
      {"zero width", 0, 18, 0, 4, "could not read bitmap pixels"},
      {"offset past end", 0, 10, 0xFFFFFFF0, 4, "could not read bitmap pixels"},
  };
  for (const Malformed& c : cases) {
    std::vector<uint8_t> b = bytes;
    if (c.patchBytes == -1) b.clear();
    if (c.truncateTo) b.resize(c.truncateTo);
    // A two-byte field is patched by hand because Patch32 writes four bytes: at offset 28 it would
    // also overwrite the compression field at 30, and the refusal could then come from the wrong
    // check.
    if (c.patchBytes == 2) {
      b[c.patchAt] = c.patchValue & 0xFF;
      b[c.patchAt + 1] = (c.patchValue >> 8) & 0xFF;
    } else if (c.patchBytes == 4) {
      Patch32(b, c.patchAt, c.patchValue);
    }
    const std::string path = Path("bad.bmp");
    WriteFileBytes(path, b);
    // A new capture for each case keeps the message of an earlier case from satisfying this one,
    // which matters because several cases share a message.
    LogCapture log;
    Img8Bit back;
    EXPECT_EQ(-1, back.Load(path.c_str(), false)) << c.name;
    EXPECT_TRUE(log.Has("ImgCodec_BMP", c.message)) << c.name;
  }
}

// Sizes that fit an image but not the file: refused before the image that is loaded into gives
// up its memory (a loader that allocated first would leave a new pointer behind).
TEST(Bmp, SizesBeyondTheFileLeaveTheHeldImageAlone) {
  Img8Bit grey;
  MakePattern(grey, 6, 4, false);
  Img24Bit colour;
  ASSERT_EQ(0, colour.Alloc(3, 2, false));
  colour.Fill(1, 2, 3);
  const std::string greyPath = Path("fit_grey.bmp"), colourPath = Path("fit_rgb.bmp");
  ASSERT_EQ(0, grey.Save(greyPath.c_str()));
  ASSERT_EQ(0, colour.Save(colourPath.c_str()));
  const auto greyBytes = ReadFileBytes(greyPath), colourBytes = ReadFileBytes(colourPath);
  ASSERT_LT(greyBytes.size(), 1200u);
  // Near misses stand beside the huge sizes. Grey 6 x 5 needs 5 * 8 = 40 pixel bytes where the
  // file has 32, and colour 3 x 3 needs 3 * 12 = 36 where it has 24.
  struct {
    const char* name;
    bool rgb;
    int32_t width, height;
  } cases[] = {
      {"20000 x 20000", false, 20000, 20000},       {"20000 x 20000 top-down", false, 20000, -20000},
      {"one wide row", false, 100000000, 1},        {"one thin column", false, 1, 100000000},
      {"one row more than the file", false, 6, 5},  {"rgb 20000 x 20000", true, 20000, 20000},
      {"rgb top-down column", true, 1, -100000000}, {"rgb one row more than the file", true, 3, 3},
  };
  for (const auto& c : cases) {
    auto b = c.rgb ? colourBytes : greyBytes;
    Patch32(b, 18, static_cast<uint32_t>(c.width));
    Patch32(b, 22, static_cast<uint32_t>(c.height));
    const std::string path = Path("fit_bad.bmp");
    WriteFileBytes(path, b);
    LogCapture log;
    if (c.rgb) {
      Img24Bit held;
      ASSERT_EQ(0, held.Alloc(5, 4, true));
      held.Fill(9, 8, 7);
      // The state is taken after the fill and before the failing load, so the comparison covers
      // what the load itself did to the image. The 8-bit branch does the same.
      const HeldState before = StateOf(held);
      EXPECT_EQ(-1, held.Load(path.c_str(), false)) << c.name;
      EXPECT_TRUE(before == StateOf(held)) << c.name;
    } else {
      Img8Bit held;
      MakePattern(held, 9, 7, true, 2);
      const HeldState before = StateOf(held);
      EXPECT_EQ(-1, held.Load(path.c_str(), false)) << c.name;
      EXPECT_TRUE(before == StateOf(held)) << c.name;
    }
    EXPECT_TRUE(log.Has("ImgCodec_BMP", "ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1"))
        << c.name;
  }
}

TEST(Bmp, TwentyFourBitReaderRefusesOtherHeaderSizesAndCounts) {
  Img24Bit img;
  ASSERT_EQ(0, img.Alloc(3, 2, false));
  img.Fill(1, 2, 3);
  const std::string path = Path("rgb.bmp");
  ASSERT_EQ(0, img.Save(path.c_str()));
  auto bytes = ReadFileBytes(path);
  // An offset of 2 is a signal, not a patch: the loop then drops the last byte of the file and
  // ignores the value. The other two rows patch the header size at 14 and the colour count at 46.
  struct {
    size_t at;
    uint32_t value;
    const char* message;
  } cases[] = {{14, 108, "unsupported bitmap info header size found"},
               {46, 2, "unsupported color count found"},
               {2 + 0, 0, "could not read bitmap pixels"}};
  for (auto& c : cases) {
    auto b = bytes;
    if (c.at == 2)
      b.resize(b.size() - 1);
    else
      Patch32(b, c.at, c.value);
    WriteFileBytes(path + ".bad.bmp", b);
    LogCapture log;
    Img24Bit back;
    EXPECT_EQ(-1, back.Load((path + ".bad.bmp").c_str(), false));
    EXPECT_TRUE(log.Has("ImgCodec_BMP", c.message)) << c.message;
  }
  // An 8-bit file is not a 24-bit one.
  Img8Bit grey;
  MakePattern(grey, 4, 4, false);
  grey.Save((path + ".8.bmp").c_str());
  // A second capture is needed for the mismatch of file and image type, as the ones in the loop
  // ended with their passes.
  LogCapture log;
  Img24Bit back;
  EXPECT_EQ(-1, back.Load((path + ".8.bmp").c_str(), false));
  EXPECT_TRUE(log.Has("ImgCodec_BMP", "unsupported bit count found in bitmap info header"));
}

}  // namespace
