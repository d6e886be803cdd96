// PNG codec: chunks written, palettes, resolution, comments and refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/png_chunks.h"
#include "common/image_test_util.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"
#include "image/ImgCodec_PNG.h"
#include "orva_test/env.h"

using image_test::BigEndian32;
using image_test::FindChunk;
using image_test::LogCapture;
using image_test::MakePattern;
using image_test::Picture;
using image_test::PngChunks;
using image_test::ReadFileBytes;
using image_test::WriteFileBytes;

namespace {

// Exercises the PNG codec through files it writes itself and through files assembled chunk by
// chunk. Saved files are split into chunks to check what was written and then loaded again, while
// hand-made ones carry sizes, texts and checksums that the writer would not produce. Failures are
// expected as IMG_PNG_ERROR plus a log record with the reason. A failed load leaves the
// destination without pixels, even if it held a picture before, whereas bad text chunks are
// dropped and the picture still loads.
std::string Path(const std::string& name) {
  return orva_test::SubDir("png") + "/" + name;
}

TEST(Png, FilesCarryTheListedChunks) {
  Img8Bit img;
  MakePattern(img, 9, 4, true, 2);
  img.SetResolution(500, 1000);
  const std::string path = Path("chunks.png");
  ASSERT_EQ(0, img.Save(path.c_str()));
  const auto chunks = PngChunks(ReadFileBytes(path));
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ("IHDR", chunks.front().type);
  EXPECT_EQ("IEND", chunks.back().type);
  const auto& ihdr = chunks.front().data;
  EXPECT_EQ(9u, BigEndian32(&ihdr[0]));
  EXPECT_EQ(4u, BigEndian32(&ihdr[4]));
  EXPECT_EQ(8, ihdr[8]);   // bit depth
  EXPECT_EQ(0, ihdr[9]);   // grey
  EXPECT_EQ(0, ihdr[12]);  // not interlaced
  ASSERT_NE(nullptr, FindChunk(chunks, "sRGB"));
  // In the PNG standard 3 is the absolute colorimetric rendering intent. The gamma below is stored
  // times 100000, so 45455 is 1 / 2.2.
  EXPECT_EQ(3, FindChunk(chunks, "sRGB")->data[0]);
  ASSERT_NE(nullptr, FindChunk(chunks, "gAMA"));
  EXPECT_EQ(45455u, BigEndian32(FindChunk(chunks, "gAMA")->data.data()));
  EXPECT_NE(nullptr, FindChunk(chunks, "cHRM"));
  const auto* phys = FindChunk(chunks, "pHYs");
  ASSERT_NE(nullptr, phys);
  // The density is stored per metre, which the unit byte 1 declares: 500 / 0.0254 gives 19685 and
  // 1000 / 0.0254 gives 39370. Different values for x and y show that the two are not swapped.
  EXPECT_EQ(19685u, BigEndian32(&phys->data[0]));
  EXPECT_EQ(39370u, BigEndian32(&phys->data[4]));
  EXPECT_EQ(1, phys->data[8]);
  EXPECT_NE(nullptr, FindChunk(chunks, "tIME"));
  EXPECT_EQ(nullptr, FindChunk(chunks, "PLTE"));
  EXPECT_EQ(nullptr, FindChunk(chunks, "tEXt"));

  Img8Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), false));
  // The file keeps the true width of 9, but the 8-bit reader returns rows padded to a multiple of
  // four. Columns 9 to 11 must be zero.
  EXPECT_EQ(12, back.GetWidth());
  EXPECT_EQ(500u, back.GetXResolution());
  EXPECT_EQ(1000u, back.GetYResolution());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(x < 9 ? img.GetLine(y)[x] : 0, back.GetLine(y)[x]);
}

