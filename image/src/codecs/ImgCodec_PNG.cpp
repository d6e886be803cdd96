/*
 * Saves and loads 8-bit and 24-bit images as PNG by driving libpng over an open FILE. Each call
 * builds one CallContext, which libpng hands back to the callbacks and which carries the file, the
 * last error text and the last bytes read. A save collects palette and row pointers first, then
 * WritePng makes the libpng write calls. A load lets ReadPngHeader check and describe the file,
 * then allocates the image, then has ReadPngPixels fill it. libpng reports errors by long jump, so
 * each of these helpers sets its own jump target and turns an error into false, after which the
 * caller logs the text.
 */
#include "image/ImgCodec_PNG.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "codecs/file_io.h"
#include "codecs/png_text.h"
#include "core/img_log.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"

using namespace image_gdi;
using namespace image_detail;

namespace {

constexpr const char* kChannel = "ImgCodec_PNG";
// Together with kScreenGamma this gives 0.45455 * 2.2 = 1.00001, so a picture at this file gamma
// passes through the gamma step practically unchanged.
constexpr double kFileGamma = 0.45455;
constexpr double kScreenGamma = 2.2;
// Deflate cannot expand data by more than about 1032 times, so a picture larger than that many
// times the remaining file cannot be in it.
constexpr uint64_t kMaxInflateRatio = 1100;
// Largest ancillary chunk (text, profile, unknown) libpng may hold in memory, and how many of them
// it stores; text has a budget of its own (png_text.h).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxStoredChunks = 1000;

// Per-call state that the libpng callbacks reach through the error and I/O pointers.
struct CallContext {
  // Filled by OnError just before it jumps; the saving or loading method logs it after the helper
  // has returned false.
  char errorText[260] = {0};
  FILE* file = nullptr;
  uint8_t lastRead[4] = {0};  // after a chunk: its CRC
};

// An unknown choice, including 0, means no filtering. Choice 5 lets libpng pick a filter for each
// row.
int FilterMask(int32_t choice) {
  switch (choice) {
    case 1:
      return PNG_FILTER_SUB;
    case 2:
      return PNG_FILTER_UP;
    case 3:
      return PNG_FILTER_AVG;
    case 4:
      return PNG_FILTER_PAETH;
    case 5:
      return PNG_ALL_FILTERS;
    default:
      return PNG_FILTER_NONE;
  }
}

// The picture must fit an image and be small enough to have come from the remaining file.
bool SizeAcceptable(uint64_t rowBytes, uint64_t height, const StreamExtent& extent) {
  // Cannot wrap: libpng keeps both dimensions below 2^31, so even three bytes a pixel stay under
  // 2^64.
  uint64_t bytes = rowBytes * height;
  // The upper limit also lets the loaders cast width and height to int32_t without loss.
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return false;
  // A negative length means the size of the stream is unknown, so only the absolute limit applies.
  // Otherwise 1000 remaining bytes admit at most 1,100,000 bytes of pixels.
  if (extent.length < 0) return true;
  return bytes <= static_cast<uint64_t>(extent.length) * kMaxInflateRatio;
}

// Walks the chunk list of a seekable file once: a chunk whose length runs past the end is refused
// before libpng allocates for it. Leaves the file where it was.
bool ChunksFitFile(FILE* file, const StreamExtent& extent) {
  if (extent.length < 0) return true;
  // The chunk list starts after the 8-byte PNG signature, whose content is left for libpng to
  // check.
  uint64_t at = 8;
  bool fits = true;
  for (;;) {
    uint8_t head[8];
    if (at + 8 > static_cast<uint64_t>(extent.length) || !SeekTo(file, extent, at) ||
        !ReadExact(file, head, 8))
      break;  // a short tail is libpng's to report
    // The length is stored high byte first, followed by the four-letter chunk type.
    const uint64_t length =
        (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. An IHDR at 8 with 13
    // data bytes ends at 8 + 12 + 13 = 33, where the next chunk begins. The 64-bit sum cannot wrap
    // on a huge length.
    if (at + 12 + length > static_cast<uint64_t>(extent.length)) {
      fits = false;
      break;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  // The seek stands first so that the file is rewound even when a chunk was refused. A failed
  // rewind counts as a refusal, since libpng would start reading in the wrong place.
  return SeekTo(file, extent, 0) && fits;
}

void Log(int level, const char* format, const char* a) {
  ImgLog(kChannel, ChannelConfig::Always255, level, format, a);
}

}  // namespace

ImgCodec_PNG::ImgCodec_PNG() = default;

// The text is built on the first call and lives until the program ends, so the caller must not
// free the pointer.
const char* ImgCodec_PNG::GetVersionText() {
  static const std::string text = std::string("libpng ") + PNG_LIBPNG_VER_STRING + ", zlib " + ZLIB_VERSION;
  return text.c_str();
}

// libpng requires that an error handler does not return. This one stores the message, cut to the
// buffer size if need be, and jumps to the target set last, so that target's function must still
// be running.
void ImgCodec_PNG::OnError(png_struct_def* png, const char* message) {
  auto* ctx = static_cast<CallContext*>(png_get_error_ptr(png));
  if (ctx)
    std::snprintf(ctx->errorText, sizeof ctx->errorText, "PNG Codec Error: %s", message ? message : "");
  png_longjmp(png, 1);
}

// Warnings are dropped; libpng carries on after them.
void ImgCodec_PNG::OnWarning(png_struct_def*, const char*) {}

// Delivers exactly the requested bytes or raises an error, so the end of the file in mid-picture
// ends the load.
void ImgCodec_PNG::ReadData(png_struct_def* png, unsigned char* data, size_t length) {
  auto* ctx = static_cast<CallContext*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, ctx->file) != length) png_error(png, "Read Error/Premature End");
  if (length >= 4) {
    std::memcpy(ctx->lastRead, data + length - 4, 4);
  } else {
    // A short read shifts the older bytes down to make room: with 1 2 3 4 held, reading the single
    // byte 5 leaves 2 3 4 5. This way lastRead holds the last four bytes however libpng splits its
    // reads.
    std::memmove(ctx->lastRead, ctx->lastRead + length, 4 - length);
    std::memcpy(ctx->lastRead + 4 - length, data, length);
  }
}

void ImgCodec_PNG::WriteData(png_struct_def* png, unsigned char* data, size_t length) {
  auto* ctx = static_cast<CallContext*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, ctx->file) != length) png_error(png, "Write Error");
}

