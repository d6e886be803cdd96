/*
 * Provides palettes, a current device and bitmap drawing entirely in memory. A device is a
 * MemoryRaster, whose pixels StretchDIBits writes after looking up each source byte in the
 * bitmap's colour table. SetActiveDC chooses the device that GetActiveDC returns, with a built-in
 * 1 x 1 raster used when none is set. Palettes made by CreatePalette belong to the caller until
 * passed to DeleteObject.
 */
#include "image/ImgGdi.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace image_gdi {
namespace {

// The twenty static colours of a palette display: ten at the start, ten at the end.
constexpr uint8_t kStatic[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

std::vector<PALETTEENTRY> DefaultSystemPalette() {
  std::vector<PALETTEENTRY> p(256);
  for (int i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    p[i] = PALETTEENTRY{v, v, v, 0};
  }
  // The last ten go to 246 through 255, so white, the final static colour, lands on entry 255.
  for (int i = 0; i < 10; ++i) {
    p[i] = PALETTEENTRY{kStatic[i][0], kStatic[i][1], kStatic[i][2], 0};
    p[246 + i] = PALETTEENTRY{kStatic[10 + i][0], kStatic[10 + i][1], kStatic[10 + i][2], 0};
  }
  return p;
}

std::mutex g_dcLock;
HDC g_activeDC = nullptr;

HDC DefaultDC() {
  // Made once on first use and not deleted, so the pointer stays valid even while static objects
  // are being destroyed.
  static MemoryRaster* raster = [] {
    auto* r = new MemoryRaster(1, 1);
    r->systemPalette = DefaultSystemPalette();
    return r;
  }();
  return raster;
}

}  // namespace

// A negative dimension yields no pixels. The product is formed in size_t, so a large raster does
// not overflow a 32-bit int.
MemoryRaster::MemoryRaster(int32_t w, int32_t h)
    : width(w), height(h), pixels(static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0)) {}

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
  if (!logPalette || logPalette->palNumEntries == 0 || logPalette->palNumEntries > 256) return nullptr;
  auto* palette = new (std::nothrow) PaletteObject;
  if (!palette) return nullptr;
  palette->entries.assign(logPalette->palPalEntry, logPalette->palPalEntry + logPalette->palNumEntries);
  return palette;
}

uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* out) {
  if (!palette || !out || start >= palette->entries.size()) return 0;
  uint32_t n = 0;
  // Slots past the palette's end are left untouched and the return value tells how many were
  // filled, so a caller wanting defined values must clear the buffer first.
  for (; n < count && start + n < palette->entries.size(); ++n) out[n] = palette->entries[start + n];
  return n;
}

void DeleteObject(HPALETTE palette) {
  // Deleting null does nothing, so images without a palette need no check.
  delete palette;
}

HDC GetActiveDC() {
  // The lock covers only the pointer; drawing to the raster itself is not synchronised.
  std::lock_guard<std::mutex> guard(g_dcLock);
  return g_activeDC ? g_activeDC : DefaultDC();
}

void SetActiveDC(HDC dc) {
  std::lock_guard<std::mutex> guard(g_dcLock);
  g_activeDC = dc;
}

int32_t GetNumColors(HDC dc) {
  return dc ? dc->numColors : -1;
}

uint32_t GetSystemPaletteEntries(HDC dc, uint32_t start, uint32_t count, PALETTEENTRY* out) {
  if (!dc || !out) return 0;
  uint32_t n = 0;
  for (; n < count && start + n < dc->systemPalette.size(); ++n) out[n] = dc->systemPalette[start + n];
  return n;
}

// Bottom-up DIBs (positive biHeight) are addressed from their lower edge, as the window system
// does: a positive srcH names memory rows srcY .. srcY+srcH-1, the highest drawn on top. A
// negative srcH mirrors: it names the rectangle by its far edge one row beyond, so rows
// srcY+srcH-1 .. srcY-2 are drawn with the lowest on top.
int32_t StretchDIBits(HDC dc, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX,
                      int32_t srcY, int32_t srcW, int32_t srcH, const void* bits, const BITMAPINFO* info,
                      uint32_t, uint32_t) {
  // A negative srcH is legal and mirrors the picture, but destination sizes and srcW must be
  // positive.
  if (!dc || !bits || !info || dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH == 0) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount != 8 || h.biWidth <= 0 || h.biHeight == 0) return 0;
  const int64_t dibW = h.biWidth;
  const int64_t dibH = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const int64_t stride = (dibW * 8 + 31) / 32 * 4;
  const uint8_t* base = static_cast<const uint8_t*>(bits);
  const int64_t rows = srcH < 0 ? -static_cast<int64_t>(srcH) : srcH;
  int32_t drawn = 0;
  for (int32_t dy = 0; dy < dstH; ++dy) {
    int64_t y = static_cast<int64_t>(dstY) + dy;
    if (y < 0 || y >= dc->height) continue;
    // Picks the nearest lower source row without blending: stretching 3 rows to 6 gives t = 0, 0,
    // 1, 1, 2, 2.
    int64_t t = static_cast<int64_t>(dy) * rows / dstH;
    // Row counted from the DIB's lower edge.
    int64_t fromBottom = srcH > 0 ? srcY + srcH - 1 - t : srcY - rows - 1 + t;
    // Rows outside the bitmap are skipped, and the destination keeps what it had there.
    if (fromBottom < 0 || fromBottom >= dibH) continue;
    // A negative biHeight means the top row comes first in memory, so the count is turned round:
    // of 4 rows, the lowest is memory row 3.
    int64_t memRow = h.biHeight > 0 ? fromBottom : dibH - 1 - fromBottom;
    const uint8_t* src = base + memRow * stride;
    for (int32_t dx = 0; dx < dstW; ++dx) {
      int64_t x = static_cast<int64_t>(dstX) + dx;
      if (x < 0 || x >= dc->width) continue;
      int64_t sx = srcX + static_cast<int64_t>(dx) * srcW / dstW;
      if (sx < 0 || sx >= dibW) continue;
      const RGBQUAD& c = info->bmiColors[src[sx]];
      // The destination pixel is packed as 0x00RRGGBB; the table's fourth byte is dropped.
      dc->pixels[static_cast<size_t>(y) * dc->width + x] =
          (static_cast<uint32_t>(c.rgbRed) << 16) | (static_cast<uint32_t>(c.rgbGreen) << 8) | c.rgbBlue;
    }
    // Counts rows reached, even if every column was clipped away.
    ++drawn;
  }
  return drawn;
}

}  // namespace image_gdi