TEST(Png, GreyRampPaletteIsGreyAnyOtherIsAPalette) {
  Img8Bit img;
  MakePattern(img, 4, 4, false);
  // This palette maps each index to its own grey, so the writer can leave it out and store a plain
  // grey file, colour type 0.
  ASSERT_EQ(0, img.CreatePalette(true, 0, 0, 0, 0, 0, nullptr));
  const std::string path = Path("pal.png");
  ASSERT_EQ(0, img.Save(path.c_str()));
  auto chunks = PngChunks(ReadFileBytes(path));
  EXPECT_EQ(0, chunks.front().data[9]);
  EXPECT_EQ(nullptr, FindChunk(chunks, "PLTE"));

  ASSERT_EQ(0, img.CreatePalette(true, 4, 0, 0, 0, 0, nullptr));  // entry 0 red
  ASSERT_EQ(0, img.Save(path.c_str()));
  chunks = PngChunks(ReadFileBytes(path));
  // One entry that is not grey is enough to switch the file to colour type 3 with a full table of
  // 256 * 3 = 768 bytes. Byte 21 is the red value of entry 7, still 7, so the rest of the ramp is
  // kept.
  EXPECT_EQ(3, chunks.front().data[9]);
  const auto* plte = FindChunk(chunks, "PLTE");
  ASSERT_NE(nullptr, plte);
  ASSERT_EQ(768u, plte->data.size());
  EXPECT_EQ(255, plte->data[0]);
  EXPECT_EQ(0, plte->data[1]);
  EXPECT_EQ(7, plte->data[21]);

  Img8Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), true));
  EXPECT_EQ(Picture(img), Picture(back));
  image_gdi::PALETTEENTRY e{};
  // The colour is looked up in both places where a loaded image holds it, the logical palette and
  // the colour table of the bitmap information.
  image_gdi::GetPaletteEntries(back.GetPalette(), 0, 1, &e);
  EXPECT_EQ(255, e.peRed);
  EXPECT_EQ(0, e.peGreen);
  EXPECT_EQ(255, back.GetBitmapInfo()->bmiColors[0].rgbRed);
}

TEST(Png, CodecSettingsAndCommentsTravel) {
  Img8Bit img;
  MakePattern(img, 16, 16, false, 3);
  const std::string path = Path("comments.png");
  {
    // The settings belong to this codec object, so the file is saved through it and not through
    // img.Save, which is not given them.
    ImgCodec_PNG codec;
    codec.comments = {{"Title", "finger 1"}, {"Author", "test"}};
    codec.interlace = 1;
    codec.writeTime = false;
    codec.filter = 2;
    codec.compressionLevel = 9;
    ASSERT_EQ(0, codec.SaveFile(path.c_str(), img));
  }
  const auto chunks = PngChunks(ReadFileBytes(path));
  EXPECT_EQ(1, chunks.front().data[12]);  // Adam7
  EXPECT_EQ(nullptr, FindChunk(chunks, "tIME"));
  // One uncompressed text chunk per comment, in list order.
  std::vector<std::string> texts;
  for (const auto& chunk : chunks) {
    EXPECT_NE("zTXt", chunk.type);
    EXPECT_NE("iTXt", chunk.type);
    if (chunk.type == "tEXt") texts.emplace_back(chunk.data.begin(), chunk.data.end());
  }
  // Keyword and text are separated by a zero byte, which would end a string made from a plain
  // literal. The lengths are therefore given: 5 + 1 + 8 = 14 and 6 + 1 + 4 = 11.
  EXPECT_EQ((std::vector<std::string>{std::string("Title\0finger 1", 14), std::string("Author\0test", 11)}),
            texts);
  // A new codec starts without the comments set above, so the ones found after loading must come
  // from the file.
  ImgCodec_PNG reader;
  Img8Bit back;
  ASSERT_EQ(0, reader.LoadFile(path.c_str(), back, false));
  EXPECT_EQ(Picture(img), Picture(back));
  ASSERT_EQ(2u, reader.comments.size());
  EXPECT_EQ("Title", reader.comments[0].first);
  EXPECT_EQ("finger 1", reader.comments[0].second);
  EXPECT_EQ("Author", reader.comments[1].first);
  EXPECT_NE(std::string::npos, std::string(reader.GetVersionText()).find("zlib"));
}

