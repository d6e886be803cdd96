/*
 * Writes and reads uncompressed BMP files with 8 or 24 bits per pixel. Saving emits the file
 * header, the information header, the colour table for 8 bits, and then the rows from bottom to
 * top. Loading checks both headers and the promised pixel size before PrepareTarget sizes the
 * image, then seeks to the pixel offset and reads the rows in the file's order. Because the stream
 * is read in sequence, the headers and the colour table must be taken before that seek.
 */
#include "image/ImgCodec_BMP.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/file_io.h"
#include "codecs/load_target.h"
#include "core/img_log.h"
#include "foundation/vlThreadSleep.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"

// The codec's own names, and the GDI and codec helpers it takes unqualified.
namespace {
namespace bmp {

using namespace image_gdi;
using namespace image_detail;

constexpr const char* kChannel = "ImgCodec_BMP";
// Pixel data begins after 14 bytes of file header, 40 of information header and 256 colours of 4
// bytes: 14 + 40 + 1024 = 1078. Without a colour table it is 14 + 40 = 54.
constexpr uint32_t kOffset8 = 1078;
constexpr uint32_t kOffset24 = 54;

// Only logs; the caller still has to return its own error code.
void Fail(const char* text) {
  ImgLog(kChannel, ChannelConfig::FromSettings, 1, "%s", text);
}

// Adds up to 14 bytes, starting with the same marker that ReadFileHeader demands.
void PutFileHeader(std::vector<uint8_t>& out, uint32_t fileSize, uint32_t offset) {
  PutU16(out, 0x4D42);
  PutU32(out, fileSize);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU32(out, offset);
}

// Writes the fields one by one, so padding inside the struct cannot reach the file. Order and
// widths must match the offsets in ParseInfoHeader, 40 bytes in total.
void PutInfoHeader(std::vector<uint8_t>& out, const BITMAPINFOHEADER& h) {
  PutU32(out, h.biSize);
  PutU32(out, static_cast<uint32_t>(h.biWidth));
  PutU32(out, static_cast<uint32_t>(h.biHeight));
  PutU16(out, h.biPlanes);
  PutU16(out, h.biBitCount);
  PutU32(out, h.biCompression);
  PutU32(out, h.biSizeImage);
  PutU32(out, static_cast<uint32_t>(h.biXPelsPerMeter));
  PutU32(out, static_cast<uint32_t>(h.biYPelsPerMeter));
  PutU32(out, h.biClrUsed);
  PutU32(out, h.biClrImportant);
}

BITMAPINFOHEADER ParseInfoHeader(const uint8_t* p) {
  BITMAPINFOHEADER h;
  h.biSize = GetU32(p);
  h.biWidth = static_cast<int32_t>(GetU32(p + 4));
  h.biHeight = static_cast<int32_t>(GetU32(p + 8));
  h.biPlanes = GetU16(p + 12);
  h.biBitCount = GetU16(p + 14);
  h.biCompression = GetU32(p + 16);
  h.biSizeImage = GetU32(p + 20);
  h.biXPelsPerMeter = static_cast<int32_t>(GetU32(p + 24));
  h.biYPelsPerMeter = static_cast<int32_t>(GetU32(p + 28));
  h.biClrUsed = GetU32(p + 32);
  h.biClrImportant = GetU32(p + 36);
  return h;
}

// Rows bottom row first, each padded to rowBytes: one write, or row by row (10 ms apart) when the
// buffer cannot be had.
template <class RowAt>
bool WriteRowsBottomUp(FILE* file, int32_t height, size_t width, size_t rowBytes, RowAt rowAt) {
  size_t total = rowBytes * static_cast<size_t>(height);
  // The non-throwing allocation returns null when memory is short, which selects the slower path
  // below.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[total]);
  if (buffer) {
    // Only width bytes of each row are copied later, so this zeroes the padding between width and
    // rowBytes.
    std::memset(buffer.get(), 0, total);
    for (int32_t i = 0; i < height; ++i)
      std::memcpy(buffer.get() + i * rowBytes, rowAt(height - 1 - i), width);
    return WriteExact(file, buffer.get(), total);
  }
  // One row buffer is reused. Its padding stays zero because only the first width bytes are
  // overwritten.
  std::vector<uint8_t> row(rowBytes, 0);
  for (int32_t i = 0; i < height; ++i) {
    vlThread::Sleep(10);
    std::memcpy(row.data(), rowAt(height - 1 - i), width);
    if (!WriteExact(file, row.data(), rowBytes)) return false;
  }
  return true;
}

struct FileHeader {
  uint16_t type = 0;
  uint32_t offset = 0;
};

bool ReadFileHeader(FILE* file, FileHeader& fh) {
  uint8_t b[14];
  if (!ReadExact(file, b, sizeof b)) {
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap file header, return -1");
    return false;
  }
  fh.type = GetU16(b);
  // The pixel offset sits at byte 10. The file size stored before it is ignored, as the stream
  // itself is measured.
  fh.offset = GetU32(b + 10);
  if (fh.type != 0x4D42) {
    Fail("ImgCodec_BMP::OnLoad(): invalid DIB marker found in bitmap file header, return -1");
    return false;
  }
  return true;
}

bool ReadInfoHeader(FILE* file, BITMAPINFOHEADER& h) {
  uint8_t b[40];
  if (!ReadExact(file, b, sizeof b)) {
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap info header, return -1");
    return false;
  }
  h = ParseInfoHeader(b);
  return true;
}

// File and information header of a file with the given bits per pixel; only the 40-byte header
// is understood (the colour table of an 8-bit file lies right behind it).
bool ReadHeaders(FILE* file, FileHeader& fh, BITMAPINFOHEADER& h, uint16_t bits) {
  // Consumes exactly 54 bytes on success, which leaves an 8-bit file positioned at its colour
  // table.
  if (!ReadFileHeader(file, fh) || !ReadInfoHeader(file, h)) return false;
  const char* problem = nullptr;
  // The first mismatch found is the one logged. A colour count of 0 is accepted for both depths,
  // and 256 only for 8 bits.
  if (h.biSize != 40)
    problem = "ImgCodec_BMP::OnLoad(): unsupported bitmap info header size found, return -1";
  else if (h.biBitCount != bits)
    problem = "ImgCodec_BMP::OnLoad(): unsupported bit count found in bitmap info header, return -1";
  else if (h.biCompression != BI_RGB)
    problem = "ImgCodec_BMP::OnLoad(): unsupported compression type found in bitmap info header, return -1";
  else if (h.biClrUsed != 0 && (bits != 8 || h.biClrUsed != 256))
    problem = "ImgCodec_BMP::OnLoad(): unsupported color count found in bitmap info header, return -1";
  if (problem) Fail(problem);
  return problem == nullptr;
}

// The rows the header promises must lie inside the file, and the picture must fit an image.
bool PixelsFit(const StreamExtent& extent, uint32_t offset, int32_t width, uint32_t height, uint64_t rowBytes,
               uint64_t bytesPerPixel) {
  if (width <= 0 || height == 0 || height > 0x7FFFFFFFu) return false;
  // With width and height both at most 0x7FFFFFFF, even three bytes per pixel cannot overflow
  // these 64-bit products. Both the padded and the unpadded size must stay below 2 GB.
  uint64_t pixels = rowBytes * height;
  if (pixels > 0x7FFFFFFFu || bytesPerPixel * static_cast<uint64_t>(width) * height > 0x7FFFFFFFu)
    return false;
  if (extent.length < 0) return true;  // not seekable: short reads still fail cleanly
  // The offset is compared first, so the subtraction cannot wrap around.
  return offset <= static_cast<uint64_t>(extent.length) &&
         pixels <= static_cast<uint64_t>(extent.length) - offset;
}

// Negating in unsigned arithmetic also works for the smallest int32_t: it yields 0x80000000, which
// PixelsFit then rejects as too high.
uint32_t AbsHeight(int32_t height) {
  return height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
}

}  // namespace bmp
}  // namespace