// Nothing to do: the data has already gone to the FILE, which does its own buffering.
void ImgCodec_PNG::FlushData(png_struct_def*) {}

// Replaces the codec's comments with those of the file. Needs an info struct that png_read_info
// has filled. The result stays in the codec, so a later save with the same codec writes these
// comments out again.
void ImgCodec_PNG::ReadComments(png_struct_def* png, png_info_def* info) {
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  // A file without text has count 0, which drops comments left from an earlier load.
  comments.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The strings are copied because libpng's text goes away with its structs.
    comments[i].first = text[i].key ? text[i].key : "";
    // libpng keeps an international text's length apart from the others'.
    const size_t length =
        text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
    comments[i].second = text[i].text ? std::string(text[i].text, length) : std::string();
    ImgLog(kChannel, ChannelConfig::Always255, 32, "ReadComments(): read text[%d]=('%s', '%s')", i,
           comments[i].first.c_str(), comments[i].second.c_str());
  }
}

// Hands the comments to libpng, which writes them in png_write_info, so this must run before that
// call.
void ImgCodec_PNG::WriteComments(png_struct_def* png, png_info_def* info) {
  if (comments.empty()) return;
  std::vector<png_text> text(comments.size());
  for (size_t i = 0; i < comments.size(); ++i) {
    std::memset(&text[i], 0, sizeof(png_text));
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    // png_text wants non-const pointers, but libpng only reads through them here.
    text[i].key = const_cast<char*>(comments[i].first.c_str());
    text[i].text = const_cast<char*>(comments[i].second.c_str());
    text[i].text_length = comments[i].second.size();
    ImgLog(kChannel, ChannelConfig::Always255, 32, "WriteComments(): wrote text[%d]=('%s', '%s')",
           static_cast<int>(i), comments[i].first.c_str(), comments[i].second.c_str());
  }
  // libpng makes its own copies of keys and texts, so the local vector may end with this method.
  png_set_text(png, info, text.data(), static_cast<int>(text.size()));
}