// A 24-bit image keeps its width of 5 on loading, unlike an 8-bit one, and only the 15 pixel bytes
// of each row are compared, not the padding. The order of the colours inside the file is checked
// against PIL in outside_tools_test.cpp.
TEST(Png, TwentyFourBitRoundTripInBlueGreenRed) {
  Img24Bit img;
  ASSERT_EQ(0, img.Alloc(5, 3, true));
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 15; ++i) img.GetLine(y)[i] = static_cast<uint8_t>(y * 40 + i);
  const std::string path = Path("rgb.png");
  ASSERT_EQ(0, img.Save(path.c_str()));
  const auto chunks = PngChunks(ReadFileBytes(path));
  EXPECT_EQ(2, chunks.front().data[9]);
  Img24Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), false));
  EXPECT_EQ(5, back.GetWidth());
  for (int y = 0; y < 3; ++y)
    for (int i = 0; i < 15; ++i) EXPECT_EQ(img.GetLine(y)[i], back.GetLine(y)[i]);
  // A colour file is not converted to grey: loading it into an 8-bit image is an error.
  Img8Bit grey;
  EXPECT_EQ(IMG_PNG_ERROR, grey.Load(path.c_str(), false));
}

TEST(Png, LentMemoryIsDetachedAndResolutionFromPhysicalDimensions) {
  Img8Bit img;
  MakePattern(img, 8, 2, false, 1);
  img.SetResolution(500, 500);
  const std::string path = Path("lent.png");
  ASSERT_EQ(0, img.Save(path.c_str()));
  alignas(16) uint8_t block[16] = {0};
  Img8Bit lent;
  // The block has exactly the size of the picture, and still the PNG reader does not write into
  // it. The image ends up with memory of its own and the block stays zero, which is the opposite
  // of what the BMP reader does with a matching block.
  ASSERT_EQ(0, lent.SetMemPtr(block, false, 8, 2));
  ASSERT_EQ(0, lent.Load(path.c_str(), false));
  EXPECT_TRUE(lent.HasOwnMemory());
  EXPECT_NE(block, lent.GetMemPtr());
  EXPECT_EQ(0, block[3]);
  EXPECT_EQ(500u, lent.GetXResolution());
}

TEST(Png, MalformedFilesFailWithTheReasonAndLeaveTheImageEmpty) {
  Img8Bit img;
  MakePattern(img, 64, 64, false, 1);
  const std::string good = Path("good.png");
  ASSERT_EQ(0, img.Save(good.c_str()));
  const auto bytes = ReadFileBytes(good);
  struct Case {
    const char* name;
    std::vector<uint8_t> b;
    const char* reason;
  };
  // Copies the first n bytes. Dropping the last 20 removes the 12-byte IEND chunk and 8 bytes of
  // the chunk before it. A cut at 30 leaves the 8-byte signature and 22 of the 25 bytes of the
  // header chunk.
  auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
  auto notPng = bytes;
  notPng[1] = 'X';
  std::vector<Case> cases = {
      {"empty", {}, "Read Error/Premature End"},
      {"truncated", cut(bytes.size() - 20), "Read Error/Premature End"},
      {"header only", cut(30), "Read Error/Premature End"},
      {"signature", notPng, "PNG Codec Error: "},
  };
  for (Case& c : cases) {
    const std::string path = Path("bad.png");
    WriteFileBytes(path, c.b);
    LogCapture log;
    Img8Bit back;
    // The destination gets a picture and a palette first, so the checks for an empty image below
    // prove that the failing load discarded them and not merely that nothing was ever there.
    MakePattern(back, 4, 4, false);
    back.CreateDefaultPalette();
    EXPECT_EQ(IMG_PNG_ERROR, back.Load(path.c_str(), false)) << c.name;
    EXPECT_TRUE(log.Has("ImgCodec_PNG", "OnLoad(): could not load from PNG file ('PNG Codec Error: "))
        << c.name;
    EXPECT_TRUE(log.Has("ImgCodec_PNG", c.reason)) << c.name;
    EXPECT_FALSE(back.IsAllocated()) << c.name;
    EXPECT_EQ(nullptr, back.GetBitmapInfo()) << c.name;
  }
}