ImgCodec_BMP::ImgCodec_BMP() {
  using namespace bmp;
  ImgLog(kChannel, ChannelConfig::FromSettings, 64, "ImgCodec_BMP::ImgCodec_BMP Constructor");
}

ImgCodec_BMP::~ImgCodec_BMP() = default;

int16_t ImgCodec_BMP::OnSave(FILE* file, const Img8Bit& image) {
  using namespace bmp;
  // Saving works on a copy, so a missing palette can be added without changing the caller's image.
  Img8Bit temp;
  int16_t result = temp.CopyFrom(image, false, image.IsBottomUp());
  if (result < 0) return result;
  if (!temp.GetBitmapInfo()) {
    result = temp.CreateDefaultPalette();
    if (result < 0) return result;
  }
  if (!temp.GetMemPtr() || temp.GetWidth() <= 0 || temp.GetHeight() <= 0) return -1;
  BITMAPINFO info = *temp.GetBitmapInfo();
  BITMAPINFOHEADER& h = info.bmiHeader;
  // Accepts only what ReadHeaders would accept again when the file is loaded.
  if (h.biBitCount != 8 || (h.biClrUsed != 0 && h.biClrUsed != 256) || h.biCompression != BI_RGB) return -1;

  const int32_t width = temp.GetWidth();
  const int32_t height = temp.GetHeight();
  // Rows are padded to a multiple of four bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8.
  const size_t rowBytes = (static_cast<size_t>(width) + 3) / 4 * 4;
  // The header describes the image as it is now, not as it was when the header was made.
  h.biWidth = width;
  h.biHeight = height;
  h.biSizeImage = static_cast<uint32_t>(rowBytes * height);

  std::vector<uint8_t> head;
  PutFileHeader(head, static_cast<uint32_t>(kOffset8 + rowBytes * height), kOffset8);
  if (!WriteExact(file, head.data(), head.size())) {
    Fail("ImgCodec_BMP::OnSave(): could not write bitmap file header");
    return -1;
  }
  std::vector<uint8_t> infoBytes;
  PutInfoHeader(infoBytes, h);
  // Colours are stored as blue, green, red and reserved, the order in which OnLoad picks them
  // apart.
  for (const RGBQUAD& c : info.bmiColors) {
    infoBytes.push_back(c.rgbBlue);
    infoBytes.push_back(c.rgbGreen);
    infoBytes.push_back(c.rgbRed);
    infoBytes.push_back(c.rgbReserved);
  }
  if (!WriteExact(file, infoBytes.data(), infoBytes.size())) {
    Fail("ImgCodec_BMP::OnSave(): could not write bitmap info header, return -1");
    return -1;
  }
  if (!WriteRowsBottomUp(file, height, static_cast<size_t>(width), rowBytes,
                         [&](int32_t r) { return temp.GetLine(r); })) {
    Fail("ImgCodec_BMP::OnSave(): could not write bitmap pixels, return -1");
    return -1;
  }
  return 0;
}