void ImgCodec_PNG::SetTimeChunk(png_struct_def* png, png_info_def* info) {
  if (!writeTime) return;
  png_time t;
  // Stores the current time as UTC.
  png_convert_from_time_t(&t, std::time(nullptr));
  png_set_tIME(png, info, &t);
}

namespace {

// The libpng part of a save. Only plain data lives in this frame, since an error leaves it by a
// long jump; everything with a destructor belongs to the caller.
bool WritePng(ImgCodec_PNG& codec, CallContext& ctx, png_structp png, png_infop info, int width, int height,
              int colorType, const png_color* palette, uint32_t xres, uint32_t yres, png_bytepp rows,
              bool bgr) {
  // Execution comes back here with a nonzero value when a later libpng call in this function
  // fails.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &ctx, ImgCodec_PNG::WriteData, ImgCodec_PNG::FlushData);
  // The header has to be set first, because libpng checks the palette against the color type and
  // bit depth.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colorType,
               codec.interlace == 1 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 256);
  png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_ABSOLUTE);
  png_set_compression_level(png, codec.compressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, FilterMask(codec.filter));
  codec.WriteComments(png, info);
  png_set_pHYs(png, info, static_cast<png_uint_32>(PelsPerMeter(xres)),
               static_cast<png_uint_32>(PelsPerMeter(yres)), PNG_RESOLUTION_METER);
  codec.SetTimeChunk(png, info);
  // Writes everything set so far, up to the start of the pixel data. Palette, comments, resolution
  // and time have to be in the info struct by now.
  png_write_info(png, info);
  // 24-bit rows are held as blue, green, red, while PNG stores red first. libpng swaps while
  // writing and leaves the image itself unchanged.
  if (bgr) png_set_bgr(png);
  // Goes over the rows several times by itself when interlacing is on, so it needs pointers to all
  // rows at once.
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// Owns the two libpng write structs and frees them on every way out of a save. It keeps a pointer
// to the context, so the context must be declared before it and outlive it. Check Made() before
// use, as either creation can fail.
struct WriteStructs {
  explicit WriteStructs(CallContext& ctx) {
    png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, ImgCodec_PNG::OnError, ImgCodec_PNG::OnWarning);
    if (png) info = png_create_info_struct(png);
  }
  bool Made() const { return png && info; }
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Works after a partial creation too: info is passed on only if it exists.
  ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Counterpart of WriteStructs for loading, with the same rules on lifetime and on Made().
struct ReadStructs {
  explicit ReadStructs(CallContext& ctx) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, ImgCodec_PNG::OnError, ImgCodec_PNG::OnWarning);
    if (png) info = png_create_info_struct(png);
  }
  bool Made() const { return png && info; }
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// What the header and optional chunks of a file said, filled before any allocation.
struct PngHeader {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  // Points into memory owned by the libpng structs and is null for gray and 24-bit files. Not to
  // be freed or used after ReadStructs is gone.
  png_colorp palette = nullptr;
  int paletteCount = 0;
};

