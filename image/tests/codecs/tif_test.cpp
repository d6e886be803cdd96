// TIFF codec: exact bytes written, resolution units, and refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/image_test_util.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"
#include "image/ImgCodec_TIF.h"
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

// Offset of the value field of directory entry i (0-based) in a file of our layout.
size_t ValueAt(int i) {
  // The first entry starts at 10, after the 8-byte header and the 2-byte entry count. Each entry
  // takes 12 bytes: tag (2), type (2), count (4), value (4), so the value sits 8 bytes in. Entry
  // 6, the strip offset, has its value at 10 + 72 + 8 = 90.
  return 10 + 12 * i + 8;
}

// Each test uses file names of its own, so none of them reads what another one wrote.
std::string Path(const std::string& name) {
  return orva_test::SubDir("tif") + "/" + name;
}

TEST(Tif, FileIsByteExactAndLoadsRoundedUp) {
  // Width 10 is not a multiple of four, so the stored width and the loaded width differ. The
  // bottom-up order shows that the file's row order does not follow the memory's.
  Img8Bit img;
  MakePattern(img, 10, 3, true, 4);
  img.SetResolution(500, 400);
  const std::string path = Path("golden.tif");
  ASSERT_EQ(0, ImgCodec_TIF().SaveFile(path.c_str(), img));
  const auto bytes = ReadFileBytes(path);
  ASSERT_EQ(269u, bytes.size());

  std::vector<uint8_t> want = {'I', 'I', 42, 0, 8, 0, 0, 0, 14, 0};
  // Each row is tag, type, count, value. The values that are offsets follow from the layout: 14
  // entries end at 178, the next-directory field at 182, the two 8-byte resolutions at 198, the
  // 41-byte notice at 239, and 30 pixel bytes at 269, the size checked above.
  const uint32_t entries[14][4] = {{254, 4, 1, 0}, {256, 3, 1, 10},    {257, 3, 1, 3},   {258, 3, 1, 8},
                                   {259, 3, 1, 1}, {262, 3, 1, 1},     {273, 4, 1, 239}, {277, 3, 1, 1},
                                   {278, 3, 1, 3}, {279, 4, 1, 30},    {282, 5, 1, 182}, {283, 5, 1, 190},
                                   {296, 3, 1, 2}, {33432, 2, 41, 198}};
  for (const auto& e : entries) {
    PutU16(want, e[0]);
    PutU16(want, e[1]);
    PutU32(want, e[2]);
    // A SHORT value can be written as 32 bits because in little-endian order its two bytes come
    // first and the rest of the field is zero.
    PutU32(want, e[3]);
  }
  // The zero ends the chain of directories; the two resolutions follow as numerator and
  // denominator, 500/1 and 400/1.
  for (uint32_t v : {0u, 500u, 1u, 400u, 1u}) PutU32(want, v);
  ASSERT_EQ(198u, want.size());
  // The notice: the maker's name, NUL padded to 41 bytes.
  const std::string notice(bytes.begin() + 198, bytes.begin() + 239);
  EXPECT_NE(std::string::npos, notice.find("Velmora"));
  EXPECT_EQ('\0', notice[40]);
  // The notice is copied from the file itself, so the final comparison cannot fail on its wording;
  // only the two checks above look at it.
  want.insert(want.end(), bytes.begin() + 198, bytes.begin() + 239);
  // Pixels are expected top row first, 10 bytes a row without padding.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) want.push_back(image_test::PatternValue(x, y, 4));
  EXPECT_EQ(want, bytes);

  Img8Bit back;
  ASSERT_EQ(0, ImgCodec_TIF().LoadFile(path.c_str(), back, false));
  // The loader rounds the width up to a multiple of four, 10 to 12, and the two added columns must
  // be zero.
  EXPECT_EQ(12, back.GetWidth());
  EXPECT_EQ(3, back.GetHeight());
  EXPECT_EQ(500u, back.GetXResolution());
  EXPECT_EQ(400u, back.GetYResolution());
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.GetLine(y)[x], back.GetLine(y)[x]);
    EXPECT_EQ(0, back.GetLine(y)[10]);
    EXPECT_EQ(0, back.GetLine(y)[11]);
  }
  ASSERT_NE(nullptr, back.GetBitmapInfo());
  EXPECT_EQ(12, back.GetBitmapInfo()->bmiHeader.biWidth);
  // The colour table is a grey ramp: entry 100 has level 100.
  EXPECT_EQ(100, back.GetBitmapInfo()->bmiColors[100].rgbGreen);
  ASSERT_NE(nullptr, back.GetPalette());
}

