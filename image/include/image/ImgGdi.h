#pragma once
// The small drawing layer the 8-bit images use in place of the window system: bitmap information
// blocks, logical palettes and a memory raster that stands for a device context.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace image_gdi {

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
// Header plus a full 256-entry colour table: 1,064 bytes.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40, "header is 40 bytes on file");
static_assert(sizeof(BITMAPINFO) == 1064, "header and colour table are 1064 bytes");

constexpr uint32_t BI_RGB = 0;
constexpr uint8_t PC_NOCOLLAPSE = 4;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint16_t kPaletteVersion = 0x300;
// A logical palette block as allocated for 256 entries (header, then the entries).
constexpr int kLogPaletteBytes = 1032;

struct LOGPALETTE {
  uint16_t palVersion;
  uint16_t palNumEntries;
  PALETTEENTRY palPalEntry[256];
};

// A palette object made from a logical palette; owned through its handle.
struct PaletteObject {
  std::vector<PALETTEENTRY> entries;
};
using HPALETTE = PaletteObject*;

// A 32-bit memory raster: the drawing target of Img::Draw. Pixels are 0x00RRGGBB, row 0 on top.
struct MemoryRaster {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  // What the raster reports as its number of colours: -1 for a true-colour raster.
  int32_t numColors = -1;
  // The system palette of a palette-based raster (used only when numColors > 0).
  std::vector<PALETTEENTRY> systemPalette;

  MemoryRaster() = default;
  MemoryRaster(int32_t w, int32_t h);
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
using HDC = MemoryRaster*;

// Makes a palette object of the first palNumEntries entries; null when the block is unusable.
HPALETTE CreatePalette(const LOGPALETTE* logPalette);
// Copies up to count entries from start on; returns how many were copied (0 for a null handle).
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* out);
void DeleteObject(HPALETTE palette);

// The raster that stands for the active window's device context; a process-wide true-colour
// raster unless a caller installs another (for palette displays). Null restores the default.
HDC GetActiveDC();
void SetActiveDC(HDC dc);
// NUMCOLORS of the raster: its numColors.
int32_t GetNumColors(HDC dc);
uint32_t GetSystemPaletteEntries(HDC dc, uint32_t start, uint32_t count, PALETTEENTRY* out);

// Copies a rectangle of an 8-bit DIB onto the raster, stretching by nearest neighbour. A negative
// srcH mirrors the source vertically. Returns the number of destination rows drawn.
int32_t StretchDIBits(HDC dc, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX,
                      int32_t srcY, int32_t srcW, int32_t srcH, const void* bits, const BITMAPINFO* info,
                      uint32_t usage, uint32_t rop);

}  // namespace image_gdi