// Accepts only 8 bits a channel: RGB when want24 is set, otherwise gray or a palette of exactly
// 256 colors, the size OnSave writes. xres and yres come in with the image's values and keep them
// if the file gives no resolution per meter.
bool ReadPngHeader(ImgCodec_PNG& codec, CallContext& ctx, PngTextReader& texts, png_structp png,
                   png_infop info, PngHeader& h, bool want24, const StreamExtent& extent, uint32_t& xres,
                   uint32_t& yres) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &ctx, ImgCodec_PNG::ReadData);
  // The limits and the text reader have to be in place before png_read_info, which is where the
  // chunks get parsed.
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxStoredChunks);
  texts.Install(png, info);
  if (!ChunksFitFile(ctx.file, extent))
    png_error(png, "Read Error/Premature End: chunk longer than the file");
  png_read_info(png, info);
  png_get_IHDR(png, info, &h.width, &h.height, &h.bitDepth, &h.colorType, nullptr, nullptr, nullptr);
  if (h.bitDepth != 8) png_error(png, "Image bit depth not supported");
  if (want24) {
    if (h.colorType != PNG_COLOR_TYPE_RGB) png_error(png, "Image color type not supported");
  } else if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
    if (!png_get_PLTE(png, info, &h.palette, &h.paletteCount) || h.paletteCount != 256)
      png_error(png, "Image palette count not supported");
  } else if (h.colorType != PNG_COLOR_TYPE_GRAY) {
    png_error(png, "Image color type not supported");
  }
  // Size of an image line in memory, not in the file. Lines are padded to a multiple of 4 bytes:
  // an 8-bit width of 5 gives 8, a 24-bit width of 5 gives 15, then 16.
  uint64_t rowBytes =
      want24 ? static_cast<uint64_t>(h.width) * 3 : (static_cast<uint64_t>(h.width) + 3) / 4 * 4;
  if (want24) rowBytes = (rowBytes + 3) / 4 * 4;
  // Comes before the comments are copied and before the caller allocates the image.
  if (!SizeAcceptable(rowBytes, h.height, extent)) png_error(png, "Image size not supported");
  codec.ReadComments(png, info);
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &px, &py, &unit) && unit == PNG_RESOLUTION_METER) {
    // The file holds an unsigned value but the conversion takes a signed one, so larger values are
    // capped instead of turning negative.
    xres = DpiFromPelsPerMeter(static_cast<int32_t>(px > 0x7FFFFFFFu ? 0x7FFFFFFFu : px));
    yres = DpiFromPelsPerMeter(static_cast<int32_t>(py > 0x7FFFFFFFu ? 0x7FFFFFFFu : py));
  }
  return true;
}

// Fills the rows, which must be one valid pointer per picture row, each with room for a full line.
// Runs after ReadPngHeader on the same structs.
bool ReadPngPixels(png_structp png, png_infop info, png_bytepp rows, bool bgr) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (bgr) png_set_bgr(png);
  double gamma = kFileGamma;
  int intent = 0;
  double fileGamma = 0.0;
  // An sRGB chunk outranks a gAMA chunk. Without either, or with a gamma of zero, kFileGamma
  // stands.
  if (!png_get_sRGB(png, info, &intent) && png_get_gAMA(png, info, &fileGamma) && fileGamma > 0.0)
    gamma = fileGamma;
  png_set_gamma(png, kScreenGamma, gamma);
  // Must precede png_read_update_info, which fixes the transformations. It lets png_read_image
  // combine the passes of an interlaced file.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_read_image(png, rows);
  return true;
}

// Sends the codec's own errors through OnError, so that errorText gets the same form as libpng's
// messages. It needs a jump target of its own because those set by the other helpers ended with
// them. The result is false, as png_error does not return.
bool RaiseInsideJump(png_structp png, const char* message) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_error(png, message);
  return true;
}

}  // namespace