TEST(Tif, ResolutionUnits) {
  Img8Bit img;
  MakePattern(img, 4, 2, false);
  img.SetResolution(197, 197);
  const std::string path = Path("units.tif");
  ASSERT_EQ(0, img.Save(path.c_str()));
  auto bytes = ReadFileBytes(path);
  // Unit 3 is the centimetre: 197 x 2.54 = 500.38 is expected as 501, and 4000000000 x 2.54 is
  // held at the 32-bit maximum. Unit 2 is the inch, so 1000/2 gives 500. A zero denominator or
  // unit 1, which has no absolute length, leaves the resolution as it was.
  struct {
    uint32_t unit, num, den, want;
  } cases[] = {{3, 197, 1, 501},
               {2, 1000, 2, 500},
               {2, 100, 0, 77},
               {1, 300, 1, 77},
               {3, 4000000000u, 1, 4294967295u}};
  for (auto& c : cases) {
    auto b = bytes;
    // Entry 12 is the resolution unit; 182 and 186 hold numerator and denominator of the
    // horizontal resolution. The vertical one stays as saved.
    Patch16(b, ValueAt(12), c.unit);
    Patch32(b, 182, c.num);
    Patch32(b, 186, c.den);
    WriteFileBytes(path, b);
    Img8Bit back;
    // 77 is the mark of an untouched resolution: a load that finds no usable value still succeeds
    // and must keep it.
    back.SetResolution(77, 77);
    ASSERT_EQ(0, back.Load(path.c_str(), false));
    EXPECT_EQ(c.want, back.GetXResolution()) << c.unit << " " << c.num << "/" << c.den;
  }
}

TEST(Tif, SeveralStripsLoadFromTheFirstOffset) {
  Img8Bit img;
  MakePattern(img, 4, 2, false, 8);
  const std::string path = Path("strips.tif");
  ASSERT_EQ(0, img.Save(path.c_str()));
  auto b = ReadFileBytes(path);
  // Strip-offset entry with count 2, pointing at an array appended at the end.
  const uint32_t arrayAt = static_cast<uint32_t>(b.size());
  // Rows are 4 bytes, so the second strip at 243 directly follows the first at 239, and reading on
  // from the first offset gives the whole picture.
  PutU32(b, 239);
  PutU32(b, 243);
  // Two LONG offsets need 8 bytes and no longer fit the 4-byte value field, so that field now
  // holds the position of the table.
  Patch32(b, 10 + 12 * 6 + 4, 2);
  Patch32(b, ValueAt(6), arrayAt);
  WriteFileBytes(path, b);
  Img8Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), true));
  EXPECT_EQ(Picture(img), Picture(back));
}

