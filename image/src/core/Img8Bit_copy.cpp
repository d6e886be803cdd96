/*
 * Copies a whole image or a rectangle of one into another, along with its resolution, bitmap
 * header and palette. Both routines set the geometry first, then let Alloc build the block and row
 * table from it, then copy the pixels, and finish with CopyPaletteFrom, which runs even if the
 * pixel step failed.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/img_log.h"
#include "image/Img8Bit.h"

using image_detail::ChannelConfig;
using image_detail::ImgLog;

namespace {

constexpr const char* kChannel = "Img8Bit";
constexpr int32_t kKindBits = IMG_FLAG_OWN_MEMORY | IMG_FLAG_EXTERNAL_MEMORY;

std::unique_ptr<image_gdi::BITMAPINFO> CopyInfo(const image_gdi::BITMAPINFO* src) {
  std::unique_ptr<image_gdi::BITMAPINFO> copy(new (std::nothrow) image_gdi::BITMAPINFO);
  if (copy) *copy = *src;
  return copy;
}

}  // namespace

// Bitmap information and logical palette from src (steps shared by CopyFrom and ClipFrom).
void Img8Bit::CopyPaletteFrom(const Img8Bit& src, const char* who) {
  pBiInfo.reset();
  if (src.pBiInfo) {
    pBiInfo = CopyInfo(src.pBiInfo.get());
    if (!pBiInfo)
      ImgLog(kChannel, ChannelConfig::FromSettings, 1, "%s **Memory Allocation Error**, pBiInfo, size= %d",
             who, static_cast<int>(sizeof(image_gdi::BITMAPINFO)));
  }
  // The palette is rebuilt as a new object, not shared, because each image deletes its own handle.
  SetPalette(nullptr);
  if (src.hPal) {
    std::unique_ptr<image_gdi::LOGPALETTE> logPal(new (std::nothrow) image_gdi::LOGPALETTE);
    if (!logPal) {
      ImgLog(kChannel, ChannelConfig::FromSettings, 1, "%s **Memory Allocation Error**, pLogPal, size= %d",
             who, image_gdi::kLogPaletteBytes);
      return;
    }
    logPal->palVersion = image_gdi::kPaletteVersion;
    logPal->palNumEntries = 256;
    // Entries the source lacks stay zero: a 16-entry palette becomes one of 256 whose last 240
    // entries are black.
    std::memset(logPal->palPalEntry, 0, sizeof logPal->palPalEntry);
    for (uint32_t i = 0; i < 256; ++i) image_gdi::GetPaletteEntries(src.hPal, i, 1, &logPal->palPalEntry[i]);
    hPal = image_gdi::CreatePalette(logPal.get());
  }
}

int16_t Img8Bit::CopyFrom(const Img8Bit& src, bool deep, bool lastRowFirst) {
  if (&src == this) return 0;
  int32_t srcKind = src.IsAllocated() ? (src.iflags & kKindBits) : 0;
  // A deep copy of an allocated image always owns its pixels. A shallow one follows the source:
  // lent memory is shared, but owned memory is still copied, so two images never own one block.
  int32_t kind = (deep && srcKind) ? IMG_FLAG_OWN_MEMORY : srcKind;
  if ((iflags & kKindBits) != kind || isize != src.isize) Free();

  iwidth = src.iwidth;
  iheight = src.iheight;
  ibpp = src.ibpp;
  typeName = src.typeName;
  xres = src.xres;
  yres = src.yres;
  isize = src.isize;
  // The ownership bits describe this image's own memory, so they are kept; the low three bits of
  // the source are not taken over.
  iflags = (iflags & kKindBits) | (src.iflags & ~0x07);

  int16_t result = 0;
  if (kind == IMG_FLAG_EXTERNAL_MEMORY) {
    // Both images now point to the same pixels, so that memory must outlive both, and the row
    // order is the source's, not lastRowFirst.
    result = Img8Bit::SetMemPtr(src.iptr, src.IsBottomUp(), src.iwidth, src.iheight);
  } else if (kind == IMG_FLAG_OWN_MEMORY) {
    result = Alloc(lastRowFirst);
    if (result == 0 && iptr) {
      // With equal row order the blocks match byte for byte. Otherwise each row is copied by its
      // index, which reorders the rows in memory.
      if (lastRowFirst == src.IsBottomUp()) {
        std::memcpy(iptr, src.iptr, static_cast<size_t>(isize));
      } else {
        for (int32_t r = 0; r < iheight; ++r) std::memcpy(lptr[r], src.lptr[r], static_cast<size_t>(iwidth));
      }
    } else if (isize != 0) {
      ImgLog(kChannel, ChannelConfig::FromSettings, 1,
             "CopyFrom **Memory Allocation Error**, isize= %d SrcImage.GetSize= %d", isize, src.isize);
      result = -1;
    }
  }
  CopyPaletteFrom(src, "CopyFrom");
  return result;
}

int16_t Img8Bit::ClipFrom(const Img8Bit& src, bool lastRowFirst, unsigned x, unsigned y, unsigned w,
                          unsigned h) {
  if (&src == this || !src.iptr || src.iwidth <= 0 || src.iheight < 0) return -1;
  unsigned sw = static_cast<unsigned>(src.iwidth);
  unsigned sh = static_cast<unsigned>(src.iheight);
  // Subtracting after x and y are checked avoids unsigned wraparound in x + w. With a source width
  // of 100 and x of 90, w may be at most 10.
  if (!(x < sw && y <= sh && w <= sw - x && h <= sh - y)) return -1;

  Free();
  int32_t rounded = static_cast<int32_t>((w + 3u) & ~3u);
  iheight = static_cast<int32_t>(h);
  iwidth = rounded;
  ibpp = src.ibpp;
  typeName = src.typeName;
  xres = src.xres;
  yres = src.yres;
  isize = rounded * iheight;
  iflags = src.iflags & ~0x07;

  int16_t result = Alloc(lastRowFirst);
  if (result == 0) {
    // The rounded width takes in real source columns where they exist. For w = 10 the row is 12
    // wide: at x = 80 of 100 all 12 bytes are copied, at x = 90 only 10, and the last two stay
    // zero from Alloc.
    size_t n = std::min<size_t>(static_cast<size_t>(rounded), sw - x);
    for (unsigned i = 0; i < h; ++i) std::memcpy(lptr[i], src.lptr[y + i] + x, n);
  } else {
    result = -1;
  }
  CopyPaletteFrom(src, "ClipFrom");
  // The copied header describes the source; bring it to the clipped geometry.
  if (pBiInfo) {
    pBiInfo->bmiHeader.biWidth = iwidth;
    pBiInfo->bmiHeader.biHeight = iheight;
    pBiInfo->bmiHeader.biSizeImage = static_cast<uint32_t>(iheight) * ((iwidth * 8 + 31) / 32) * 4;
  }
  return result;
}
