/*
 * Saves and loads 8-bit gray images as uncompressed little-endian TIFF; 24-bit images are refused.
 * A save writes a header of fixed layout and then the pixels as one strip. A load reads the
 * directory at offset 8 into a Directory, checks it, and turns the strip table into one verified
 * offset per strip before the image is allocated. Only then are the rows read strip by strip and a
 * gray palette attached. Since a pixel is one byte, a width serves as the byte length of a row
 * throughout.
 */
#include "image/ImgCodec_TIF.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codecs/file_io.h"
#include "codecs/load_target.h"
#include "core/img_log.h"
#include "foundation/vlThreadSleep.h"
#include "image/Img8Bit.h"

using namespace image_gdi;
using namespace image_detail;

namespace {

constexpr const char* kChannel = "ImgCodec_TIF";
// The offsets follow from what OnSave writes: 8 bytes of header, 2 for the entry count, 14 entries
// of 12 and 4 for the next-directory link make 182. Two resolutions of 8 bytes lead to 190 and
// 198, and the 41-byte notice ends at 239. One more entry would move all four offsets by 12.
constexpr uint32_t kStripOffset = 239;
constexpr uint32_t kXResOffset = 182;
constexpr uint32_t kYResOffset = 190;
constexpr uint32_t kNoticeOffset = 198;
constexpr uint32_t kNoticeLength = 41;
// The maker's notice; NUL bytes fill it up to 41.
constexpr char kNotice[] = "Velmora Orva scanner image";
static_assert(sizeof(kNotice) <= kNoticeLength, "notice fits its field");

// Type codes as the TIFF format numbers them.
enum FieldType : uint16_t { ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };

void Fail(const char* text) {
  ImgLog(kChannel, ChannelConfig::Always255, 1, "%s", text);
}

// Appends one 12-byte directory entry. A SHORT fills the first two bytes of the 4-byte value field
// and the rest is zero. For data that does not fit the field, value is the file offset of the
// data.
void PutEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  PutU16(out, tag);
  PutU16(out, type);
  PutU32(out, count);
  if (type == SHORT) {
    PutU16(out, value);
    PutU16(out, 0);
  } else {
    PutU32(out, value);
  }
}

// Directory values needed for loading. Zero stands for a tag that was not found, which OnLoad
// refuses for the size, depth, compression and strip offset.
struct Directory {
  uint32_t width = 0, height = 0, bitsPerSample = 0, compression = 0, stripOffset = 0;
  // The default for rowsPerStrip exceeds any real height, so RowsPerStrip turns a missing tag into
  // one strip for the whole image.
  uint32_t stripCount = 0, rowsPerStrip = 0xFFFFFFFFu;
  uint16_t stripType = LONG;
  uint32_t xResOffset = 0, yResOffset = 0, unit = 0;
  bool hasXRes = false, hasYRes = false;
};

// Resolution at offset in dots per inch; false on a short read; keep stays true when the unit or
// denominator gives nothing usable.
bool ReadResolution(FILE* file, const StreamExtent& extent, uint32_t offset, uint32_t unit, uint32_t& dpi,
                    bool& keep) {
  uint8_t b[8];
  if (!SeekTo(file, extent, offset) || !ReadExact(file, b, sizeof b)) return false;
  uint32_t num = GetU32(b), den = GetU32(b + 4);
  // Set anew on each call, so the outcome for x does not carry over to y.
  keep = true;
  if (den == 0) return true;
  if (unit == 2) {
    dpi = num / den;
    keep = false;
  } else if (unit == 3) {
    // Converts dots per centimeter. For 118/1 this is 118.5 * 2.54 = 300.99; the half makes up for
    // what the whole-number division cuts off.
    dpi = SaturateUInt32((num / den + 0.5) * 2.54);
    keep = false;
  }
  return true;
}

// The result lies between 1 and the height, so callers can divide by it. This needs a height above
// zero, which OnLoad has checked.
uint32_t RowsPerStrip(const Directory& d) {
  return d.rowsPerStrip == 0 || d.rowsPerStrip > d.height ? d.height : d.rowsPerStrip;
}