// Strips stored anywhere in the file, in any order, each load from their own offset; a table that
// does not reach the last row is refused, and so is one whose length disagrees with the rows per
// strip, since the rows would load from the wrong places.
TEST(Tif, EachStripLoadsFromItsOwnOffset) {
  Img8Bit img;
  MakePattern(img, 4, 3, false, 5);
  const std::string path = Path("scattered.tif");
  ASSERT_EQ(0, img.Save(path.c_str()));
  const auto saved = ReadFileBytes(path);
  struct Case {
    const char* name;
    uint16_t type;      // of the offsets
    uint32_t count;     // offsets in the table
    uint32_t rows;      // rows in each strip stored
    uint32_t declared;  // rows per strip the file says
    bool loads;
  };
  // The picture has 3 rows, so the strips needed are 3 divided by the declared rows, rounded up.
  // Declared 2 needs two offsets and 65535 needs one, which is why three offsets are refused for
  // both.
  const Case cases[] = {
      {"one row a strip, LONG offsets", 4, 3, 1, 1, true},
      {"one row a strip, SHORT offsets", 3, 3, 1, 1, true},
      {"two rows a strip, SHORT offsets in the entry", 3, 2, 2, 2, true},
      {"table one strip short", 4, 2, 1, 1, false},
      {"rows per strip zero means one strip", 4, 1, 3, 0, true},
      {"rows per strip for one strip, three offsets", 4, 3, 1, 65535, false},
      {"rows per strip for one strip, two offsets", 4, 2, 2, 65535, false},
      {"rows per strip for two strips, three offsets", 4, 3, 1, 2, false},
  };
  for (const Case& c : cases) {
    const uint32_t rows = c.rows;
    // Keeps header, directory, resolutions and notice, and drops the saved pixels.
    std::vector<uint8_t> b(saved.begin(), saved.begin() + 239);
    // Strips stored last first, a gap of junk before each.
    std::vector<uint32_t> offsets(3, 0);
    for (int s = 2; s >= 0; --s) {
      // Strips starting below the last row do not exist: with two rows a strip, strip 2 would
      // start at row 4. Their offset stays 0.
      if (uint32_t(s) * rows >= 3) continue;
      b.insert(b.end(), {0xEE, 0xEE, 0xEE});
      offsets[s] = static_cast<uint32_t>(b.size());
      // The last strip may be short: with two rows a strip, strip 1 holds row 2 alone.
      for (uint32_t r = s * rows; r < std::min(3u, (s + 1) * rows); ++r)
        b.insert(b.end(), img.GetLine(r), img.GetLine(r) + 4);
    }
    Patch16(b, 10 + 12 * 6 + 2, c.type);
    Patch32(b, 10 + 12 * 6 + 4, c.count);
    Patch32(b, ValueAt(8), c.declared);
    // A table of up to 4 bytes lies in the entry itself. Two SHORTs fill it; for a single LONG the
    // second write puts offsets[1], which is 0 there, into the upper half.
    if (c.count * (c.type == 3 ? 2 : 4) <= 4) {
      Patch16(b, ValueAt(6), offsets[0]);
      Patch16(b, ValueAt(6) + 2, offsets[1]);
    } else {
      Patch32(b, ValueAt(6), static_cast<uint32_t>(b.size()));
      for (uint32_t s = 0; s < c.count; ++s) c.type == 3 ? PutU16(b, offsets[s]) : PutU32(b, offsets[s]);
    }
    WriteFileBytes(path, b);
    Img8Bit back;
    if (c.loads) {
      EXPECT_EQ(0, back.Load(path.c_str(), false)) << c.name;
      EXPECT_EQ(Picture(img), Picture(back)) << c.name;
    } else {
      EXPECT_EQ(-1, back.Load(path.c_str(), false)) << c.name;
    }
  }
}

TEST(Tif, WriterRefusesWhatItCannotStore) {
  Img8Bit empty, wide;
  EXPECT_EQ(-1, ImgCodec_TIF().SaveFile(Path("e.tif").c_str(), empty));
  // The width is written as a SHORT, whose largest value is 65535.
  ASSERT_EQ(0, wide.Alloc(65536, 1, false));
  EXPECT_EQ(-1, ImgCodec_TIF().SaveFile(Path("w.tif").c_str(), wide));
  Img24Bit colour;
  colour.Alloc(2, 2, false);
  EXPECT_EQ(-1, ImgCodec_TIF().SaveFile(Path("c.tif").c_str(), colour));
  EXPECT_EQ(-1, colour.Save(Path("c2.tif").c_str()));
}

