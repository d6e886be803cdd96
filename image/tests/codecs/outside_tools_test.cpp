// Files written by the codecs read back by outside tools (libtiff tools, pngcheck, PIL), and files
// made by those tools read by the codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/image_test_util.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"
#include "orva_test/env.h"

using image_test::LogCapture;
using image_test::MakePattern;
using image_test::Picture;
using image_test::ReadFileBytes;
using image_test::WriteFileBytes;

namespace {

// Uses independent programs as the judge of the codecs in both directions. Files saved here are
// handed to PIL, tiffinfo, tiffdump and pngcheck through a shell, and their exit status and
// printed text are checked. In the other direction a Python helper first makes a set of files with
// their expected pixels beside them, which the codecs must then load exactly or refuse with an
// exact log record. The tests therefore need these programs installed and fail where one is
// absent.
const char* kPython = "/usr/bin/python3";

// The status is what pclose returns, a wait status and not a plain exit code, so comparing it with
// 0 is meaningful but reading another value as the exit code is not. It stays -1 when the command
// could not be started.
struct ToolRun {
  int status;
  std::string output;
};

// Runs the command through the shell with its error output joined to its normal output, so a
// failed expectation can print what the tool complained about. The pipe is read to its end before
// pclose, so the tool can finish writing before its status is collected.
ToolRun Execute(const std::string& command) {
  ToolRun r{-1, ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  r.status = pclose(p);
  return r;
}

std::string Tool() {
  return std::string(kPython) + " " + orva_test::SourcePath("image/tests/codecs/pil_tool.py");
}

std::string Dir() {
  return orva_test::SubDir("outside");
}

// PIL reads path with exactly the pixels of raw.
void ExpectPilReads(const std::string& path, const std::vector<uint8_t>& raw) {
  // The expected pixels go into a file beside the image, because the comparison happens inside the
  // helper script. Its exit status is the verdict and its output explains a failure.
  WriteFileBytes(path + ".raw", raw);
  ToolRun r = Execute(Tool() + " check " + path + " " + path + ".raw");
  EXPECT_EQ(0, r.status) << path << ": " << r.output;
}

TEST(OutsideTools, ReadOurEightBitFiles) {
  Img8Bit img;
  // Ten pixels are not a multiple of four, so the padding of the rows in memory must not show up
  // as extra columns in what the tools read.
  MakePattern(img, 10, 3, true, 6);
  img.SetResolution(500, 500);
  for (const char* ext : {".bmp", ".tif", ".png"}) {
    const std::string path = Dir() + "/ours" + ext;
    ASSERT_EQ(0, img.Save(path.c_str())) << ext;
    ExpectPilReads(path, Picture(img));
  }
  ToolRun info = Execute("tiffinfo " + Dir() + "/ours.tif");
  EXPECT_EQ(0, info.status) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("Image Width: 10 Image Length: 3")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("Bits/Sample: 8")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("Resolution: 500, 500 pixels/inch")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("Velmora")) << info.output;
  ToolRun dump = Execute("tiffdump " + Dir() + "/ours.tif");
  EXPECT_EQ(0, dump.status) << dump.output;
  // The text says that there is one strip offset with the value 239. This pins the layout of the
  // TIFF file: a change that moves the pixels, such as a longer directory ahead of them, fails
  // here.
  EXPECT_NE(std::string::npos, dump.output.find("StripOffsets (273) LONG (4) 1<239>")) << dump.output;
  ToolRun check = Execute("pngcheck -v " + Dir() + "/ours.png");
  EXPECT_EQ(0, check.status) << check.output;
  for (const char* chunk : {"sRGB", "gAMA", "cHRM", "pHYs", "tIME", "IDAT"})
    EXPECT_NE(std::string::npos, check.output.find(std::string("chunk ") + chunk)) << chunk << check.output;
}

TEST(OutsideTools, ReadOurPaletteAndColourFiles) {
  Img8Bit img;
  MakePattern(img, 8, 3, false, 6);
  // With a palette the file stores indices, so PIL is expected to see the same bytes as in the
  // 8-bit picture, not the colours they stand for.
  ASSERT_EQ(0, img.CreatePalette(true, 3, 0, 10, 18, 0, nullptr));
  const std::string pal = Dir() + "/palette.png";
  ASSERT_EQ(0, img.Save(pal.c_str()));
  ExpectPilReads(pal, Picture(img));
  ToolRun check = Execute("pngcheck " + pal);
  EXPECT_EQ(0, check.status) << check.output;

  Img24Bit rgb;
  ASSERT_EQ(0, rgb.Alloc(5, 3, true));
  // The image keeps blue, green, red while the expected data is red, green, blue. The pixel x = 2,
  // y = 1 is stored as 80, 60, 198 and expected as 198, 60, 80. The expected rows are packed
  // without padding, 15 bytes each.
  std::vector<uint8_t> wantRgb;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = rgb.GetLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 40);   // blue
      p[1] = static_cast<uint8_t>(y * 60);   // green
      p[2] = static_cast<uint8_t>(200 - x);  // red
      wantRgb.insert(wantRgb.end(), {p[2], p[1], p[0]});
    }
  for (const char* ext : {".bmp", ".png"}) {
    const std::string path = Dir() + "/rgb" + ext;
    ASSERT_EQ(0, rgb.Save(path.c_str()));
    ExpectPilReads(path, wantRgb);
  }
}