// The strip-offset table as the entry gives it: count entries of SHORT or LONG, in the entry's own
// value field when they fit there. False when it lies outside the file.
bool ReadOffsetTable(FILE* file, const StreamExtent& extent, const Directory& d, std::vector<uint32_t>& out) {
  // The size test comes before the allocation, so a huge strip count cannot claim more memory than
  // the file is long. It relies on a length that is not negative.
  const size_t size = d.stripType == SHORT ? 2 : 4;
  if ((d.stripType != SHORT && d.stripType != LONG) ||
      uint64_t(d.stripCount) * size > static_cast<uint64_t>(extent.length))
    return false;
  std::vector<uint8_t> table(uint64_t(d.stripCount) * size);
  if (table.size() <= 4) {
    // Lays the value field out again as file bytes, low byte first. Two SHORT offsets in
    // 0x00C80008 come out as 8 and 200.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(d.stripOffset >> (8 * i));
  } else if (!SeekTo(file, extent, d.stripOffset) || !ReadExact(file, table.data(), table.size())) {
    return false;
  }
  out.resize(d.stripCount);
  for (size_t s = 0; s < out.size(); ++s) out[s] = size == 2 ? GetU16(&table[s * 2]) : GetU32(&table[s * 4]);
  return true;
}

// Where row lies when strips of rowsPerStrip rows start at offsets.
uint64_t RowOffset(const std::vector<uint32_t>& offsets, uint32_t rowsPerStrip, uint32_t width,
                   uint32_t row) {
  // With 10 rows a strip and a width of 100, row 23 is the fourth row of strip 2, at offsets[2] +
  // 300.
  return offsets[row / rowsPerStrip] + uint64_t(row % rowsPerStrip) * width;
}

// The offset of each strip the image needs, each checked to hold its rows inside the file. A table
// too short for the image is refused. A table longer than the rows per strip ask for is read only
// when it puts every row where the rows per strip put it (strips one after the other); otherwise
// one of the two is wrong and the rows would load from the wrong places.
bool ReadStripOffsets(FILE* file, const StreamExtent& extent, const Directory& d,
                      std::vector<uint32_t>& out) {
  const uint32_t rowsPerStrip = RowsPerStrip(d);
  // Rounded up, since the last strip may be shorter: 100 rows at 30 a strip need 4 strips.
  const uint64_t needed = (uint64_t(d.height) + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<uint32_t> table;
  if (d.stripCount < needed || !ReadOffsetTable(file, extent, d, table)) return false;
  // Also keeps the subtraction from the file length further down from wrapping.
  for (uint64_t s = 0; s < table.size(); ++s)
    if (table[s] > static_cast<uint64_t>(extent.length)) return false;
  if (d.stripCount != needed) {
    // Rows per strip as the table length suggests: 5 strips for 100 rows give 20. The count must
    // lead back to the same table length; 7 strips for 10 rows give 2, which needs only 5 strips,
    // so that is refused.
    const uint32_t counted = static_cast<uint32_t>((uint64_t(d.height) + d.stripCount - 1) / d.stripCount);
    if ((uint64_t(d.height) + counted - 1) / counted != d.stripCount ||
        uint64_t(d.height) * d.width > static_cast<uint64_t>(extent.length))
      return false;
    // The size test above bounds this loop, as the height cannot exceed the file length here. Both
    // lookups stay inside the table.
    for (uint32_t r = 0; r < d.height; ++r)
      if (RowOffset(table, rowsPerStrip, d.width, r) != RowOffset(table, counted, d.width, r)) return false;
  }
  out.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(needed));
  for (uint64_t s = 0; s < needed; ++s) {
    // The last strip holds what is left: 100 - 3 * 30 = 10 rows in the example of 100 rows at 30.
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, d.height - s * rowsPerStrip);
    if (rows * d.width > static_cast<uint64_t>(extent.length) - out[s]) return false;
  }
  return true;
}

}  // namespace

int16_t ImgCodec_TIF::OnSave24(FILE*, const Img24Bit&) {
  return -1;
}
int16_t ImgCodec_TIF::OnLoad24(FILE*, Img24Bit&, bool) {
  return -1;
}