// A header claiming far more pixels than the file could inflate to is refused before anything is
// allocated; the same hand-made file with a size it can hold loads.
TEST(Png, SizesBeyondTheFileAreRefused) {
  // Entry i is (i, 255 - i, 7), so the green value alone identifies the entry: index 50 must give
  // 205 below.
  std::vector<uint8_t> palette;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), 7});
  const std::vector<uint8_t> rows = {0, 10, 20, 30, 0, 40, 50, 60};  // 3 x 2, filter byte 0 first
  {
    const std::string path = Path("small_by_hand.png");
    WriteFileBytes(path, image_test::HandMadePng(3, 2, 3, palette, rows));
    Img8Bit img;
    ASSERT_EQ(0, img.Load(path.c_str(), false));
    // Three pixels per row are padded to 4. The width is asserted before the pixels are read.
    ASSERT_EQ(4, img.GetWidth());
    EXPECT_EQ(50, img.GetLine(1)[1]);
    EXPECT_EQ(255 - 50, img.GetBitmapInfo()->bmiColors[50].rgbGreen);
  }
  // Deflate can expand data by a factor of about 1032 at most. The thin column needs 900000 rows
  // of 2 bytes, filter byte and pixel, from a file of 72 bytes, which could inflate to about 74000
  // at the very best.
  struct {
    const char* name;
    uint32_t width, height;
    uint8_t colorType;
    bool rgb;
  } cases[] = {
      {"grey 30000 x 30000", 30000, 30000, 0, false},
      {"palette 30000 x 30000", 30000, 30000, 3, false},
      {"grey one thin column", 1, 900000, 0, false},  // below libpng's own height limit
      {"rgb 20000 x 20000", 20000, 20000, 2, true},
  };
  for (const auto& c : cases) {
    const std::string path = Path("huge_by_hand.png");
    const auto file = image_test::HandMadePng(
        c.width, c.height, c.colorType, c.colorType == 3 ? palette : std::vector<uint8_t>{}, {0, 1, 2, 3});
    // Confirms that the file really is tiny. Even with the palette it is 33 + 780 + 27 + 12 = 852
    // bytes, so the claimed size cannot be backed by data.
    ASSERT_LT(file.size(), 1000u);
    WriteFileBytes(path, file);
    LogCapture log;
    if (c.rgb) {
      Img24Bit img;
      EXPECT_EQ(IMG_PNG_ERROR, img.Load(path.c_str(), false)) << c.name;
      EXPECT_FALSE(img.IsAllocated()) << c.name;
    } else {
      Img8Bit img;
      // The 8-bit image holds a picture before the load, and it must be gone afterwards although
      // the size was refused early.
      MakePattern(img, 4, 4, false);
      EXPECT_EQ(IMG_PNG_ERROR, img.Load(path.c_str(), false)) << c.name;
      EXPECT_FALSE(img.IsAllocated()) << c.name;
      EXPECT_EQ(nullptr, img.GetBitmapInfo()) << c.name;
    }
    EXPECT_TRUE(
        log.Has("ImgCodec_PNG",
                "OnLoad(): could not load from PNG file ('PNG Codec Error: Image size not supported')"))
        << c.name;
  }
}

// A chunk claiming more bytes than the file holds is refused before libpng allocates for it.
TEST(Png, ChunkLongerThanTheFileIsRefusedBeforeItsAllocation) {
  auto file = image_test::HandMadePng(4, 4, 0, {}, {});
  file.resize(33);  // signature and header only
  // The length field comes first in a chunk, and 0x7FFFFFFF is the largest value the format
  // allows. Fewer than 50 bytes follow the chunk type.
  image_test::PutBigEndian32(file, 0x7FFFFFFFu);
  for (char c : std::string("tEXtabc")) file.push_back(static_cast<uint8_t>(c));
  // The zero between keyword and text is added on its own, because a std::string made from a plain
  // literal would stop at it.
  file.push_back(0);
  for (char c : std::string("def")) file.push_back(static_cast<uint8_t>(c));
  file.resize(file.size() + 40, 0);
  // 33 bytes of signature and header, 4 of length, 7 + 1 + 3 of type and text, and 40 zeros make
  // 88. The zeros let the reader get past the start of the chunk, so the refusal is about its
  // length.
  ASSERT_EQ(88u, file.size());
  const std::string path = Path("long_text.png");
  WriteFileBytes(path, file);
  LogCapture log;
  Img8Bit img;
  EXPECT_EQ(IMG_PNG_ERROR, img.Load(path.c_str(), false));
  EXPECT_TRUE(
      log.Has("ImgCodec_PNG", "PNG Codec Error: Read Error/Premature End: chunk longer than the file"));
  EXPECT_FALSE(img.IsAllocated());
}