// One row of the load table: a file made by the helper, the kind of image it is loaded into and
// the outcome. A file may appear twice, since the same one can load into one kind of image and be
// refused by the other.
struct Made {
  const char* file;
  bool colour;  // load as a 24-bit image
  int result;
  const char* channel;  // of the expected record
  const char* message;  // the whole record; null when loaded
  bool palette;         // compare the colour table with the one PIL reads (FILE.pal)
};

const char* kPngError = "OnLoad(): could not load from PNG file ('PNG Codec Error: ";

// Builds the whole log record, closing quote and bracket included, because the test compares it
// with HasExact and not by a part of it.
std::string PngRefusal(const char* reason) {
  return std::string(kPngError) + reason + "')";
}

// Every entry of the logical palette and of the bitmap information's colour table is the colour
// PIL reads from the file.
void ExpectPaletteOf(const Img8Bit& img, const std::string& palPath) {
  // The helper's table holds three bytes per colour in the order red, green, blue, so 256 entries
  // make 768 bytes and entry i starts at 3 * i.
  const auto table = ReadFileBytes(palPath);
  ASSERT_EQ(768u, table.size()) << palPath;
  ASSERT_NE(nullptr, img.GetPalette()) << palPath;
  ASSERT_NE(nullptr, img.GetBitmapInfo()) << palPath;
  image_gdi::PALETTEENTRY entries[256] = {};
  ASSERT_EQ(256u, image_gdi::GetPaletteEntries(img.GetPalette(), 0, 256, entries)) << palPath;
  // Mismatches are counted so that a wrong table gives one failure with a total instead of up to
  // 256 separate ones. An entry counts once, even if both of the image's tables differ from PIL's.
  int wrong = 0;
  for (int i = 0; i < 256; ++i) {
    const image_gdi::RGBQUAD& q = img.GetBitmapInfo()->bmiColors[i];
    const uint8_t* want = &table[3 * i];
    if (entries[i].peRed != want[0] || entries[i].peGreen != want[1] || entries[i].peBlue != want[2] ||
        q.rgbRed != want[0] || q.rgbGreen != want[1] || q.rgbBlue != want[2])
      ++wrong;
  }
  EXPECT_EQ(0, wrong) << palPath << ": colours differing from PIL's";
}