// Builds the whole header in memory, so that it goes out in one write, then appends the pixels.
// Returns -1 if the image is empty or too large, or if a write fails.
int16_t ImgCodec_TIF::OnSave(FILE* file, const Img8Bit& image) {
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  // Width and height travel as SHORT values.
  if (!image.GetMemPtr() || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return -1;
  // Fits in 32 bits, because 65535 * 65535 is still below 2^32.
  const uint32_t pixels = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  std::vector<uint8_t> head;
  head.reserve(kStripOffset);
  // "II" marks little-endian order, 42 is the TIFF signature, and 8 is where the directory starts.
  // OnLoad accepts only this beginning.
  head.push_back('I');
  head.push_back('I');
  PutU16(head, 42);
  PutU32(head, 8);
  // Must equal the number of PutEntry calls below, and TIFF wants the tags in ascending order.
  PutU16(head, 14);
  PutEntry(head, 254, LONG, 1, 0);
  PutEntry(head, 256, SHORT, 1, static_cast<uint32_t>(w));
  PutEntry(head, 257, SHORT, 1, static_cast<uint32_t>(h));
  PutEntry(head, 258, SHORT, 1, 8);
  PutEntry(head, 259, SHORT, 1, 1);
  PutEntry(head, 262, SHORT, 1, 1);
  // All rows form one strip, so its offset is a single value and stands in the entry itself.
  PutEntry(head, 273, LONG, 1, kStripOffset);
  PutEntry(head, 277, SHORT, 1, 1);
  PutEntry(head, 278, SHORT, 1, static_cast<uint32_t>(h));
  PutEntry(head, 279, LONG, 1, pixels);
  PutEntry(head, 282, RATIONAL, 1, kXResOffset);
  PutEntry(head, 283, RATIONAL, 1, kYResOffset);
  // Unit 2 is the inch, so the resolutions can be written as dpi over 1.
  PutEntry(head, 296, SHORT, 1, 2);
  PutEntry(head, 33432, ASCII, kNoticeLength, kNoticeOffset);
  // No further directory follows.
  PutU32(head, 0);
  PutU32(head, image.GetXResolution());
  PutU32(head, 1);
  PutU32(head, image.GetYResolution());
  PutU32(head, 1);
  for (uint32_t i = 0; i < kNoticeLength; ++i)
    head.push_back(i < sizeof(kNotice) ? static_cast<uint8_t>(kNotice[i]) : 0);
  if (!WriteExact(file, head.data(), head.size())) return -1;

  // Packs the rows end to end to write them at once. If memory is short, the rows are written
  // singly instead, with a pause before each; the file contents are the same.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[pixels]);
  if (buffer) {
    for (int32_t r = 0; r < h; ++r)
      std::memcpy(buffer.get() + static_cast<size_t>(r) * w, image.GetLine(r), w);
    return WriteExact(file, buffer.get(), pixels) ? 0 : -1;
  }
  for (int32_t r = 0; r < h; ++r) {
    vlThread::Sleep(10);
    if (!WriteExact(file, image.GetLine(r), static_cast<size_t>(w))) return -1;
  }
  return 0;
}

// Checks everything the directory says before allocating. The file must stand at the start of the
// TIFF.
int16_t ImgCodec_TIF::OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) {
  const StreamExtent extent = MeasureStream(file);
  uint8_t head[10];
  if (!ReadExact(file, head, sizeof head)) {
    Fail("ImgCodec_TIF::OnLoad(): could not read the TIFF header");
    return -1;
  }
  static const uint8_t kHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
  if (std::memcmp(head, kHeader, sizeof kHeader) != 0) {
    Fail("ImgCodec_TIF::TIFF header corrupt! (Is it a TIFF-file?)\n");
    return -1;
  }
  // The entry count follows the 8-byte header directly, so the entries can be read in sequence
  // without a seek.
  const uint16_t n = GetU16(head + 8);
  if (n == 0) {
    Fail("ImgCodec_TIF::OnLoad A tag is missing!\n");
    return -1;
  }
  Directory d;
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t e[12];
    if (!ReadExact(file, e, sizeof e)) return -1;
    const uint16_t tag = GetU16(e);
    const uint32_t count = GetU32(e + 4);
    const uint32_t value = GetU32(e + 8);
    switch (tag) {
      case 256:
        d.width = value;
        break;
      case 257:
        d.height = value;
        break;
      case 258:
        d.bitsPerSample = value;
        break;
      case 259:
        d.compression = value;
        break;
      case 273:
        d.stripOffset = value;
        d.stripCount = count;
        // The type is kept because the table may consist of 2-byte or 4-byte offsets.
        d.stripType = GetU16(e + 2);
        break;
      case 278:
        // A SHORT occupies only the first half of the value field, so the other two bytes are left
        // out.
        d.rowsPerStrip = GetU16(e + 2) == SHORT ? GetU16(e + 8) : value;
        break;
      case 282:
        d.xResOffset = value;
        d.hasXRes = true;
        break;
      case 283:
        d.yResOffset = value;
        d.hasYRes = true;
        break;
      case 296:
        d.unit = value;
        break;
      default:
        break;
    }
  }
  if (!d.width || !d.height || !d.bitsPerSample || !d.compression || !d.stripOffset) {
    Fail("ImgCodec_TIF::OnLoad A tag is missing!\n");
    return -1;
  }
  if (d.bitsPerSample != 8) {
    Fail("ImgCodec_TIF::OnLoad Only 8 bit tif supported!");
    return -1;
  }
  // Compressed strips would load as garbage: refuse them.
  if (d.compression != 1) {
    Fail("ImgCodec_TIF::OnLoad Only uncompressed tif supported!");
    return -1;
  }

  uint32_t xres = image.GetXResolution(), yres = image.GetYResolution();
  bool keep = true;
  uint32_t dpi = 0;
  if (d.hasXRes) {
    if (!ReadResolution(file, extent, d.xResOffset, d.unit, dpi, keep)) return -1;
    if (!keep) xres = dpi;
  }
  if (d.hasYRes) {
    if (!ReadResolution(file, extent, d.yResOffset, d.unit, dpi, keep)) return -1;
    if (!keep) yres = dpi;
  }
  image.SetResolution(xres, yres);

  // Image lines are padded to a multiple of 4, so a width of 101 becomes 104. The product cannot
  // wrap in 64 bits, and the limit makes the later casts to int32_t hold.
  const uint64_t rounded = (static_cast<uint64_t>(d.width) + 3) / 4 * 4;
  // A stream of unknown length is refused, because the strip checks need the length.
  if (rounded * d.height > 0x7FFFFFFFu || extent.length < 0) return -1;
  // Every strip's rows must lie inside the file before anything is allocated.
  std::vector<uint32_t> strips;
  if (!ReadStripOffsets(file, extent, d, strips)) return -1;

  std::unique_ptr<BITMAPINFO> info(new (std::nothrow) BITMAPINFO);
  if (!info) return -1;
  std::memset(info.get(), 0, sizeof(BITMAPINFO));
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = 40;
  h.biWidth = static_cast<int32_t>(rounded);
  h.biHeight = static_cast<int32_t>(d.height);
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = PelsPerMeter(xres);
  h.biYPelsPerMeter = PelsPerMeter(yres);
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    info->bmiColors[i] = RGBQUAD{v, v, v, 0};
  }
  image.SetBitmapInfo(std::move(info));

  const int32_t width = static_cast<int32_t>(rounded), height = static_cast<int32_t>(d.height);
  if (PrepareTarget(image, width, height, lastRowFirst) != TargetResult::Ready) return -1;
  const uint32_t rowsPerStrip = RowsPerStrip(d);
  for (size_t s = 0; s < strips.size(); ++s) {
    if (!SeekTo(file, extent, strips[s])) return -1;
    const uint32_t first = static_cast<uint32_t>(s) * rowsPerStrip;
    const uint32_t end = std::min<uint64_t>(d.height, uint64_t(first) + rowsPerStrip);
    // Reads only the file's own width into each padded line; strips may lie anywhere in the file
    // and in any order.
    for (uint32_t r = first; r < end; ++r)
      if (!ReadExact(file, image.GetLine(static_cast<int32_t>(r)), d.width)) return -1;
  }

  // The pixels are complete by now, but an image without its palette is not returned: if either
  // step fails, it is freed again.
  std::unique_ptr<LOGPALETTE> logPal(new (std::nothrow) LOGPALETTE);
  HPALETTE palette = nullptr;
  if (logPal) {
    logPal->palVersion = kPaletteVersion;
    logPal->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
      uint8_t v = static_cast<uint8_t>(i);
      logPal->palPalEntry[i] = PALETTEENTRY{v, v, v, 0};
    }
    palette = image_gdi::CreatePalette(logPal.get());
  }
  if (!palette) {
    image.Free();
    return -1;
  }
  image.SetPalette(palette);
  return 0;
}