int16_t ImgCodec_BMP::OnSave24(FILE* file, const Img24Bit& image) {
  using namespace bmp;
  if (!image.GetMemPtr() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return -1;
  const int32_t height = image.GetHeight();
  // The image's stride serves as the file's row length, so rows are written whole, with whatever
  // padding bytes they hold.
  const size_t stride = static_cast<size_t>(image.GetStride());
  // Zeroing leaves the colour count at 0, the only value ReadHeaders takes for 24 bits.
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = image.GetWidth();
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = image.GetBitsPerPixel();
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<uint32_t>(stride * height);
  h.biXPelsPerMeter = PelsPerMeter(image.GetXResolution());
  h.biYPelsPerMeter = PelsPerMeter(image.GetYResolution());

  std::vector<uint8_t> head;
  PutFileHeader(head, static_cast<uint32_t>(kOffset24 + stride * height), kOffset24);
  if (!WriteExact(file, head.data(), head.size())) {
    Fail("ImgCodec_BMP::OnSave(): could not write bitmap file header, return -1");
    return -1;
  }
  std::vector<uint8_t> infoBytes;
  PutInfoHeader(infoBytes, h);
  if (!WriteExact(file, infoBytes.data(), infoBytes.size())) {
    Fail("ImgCodec_BMP::OnSave(): could not write bitmap info header, return -1");
    return -1;
  }
  if (!WriteRowsBottomUp(file, height, stride, stride, [&](int32_t r) { return image.GetLine(r); })) {
    Fail("ImgCodec_BMP::OnSave(): could not write bitmap pixels, return -1");
    return -1;
  }
  return 0;
}

int16_t ImgCodec_BMP::OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) {
  using namespace bmp;
  // Measured before anything is read; PixelsFit and SeekTo both depend on the result.
  const StreamExtent extent = MeasureStream(file);
  FileHeader fh;
  BITMAPINFOHEADER h;
  if (!ReadHeaders(file, fh, h, 8)) return -1;
  // A negative height marks a file whose first row is the top one.
  const bool topDown = h.biHeight < 0;
  const uint32_t rows = AbsHeight(h.biHeight);
  // A width of zero or less counts as 0 here, and PixelsFit turns it down later.
  const uint64_t rowBytes = (static_cast<uint64_t>(h.biWidth > 0 ? h.biWidth : 0) + 3) / 4 * 4;

  std::unique_ptr<BITMAPINFO> info(new (std::nothrow) BITMAPINFO);
  if (!info) return -1;
  std::memset(info.get(), 0, sizeof(BITMAPINFO));
  info->bmiHeader = h;
  // The image keeps a positive height whatever the row order of the file.
  info->bmiHeader.biHeight = static_cast<int32_t>(rows);
  info->bmiHeader.biSizeImage =
      static_cast<uint32_t>(rows * ((static_cast<uint64_t>(h.biWidth) * 8 + 31) / 32) * 4);
  uint8_t table[1024];
  // The table is read directly behind the headers, without regard to fh.offset. If it is cut
  // short, the image still receives the header, with all colours zero.
  if (!ReadExact(file, table, sizeof table)) {
    image.SetBitmapInfo(std::move(info));
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap palette, return -1");
    return -1;
  }
  std::memcpy(info->bmiColors, table, sizeof table);
  // Ownership of info passes on here, so the rest of the method works from h and table. A later
  // failure leaves the new header in the image.
  image.SetBitmapInfo(std::move(info));

  if (!PixelsFit(extent, fh.offset, h.biWidth, rows, rowBytes, 1)) {
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1");
    return -1;
  }
  const int32_t width = h.biWidth;
  const int32_t height = static_cast<int32_t>(rows);
  // Memory lent to the image from outside must not be resized, so a Lent result ends the load with
  // an error.
  switch (PrepareTarget(image, width, height, lastRowFirst)) {
    case TargetResult::Ready:
      break;
    case TargetResult::Lent:
      Fail("ImgCodec_BMP::OnLoad(): Externally allocated image, do not modify, return -1");
      return -1;
    case TargetResult::AllocFailed:
      return -1;
  }
  image.SetResolution(DpiFromPelsPerMeter(h.biXPelsPerMeter), DpiFromPelsPerMeter(h.biYPelsPerMeter));

  if (!SeekTo(file, extent, fh.offset)) {
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1");
    return -1;
  }
  // Padding is at most 3 bytes: a width of 5 in a row of 8 leaves 3.
  uint8_t pad[3];
  const size_t padBytes = static_cast<size_t>(rowBytes) - static_cast<size_t>(width);
  // A bottom-up file delivers the last image row first, so file row i goes to height - 1 - i.
  for (int32_t i = 0; i < height; ++i) {
    uint8_t* row = image.GetLine(topDown ? i : height - 1 - i);
    // The padding goes into its own buffer, so no more than width bytes are written into an image
    // row.
    if (!ReadExact(file, row, static_cast<size_t>(width)) || !ReadExact(file, pad, padBytes)) {
      Fail("ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1");
      return -1;
    }
  }

  std::unique_ptr<LOGPALETTE> logPal(new (std::nothrow) LOGPALETTE);
  if (!logPal) {
    // The pixels are already loaded at this point, so they are released to avoid handing back an
    // image without its palette.
    image.Free();
    return -1;
  }
  logPal->palVersion = kPaletteVersion;
  logPal->palNumEntries = 256;
  // The file stores blue first and the palette entry wants red first. For i = 1 the bytes 6, 5 and
  // 4 become red, green and blue, and byte 7 the flags.
  for (int i = 0; i < 256; ++i)
    logPal->palPalEntry[i] = PALETTEENTRY{table[4 * i + 2], table[4 * i + 1], table[4 * i], table[4 * i + 3]};
  image.SetPalette(nullptr);
  HPALETTE palette = image_gdi::CreatePalette(logPal.get());
  if (!palette) {
    image.Free();
    Fail("ImgCodec_BMP::OnLoad(): img.hColal == NULL, return -1");
    return -1;
  }
  image.SetPalette(palette);
  return 0;
}