TEST(Tif, MalformedFilesAreRefused) {
  Img8Bit img;
  MakePattern(img, 6, 4, false);
  const std::string good = Path("good.tif");
  ASSERT_EQ(0, img.Save(good.c_str()));
  const auto bytes = ReadFileBytes(good);
  const char* header = "ImgCodec_TIF::TIFF header corrupt! (Is it a TIFF-file?)";
  const char* missing = "ImgCodec_TIF::OnLoad A tag is missing!";
  struct Case {
    const char* name;
    std::vector<uint8_t> b;
    const char* message;  // null: refused without a message
  };
  // Every case starts from a fresh copy of the good file, so exactly one field is wrong in it.
  auto patched = [&](size_t at, uint32_t v, int width) {
    auto b = bytes;
    if (width == 2)
      Patch16(b, at, v);
    else
      Patch32(b, at, v);
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
  std::vector<uint8_t> bigEndian = bytes;
  bigEndian[0] = bigEndian[1] = 'M';
  // The good file has 239 + 24 = 263 bytes. Cutting at 60 ends inside the directory, which runs to
  // 178, and cutting at 249 leaves 10 of the 24 pixel bytes.
  std::vector<Case> cases = {
      {"short header", cut(6), "ImgCodec_TIF::OnLoad(): could not read the TIFF header"},
      {"big endian", bigEndian, header},
      {"directory elsewhere", patched(4, 16, 4), header},
      {"no entries", patched(8, 0, 2), missing},
      {"short directory", cut(60), nullptr},
      {"no compression entry", patched(10 + 12 * 4, 999, 2), missing},
      {"zero width", patched(ValueAt(1), 0, 2), missing},
      {"sixteen bit", patched(ValueAt(3), 16, 2), "ImgCodec_TIF::OnLoad Only 8 bit tif supported!"},
      {"compressed", patched(ValueAt(4), 5, 2), "ImgCodec_TIF::OnLoad Only uncompressed tif supported!"},
      {"short pixels", cut(239 + 10), nullptr},
      {"strip past end", patched(ValueAt(6), 0xFFFFFF00u, 4), nullptr},
      {"huge size", patched(ValueAt(1), 0xFFFFFFFFu, 4), nullptr},
      {"strip array past end", patched(10 + 12 * 6 + 4, 3, 4), nullptr},
      {"resolution past end", patched(ValueAt(10), 0x7FFFFFFF, 4), nullptr},
  };
  for (Case& c : cases) {
    const std::string path = Path("bad.tif");
    WriteFileBytes(path, c.b);
    // Built before the load and anew for each case, so records of an earlier case cannot satisfy
    // this one.
    LogCapture log;
    Img8Bit back;
    EXPECT_EQ(-1, back.Load(path.c_str(), false)) << c.name;
    if (c.message) {
      EXPECT_TRUE(log.Has("ImgCodec_TIF", c.message)) << c.name;
    } else {
      // Counts records on every channel, so these cases must be refused in complete silence.
      EXPECT_EQ(0u, log.Count()) << c.name;
    }
  }
}

// Sizes that fit an image but not the file: refused before the image loaded into gives up its
// memory.
TEST(Tif, SizesBeyondTheFileLeaveTheHeldImageAlone) {
  Img8Bit img;
  MakePattern(img, 6, 4, false);
  const std::string good = Path("fit.tif");
  ASSERT_EQ(0, img.Save(good.c_str()));
  const auto bytes = ReadFileBytes(good);
  // Guards the table below: its smallest cases ask for just 28 and 30 pixel bytes where the file
  // holds 24.
  ASSERT_LT(bytes.size(), 300u);
  struct {
    const char* name;
    uint32_t width, height;
  } cases[] = {
      {"20000 x 20000", 20000, 20000},          {"one thin column", 1, 30000},
      {"one wide row as a LONG", 100000000, 1}, {"one row more than the file", 6, 5},
      {"one column more than the file", 7, 4},
  };
  for (const auto& c : cases) {
    auto b = bytes;
    for (int entry : {1, 2}) {
      const uint32_t v = entry == 1 ? c.width : c.height;
      // The entry is a SHORT as saved; a width of 100000000 would be cut to 16 bits unless the
      // type changes too.
      if (v > 0xFFFF) Patch16(b, 10 + 12 * entry + 2, 4);  // LONG
      Patch32(b, ValueAt(entry), v);
    }
    const std::string path = Path("fit_bad.tif");
    WriteFileBytes(path, b);
    Img8Bit held;
    // Size, row order and seed all differ from the file's picture, so even a partial load would
    // show in the comparison.
    MakePattern(held, 9, 7, true, 2);
    const HeldState before = StateOf(held);
    EXPECT_EQ(-1, held.Load(path.c_str(), false)) << c.name;
    EXPECT_TRUE(before == StateOf(held)) << c.name;
  }
}

TEST(Tif, LentMemoryOfAnotherSizeIsRefused) {
  Img8Bit img;
  MakePattern(img, 8, 2, false);
  const std::string path = Path("lent.tif");
  ASSERT_EQ(0, img.Save(path.c_str()));
  // Both shapes lent below, 8 x 2 and 4 x 4, need 16 bytes, so the second load is refused for its
  // shape and not for lack of room.
  alignas(16) uint8_t block[32] = {0};
  Img8Bit same, other;
  ASSERT_EQ(0, same.SetMemPtr(block, false, 8, 2));
  ASSERT_EQ(0, same.Load(path.c_str(), true));
  // The load must fill the lent block in place and not swap in memory of its own.
  EXPECT_EQ(block, same.GetMemPtr());
  EXPECT_EQ(Picture(img), Picture(same));
  // Gives the block up before it is lent to the second image.
  same.Free();
  ASSERT_EQ(0, other.SetMemPtr(block, false, 4, 4));
  EXPECT_EQ(-1, other.Load(path.c_str(), true));
  EXPECT_EQ(4, other.GetWidth());
}

}  // namespace