// Writes gray or palette PNG. An image without a palette counts as gray.
int16_t ImgCodec_PNG::OnSave(FILE* file, const Img8Bit& image) {
  CallContext ctx;
  ctx.file = file;
  WriteStructs s(ctx);
  if (!s.Made()) return IMG_PNG_ERROR;

  int colorType = PNG_COLOR_TYPE_GRAY;
  std::vector<png_color> palette;
  bool ok = true;
  if (image.GetPalette()) {
    PALETTEENTRY entries[256];
    if (GetPaletteEntries(image.GetPalette(), 0, 256, entries) < 256) {
      ok = RaiseInsideJump(s.png, "Img8Bit GetPaletteEntries error");
    } else {
      // A palette where entry i is (i, i, i) for all 256 entries adds nothing, so the file becomes
      // plain gray. One different entry, as in an inverted ramp, keeps the palette.
      bool grey = true;
      for (int i = 0; i < 256 && grey; ++i)
        grey = entries[i].peRed == i && entries[i].peGreen == i && entries[i].peBlue == i;
      if (!grey) {
        colorType = PNG_COLOR_TYPE_PALETTE;
        palette.resize(256);
        for (int i = 0; i < 256; ++i)
          palette[i] = png_color{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
      }
    }
  }
  if (ok && (!image.GetMemPtr() || image.GetWidth() <= 0 || image.GetHeight() <= 0))
    ok = RaiseInsideJump(s.png, "Image has no pixels");
  if (ok) {
    // libpng takes the rows top first through this table and does not need them to be adjacent in
    // memory.
    std::vector<png_bytep> rows(static_cast<size_t>(image.GetHeight()));
    for (int32_t r = 0; r < image.GetHeight(); ++r) rows[r] = image.GetLine(r);
    ok = WritePng(*this, ctx, s.png, s.info, image.GetWidth(), image.GetHeight(), colorType,
                  palette.empty() ? nullptr : palette.data(), image.GetXResolution(), image.GetYResolution(),
                  rows.data(), false);
  }
  if (!ok) {
    Log(1, "OnSave(): could not save to PNG file ('%s')", ctx.errorText);
    return IMG_PNG_ERROR;
  }
  return 0;
}

int16_t ImgCodec_PNG::OnSave24(FILE* file, const Img24Bit& image) {
  CallContext ctx;
  ctx.file = file;
  WriteStructs s(ctx);
  if (!s.Made()) return IMG_PNG_ERROR;
  bool ok = true;
  if (!image.GetMemPtr() || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
    ok = RaiseInsideJump(s.png, "Image has no pixels");
  } else {
    std::vector<png_bytep> rows(static_cast<size_t>(image.GetHeight()));
    for (int32_t r = 0; r < image.GetHeight(); ++r) rows[r] = image.GetLine(r);
    ok = WritePng(*this, ctx, s.png, s.info, image.GetWidth(), image.GetHeight(), PNG_COLOR_TYPE_RGB, nullptr,
                  image.GetXResolution(), image.GetYResolution(), rows.data(), true);
  }
  if (!ok) {
    Log(1, "OnSave(): could not save to PNG file ('%s')", ctx.errorText);
    return IMG_PNG_ERROR;
  }
  return 0;
}

// Empties the image first, and again through fail(), so that a failed load does not leave half a
// picture behind.
int16_t ImgCodec_PNG::OnLoad(FILE* file, Img8Bit& image, bool lastRowFirst) {
  image.Free();
  image.SetBitmapInfo(nullptr);
  // Measured before anything is read, so that offsets and the remaining length count from the
  // start of the PNG.
  const StreamExtent extent = MeasureStream(file);
  CallContext ctx;
  ctx.file = file;
  ReadStructs s(ctx);
  if (!s.Made()) return IMG_PNG_ERROR;

  // Logs what OnError stored, so own errors call RaiseInsideJump first.
  auto fail = [&]() {
    Log(1, "OnLoad(): could not load from PNG file ('%s')", ctx.errorText);
    image.Free();
    image.SetBitmapInfo(nullptr);
    return IMG_PNG_ERROR;
  };

  PngHeader h;
  uint32_t xres = image.GetXResolution(), yres = image.GetYResolution();
  PngTextReader texts(ctx.lastRead);
  if (!ReadPngHeader(*this, ctx, texts, s.png, s.info, h, false, extent, xres, yres)) return fail();
  image.SetResolution(xres, yres);

  // The colors are copied out of libpng's memory here. They are used twice: for the bitmap header
  // and for the palette at the end. Gray files get the ramp (i, i, i).
  PALETTEENTRY entries[256];
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    entries[i] = h.palette ? PALETTEENTRY{h.palette[i].red, h.palette[i].green, h.palette[i].blue, 0}
                           : PALETTEENTRY{v, v, v, 0};
  }
  // The image takes the padded width, so 5 columns become 8. libpng fills only the first h.width
  // bytes of each line.
  const int32_t width = static_cast<int32_t>((h.width + 3) / 4 * 4);
  const int32_t height = static_cast<int32_t>(h.height);
  std::unique_ptr<BITMAPINFO> info(new (std::nothrow) BITMAPINFO);
  if (!info) {
    RaiseInsideJump(s.png, "Memory alloc");
    return fail();
  }
  std::memset(info.get(), 0, sizeof(BITMAPINFO));
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  for (int i = 0; i < 256; ++i)
    info->bmiColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  image.SetBitmapInfo(std::move(info));

  image.iwidth = width;
  image.iheight = height;
  // Alloc is given no size, so the dimensions are stored just before it and set back to zero if it
  // fails.
  if (image.Alloc(lastRowFirst) != 0) {
    image.iwidth = image.iheight = 0;
    RaiseInsideJump(s.png, "Memory alloc");
    return fail();
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int32_t r = 0; r < height; ++r) rows[r] = image.GetLine(r);
  if (!ReadPngPixels(s.png, s.info, rows.data(), false)) return fail();

  std::unique_ptr<LOGPALETTE> logPal(new (std::nothrow) LOGPALETTE);
  if (!logPal) {
    RaiseInsideJump(s.png, "Memory alloc");
    return fail();
  }
  logPal->palVersion = kPaletteVersion;
  logPal->palNumEntries = 256;
  std::memcpy(logPal->palPalEntry, entries, sizeof entries);
  image.SetPalette(nullptr);
  HPALETTE palette = image_gdi::CreatePalette(logPal.get());
  if (!palette) {
    RaiseInsideJump(s.png, "Create palette");
    return fail();
  }
  image.SetPalette(palette);
  return 0;
}