int16_t ImgCodec_BMP::OnLoad24(FILE* file, Img24Bit& image, bool lastRowFirst) {
  using namespace bmp;
  const StreamExtent extent = MeasureStream(file);
  FileHeader fh;
  BITMAPINFOHEADER h;
  if (!ReadHeaders(file, fh, h, 24)) return -1;
  const bool topDown = h.biHeight < 0;
  const uint32_t rows = AbsHeight(h.biHeight);
  // Set before the size check, so a load that fails later may already have changed the resolution.
  image.SetResolution(DpiFromPelsPerMeter(h.biXPelsPerMeter), DpiFromPelsPerMeter(h.biYPelsPerMeter));
  // Three bytes per pixel rounded up to a multiple of four: a width of 5 gives 15, padded to 16.
  const uint64_t stride = (static_cast<uint64_t>(h.biWidth > 0 ? h.biWidth : 0) * 3 + 3) / 4 * 4;
  if (!PixelsFit(extent, fh.offset, h.biWidth, rows, stride, 3)) {
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1");
    return -1;
  }
  const int32_t width = h.biWidth;
  const int32_t height = static_cast<int32_t>(rows);
  switch (PrepareTarget(image, width, height, lastRowFirst)) {
    case TargetResult::Ready:
      break;
    case TargetResult::Lent:
      Fail("ImgCodec_BMP::OnLoad(): externally allocated memory, return -1");
      return -1;
    case TargetResult::AllocFailed:
      Fail("ImgCodec_BMP::OnLoad(): Error during Allocation, return -1");
      return -1;
  }
  if (!SeekTo(file, extent, fh.offset)) {
    Fail("ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1");
    return -1;
  }
  // Unlike in OnLoad, each row is read with its padding straight into the image, so the image's
  // rows must hold at least stride bytes.
  for (int32_t i = 0; i < height; ++i) {
    if (!ReadExact(file, image.GetLine(topDown ? i : height - 1 - i), static_cast<size_t>(stride))) {
      Fail("ImgCodec_BMP::OnLoad(): could not read bitmap pixels, return -1");
      return -1;
    }
  }
  return 0;
}