// Every kind of text chunk comes back with its keyword and its text.
TEST(Png, EveryTextChunkKindKeepsItsText) {
  std::vector<uint8_t> deflated(64);
  uLongf size = deflated.size();
  const std::string packed = "packed words";
  ASSERT_EQ(Z_OK,
            compress(deflated.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()));
  // compress has set size to the bytes it really used. Without the cut the unused rest of the 64
  // would end up in the chunks.
  deflated.resize(size);
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  using namespace std::string_literals;
  // A zTXt chunk is the keyword, a zero byte, the compression method 0 and the deflated text. The
  // s suffix keeps the zeros in the string.
  auto ztxt = bytes("Packed\0\0"s);
  ztxt.insert(ztxt.end(), deflated.begin(), deflated.end());
  // In an iTXt chunk the keyword and its zero are followed by the compression flag, here 1, the
  // method 0, the language and the translated keyword, each of these two ended by a zero, and then
  // the text.
  auto packedWide = bytes("Packed wide\0\1\0de\0Gepackt\0"s);
  packedWide.insert(packedWide.end(), deflated.begin(), deflated.end());
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks = {
      {"tEXt", bytes("Plain\0plain words"s)},
      {"zTXt", ztxt},
      {"iTXt", bytes("Wide\0\0\0en\0Breit\0wide words"s)},
      {"iTXt", packedWide},
  };
  const std::string path = Path("texts.png");
  WriteFileBytes(path, image_test::FourPixelPngWith(chunks));
  Img8Bit img;
  ImgCodec_PNG codec;
  ASSERT_EQ(0, codec.LoadFile(path.c_str(), img, false));
  // The comments come in file order, with the main keyword. The language and the translated
  // keyword are not part of them.
  const std::vector<ImgCodec_PNG::Comment> want = {{"Plain", "plain words"},
                                                   {"Packed", "packed words"},
                                                   {"Wide", "wide words"},
                                                   {"Packed wide", "packed words"}};
  EXPECT_EQ(want, codec.comments);
}