TEST(OutsideTools, FilesMadeByOutsideToolsLoadOrAreRefused) {
  const std::string dir = Dir();
  ToolRun made = Execute(Tool() + " make " + dir);
  ASSERT_EQ(0, made.status) << made.output;
  // These strings are named variables because the table below stores only their c_str() pointers,
  // which must remain valid until the loop over the cases is done.
  const std::string bitDepth = PngRefusal("Image bit depth not supported");
  const std::string paletteCount = PngRefusal("Image palette count not supported");
  const std::string colourType = PngRefusal("Image color type not supported");
  const char* only8 = "ImgCodec_TIF::OnLoad Only 8 bit tif supported!";
  const Made cases[] = {
      {"grey.bmp", false, 0, nullptr, nullptr, false},
      {"topdown.bmp", false, 0, nullptr, nullptr, false},
      {"palette.bmp", false, 0, nullptr, nullptr, true},
      {"palette16.bmp", false, -1, "ImgCodec_BMP",
       "ImgCodec_BMP::OnLoad(): unsupported color count found in bitmap info header, return -1", false},
      {"rgb.bmp", true, 0, nullptr, nullptr, false},
      {"rgb.bmp", false, -1, "ImgCodec_BMP",
       "ImgCodec_BMP::OnLoad(): unsupported bit count found in bitmap info header, return -1", false},
      {"le.tif", false, 0, nullptr, nullptr, false},
      {"be.tif", false, -1, "ImgCodec_TIF", "ImgCodec_TIF::TIFF header corrupt! (Is it a TIFF-file?)\n",
       false},
      {"lzw.tif", false, -1, "ImgCodec_TIF", "ImgCodec_TIF::OnLoad Only uncompressed tif supported!", false},
      // As PIL writes it, with the directory behind the pixels.
      {"lzw_end.tif", false, -1, "ImgCodec_TIF", "ImgCodec_TIF::TIFF header corrupt! (Is it a TIFF-file?)\n",
       false},
      {"sixteen.tif", false, -1, "ImgCodec_TIF", only8, false},
      {"rgb.tif", false, -1, "ImgCodec_TIF", only8, false},
      {"grey.png", false, 0, nullptr, nullptr, false},
      {"palette.png", false, 0, nullptr, nullptr, true},
      {"rgb.png", true, 0, nullptr, nullptr, false},
      {"sixteen.png", false, -501, "ImgCodec_PNG", bitDepth.c_str(), false},
      {"palette4bit.png", false, -501, "ImgCodec_PNG", bitDepth.c_str(), false},
      {"palette16.png", false, -501, "ImgCodec_PNG", paletteCount.c_str(), false},
      {"greyalpha.png", false, -501, "ImgCodec_PNG", colourType.c_str(), false},
      {"grey.png", true, -501, "ImgCodec_PNG", colourType.c_str(), false},
  };
  for (const Made& c : cases) {
    const std::string path = dir + "/" + c.file;
    // The capture covers both row orders of a case, and the record is looked up once after them. A
    // refusal must return the expected code in both orders, while the record has to be found at
    // least once.
    LogCapture log;
    for (bool bottomUp : {false, true}) {
      if (c.colour) {
        Img24Bit img;
        ASSERT_EQ(c.result, img.Load(path.c_str(), bottomUp)) << c.file;
        if (c.result != 0) continue;
        const auto raw = ReadFileBytes(path + ".raw");
        ASSERT_EQ(7, img.GetWidth());
        ASSERT_EQ(5, img.GetHeight());
        // The raw file is red, green, blue without padding, so 2 - k swaps the channels. For x =
        // 1, y = 2 the pixel starts at (2 * 7 + 1) * 3 = 45, and its blue value, k = 0, is byte
        // 47.
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < 7; ++x)
            for (int k = 0; k < 3; ++k)
              EXPECT_EQ(raw[(y * 7 + x) * 3 + (2 - k)], img.GetLine(y)[3 * x + k])
                  << c.file << " " << x << "," << y;
        continue;
      }
      Img8Bit img;
      ASSERT_EQ(c.result, img.Load(path.c_str(), bottomUp)) << c.file;
      if (c.result != 0) continue;
      const auto raw = ReadFileBytes(path + ".raw");
      // Only the height is checked here, since the width of a loaded 8-bit image depends on the
      // format: the 7 columns of le.tif come back as 8. The pixel loop accordingly stops at column
      // 7.
      ASSERT_EQ(5, img.GetHeight()) << c.file;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
          EXPECT_EQ(raw[y * 7 + x], img.GetLine(y)[x]) << c.file << " " << x << "," << y;
      ASSERT_NE(nullptr, img.GetPalette());
      if (c.palette) ExpectPaletteOf(img, path + ".pal");
    }
    if (c.message) {
      EXPECT_TRUE(log.HasExact(c.channel, c.message)) << c.file << ": " << c.message;
    }
  }
  // The palette survives: PIL's palette entry for index 5 is (15, 100, 185).
  Img8Bit pal;
  ASSERT_EQ(0, pal.Load((dir + "/palette.png").c_str(), false));
  image_gdi::PALETTEENTRY e{};
  image_gdi::GetPaletteEntries(pal.GetPalette(), 5, 1, &e);
  EXPECT_EQ(15, e.peRed);
  EXPECT_EQ(100, e.peGreen);
  EXPECT_EQ(185, e.peBlue);
  Img8Bit tif;
  ASSERT_EQ(0, tif.Load((dir + "/le.tif").c_str(), false));
  // The file is 7 pixels wide, and the TIFF reader reports the width padded to a multiple of four.
  EXPECT_EQ(8, tif.GetWidth());
  EXPECT_EQ(500u, tif.GetXResolution());
}

}  // namespace