// Works like OnLoad, but without palette or bitmap header, and the width stays that of the file.
// Only line padding is added, not columns.
int16_t ImgCodec_PNG::OnLoad24(FILE* file, Img24Bit& image, bool lastRowFirst) {
  image.Free();
  const StreamExtent extent = MeasureStream(file);
  CallContext ctx;
  ctx.file = file;
  ReadStructs s(ctx);
  if (!s.Made()) return IMG_PNG_ERROR;

  auto fail = [&]() {
    Log(1, "OnLoad(): could not load from PNG file ('%s')", ctx.errorText);
    image.Free();
    return IMG_PNG_ERROR;
  };
  PngHeader h;
  uint32_t xres = image.GetXResolution(), yres = image.GetYResolution();
  PngTextReader texts(ctx.lastRead);
  if (!ReadPngHeader(*this, ctx, texts, s.png, s.info, h, true, extent, xres, yres)) return fail();
  image.SetResolution(xres, yres);
  image.iwidth = static_cast<int32_t>(h.width);
  image.iheight = static_cast<int32_t>(h.height);
  if (image.Alloc(lastRowFirst) != 0) {
    image.iwidth = image.iheight = 0;
    RaiseInsideJump(s.png, "Memory alloc");
    return fail();
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.GetHeight()));
  for (int32_t r = 0; r < image.GetHeight(); ++r) rows[r] = image.GetLine(r);
  // The last argument has libpng deliver blue first, the order OnSave24 expects.
  if (!ReadPngPixels(s.png, s.info, rows.data(), true)) return fail();
  return 0;
}