// All text of a file shares one budget: texts that each inflate to nearly all of it keep the first
// that fits, every text chunk after the one that does not fit is skipped, and the picture loads.
TEST(Png, TextChunksShareOneBudgetPerFile) {
  using namespace std::string_literals;
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Just under the budget when inflated; a few kilobytes in the file.
  const std::vector<uint8_t> plain((8u << 20) - 64, 'z');
  std::vector<uint8_t> deflated(compressBound(plain.size()));
  uLongf size = deflated.size();
  ASSERT_EQ(Z_OK, compress2(deflated.data(), &size, plain.data(), plain.size(), 9));
  deflated.resize(size);
  auto packed = [&](std::vector<uint8_t> head) {
    head.insert(head.end(), deflated.begin(), deflated.end());
    return head;
  };
  using Chunks = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
  // Numbers the keywords, giving 0Bomb, 1Bomb and so on, so that the list of kept keys shows which
  // of the otherwise equal chunks got through.
  auto many = [&](const std::string& type, const std::string& head, int n) {
    Chunks out;
    for (int i = 0; i < n; ++i) out.push_back({type, packed(bytes(std::to_string(i) + head))});
    return out;
  };
  auto joined = [](std::initializer_list<Chunks> parts) {
    Chunks out;
    for (const Chunks& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* name;
    Chunks chunks;
    std::vector<std::string> kept;
  };
  // Each large text is 8388544 bytes against a limit of 8388608. In the mixed case First, 0Big and
  // their texts take 8 + 8388548 bytes, which leaves 52. Last and its text would need only 7 but
  // are still skipped, because 1Big before them did not fit. A broken stream, by contrast, costs
  // only its own chunk, and After is kept.
  const std::vector<Case> cases = {
      {"compressed text chunks", many("zTXt", "Bomb\0\0"s, 12), {"0Bomb"}},
      {"compressed international text chunks", many("iTXt", "Wide\0\1\0en\0Breit\0"s, 12), {"0Wide"}},
      {"small texts before and after",
       joined(
           {{{"tEXt", bytes("First\0one"s)}}, many("zTXt", "Big\0\0"s, 2), {{"tEXt", bytes("Last\0two"s)}}}),
       {"First", "0Big"}},
      {"plain text chunks",
       {{"tEXt", bytes("Plain\0"s + std::string(plain.begin(), plain.end()))},
        {"tEXt", bytes("Again\0"s + std::string(plain.begin(), plain.end()))}},
       {"Plain"}},
      {"a broken stream is skipped",
       {{"zTXt", bytes("Broken\0\0\x78\x9c\xff\xff"s)}, {"tEXt", bytes("After\0x"s)}},
       {"After"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("text_budget.png");
    WriteFileBytes(path, image_test::FourPixelPngWith(c.chunks));
    Img8Bit img;
    ImgCodec_PNG codec;
    ASSERT_EQ(0, codec.LoadFile(path.c_str(), img, false));
    ASSERT_EQ(4, img.GetWidth());
    // The pixels come after the text chunks in the file, so this shows that skipping texts does
    // not disturb the reading of the image data.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(img.GetLine(0), img.GetLine(0) + 4));
    std::vector<std::string> keys;
    for (const auto& comment : codec.comments) keys.push_back(comment.first);
    EXPECT_EQ(c.kept, keys);
    // Keywords count as well as texts, so the limit applies to everything that the codec keeps
    // from the file.
    size_t total = 0;
    for (const auto& comment : codec.comments) total += comment.first.size() + comment.second.size();
    EXPECT_LE(total, 8u << 20);
  }
}

// A text chunk whose CRC does not match is dropped; the one after it is kept.
TEST(Png, TextChunkWithAWrongCrcIsDropped) {
  using namespace std::string_literals;
  const auto base = image_test::HandMadePng(4, 1, 0, {}, {0, 1, 2, 3, 4});
  // The first 33 bytes are the signature, 8, and the complete header chunk, 25. The text chunks go
  // in between these and the image data.
  std::vector<uint8_t> file(base.begin(), base.begin() + 33);
  const std::string damaged = "Damaged\0words"s, kept = "Kept\0words"s;
  image_test::PutChunk(file, "tEXt", std::vector<uint8_t>(damaged.begin(), damaged.end()));
  // The last byte in the file is now the end of the chunk's CRC, so flipping one bit breaks the
  // checksum and leaves the text intact. This has to happen before the next chunk is appended.
  file.back() ^= 1;
  image_test::PutChunk(file, "tEXt", std::vector<uint8_t>(kept.begin(), kept.end()));
  file.insert(file.end(), base.begin() + 33, base.end());
  const std::string path = Path("text_crc.png");
  WriteFileBytes(path, file);
  Img8Bit img;
  ImgCodec_PNG codec;
  ASSERT_EQ(0, codec.LoadFile(path.c_str(), img, false));
  const std::vector<ImgCodec_PNG::Comment> want = {{"Kept", "words"}};
  EXPECT_EQ(want, codec.comments);
}

// An image that was never given a size cannot be written. The failure must reach the caller as the
// error code and the log as a save error, not a load error.
TEST(Png, SavingAnEmptyImageFails) {
  LogCapture log;
  Img8Bit empty;
  EXPECT_EQ(IMG_PNG_ERROR, empty.Save(Path("empty.png").c_str()));
  EXPECT_TRUE(log.Has("ImgCodec_PNG", "OnSave(): could not save to PNG file ('PNG Codec Error: "));
}

}  // namespace
