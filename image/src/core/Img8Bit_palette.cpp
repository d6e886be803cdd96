/*
 * Builds the 256-colour table of an image and draws the image with it. CreatePalette starts from a
 * grey ramp, lets the chosen type overwrite some or all entries, and writes the result to the
 * bitmap header in pBiInfo and, if asked, to a palette handle. Draw needs that header, so it does
 * nothing until one has been created or copied.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/resolution.h"
#include "image/Img8Bit.h"

using image_detail::PelsPerMeter;

namespace {

// Colour bands of palette type 3 (red, green, blue).
constexpr uint8_t kBands[18][3] = {
    {255, 0, 0}, {255, 255, 0}, {0, 255, 0}, {0, 255, 255}, {0, 0, 255}, {255, 0, 255},
    {192, 0, 0}, {192, 192, 0}, {0, 192, 0}, {0, 192, 192}, {0, 0, 192}, {129, 0, 192},
    {128, 0, 0}, {128, 128, 0}, {0, 128, 0}, {0, 128, 128}, {0, 0, 128}, {128, 0, 128},
};

image_gdi::PALETTEENTRY Entry(uint8_t r, uint8_t g, uint8_t b, uint8_t flags) {
  return image_gdi::PALETTEENTRY{r, g, b, flags};
}

}  // namespace

int16_t Img8Bit::CreateDefaultPalette() {
  // Type 0 matches no case and leaves the grey ramp; the band and limit arguments then have no
  // effect.
  return CreatePalette(true, 0, 0, 10, 4, 128, nullptr);
}

int16_t Img8Bit::CreatePalette(bool makeHandle, unsigned type, unsigned first, unsigned perColour,
                               unsigned colours, unsigned last, const uint8_t* table) {
  using namespace image_gdi;
  pBiInfo.reset();
  if (!hPal) makeHandle = true;
  // When no new handle is made, the existing one keeps its old colours and only the header's table
  // changes.
  if (makeHandle) SetPalette(nullptr);

  std::unique_ptr<BITMAPINFO> info(new (std::nothrow) BITMAPINFO);
  if (!info) return -1;
  std::memset(info.get(), 0, sizeof(BITMAPINFO));
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = 40;
  h.biWidth = iwidth;
  h.biHeight = iheight;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<uint32_t>(iheight) * ((static_cast<uint32_t>(iwidth) * 8 + 31) / 32) * 4;
  h.biXPelsPerMeter = PelsPerMeter(xres);
  h.biYPelsPerMeter = PelsPerMeter(yres);

  HDC dc = GetActiveDC();
  // k is how many entries at each end count as static, at most 10. A count of -1 turns into a huge
  // unsigned number and is capped at 20 as well.
  unsigned k = std::min(static_cast<unsigned>(GetNumColors(dc)), 20u) / 2;

  PALETTEENTRY entries[256];
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(i);
    bool isStatic = i < k || i >= 256 - k;
    entries[i] = Entry(v, v, v, isStatic ? 0 : PC_NOCOLLAPSE);
  }
  switch (type) {
    case 1: {
      PALETTEENTRY system[256];
      // Cleared first because the device may supply fewer than 256 entries.
      std::memset(system, 0, sizeof system);
      GetSystemPaletteEntries(dc, 0, 256, system);
      for (unsigned i = 0; i < 256; ++i) {
        if (i < k || i >= 256 - k)
          entries[i] = Entry(system[i].peRed, system[i].peGreen, system[i].peBlue, 0);
      }
      break;
    }
    case 2:
      entries[0] = Entry(255, 0, 0, PC_NOCOLLAPSE);
      entries[255] = Entry(0, 0, 255, PC_NOCOLLAPSE);
      // With k = 10 these are entries 10 and 245; with k = 0 they are the two coloured ends
      // themselves.
      entries[k].peFlags = 0;
      entries[255 - k].peFlags = 0;
      break;
    case 3:
      if (first <= 255 && perColour >= 1 && perColour <= 20 && colours >= 1 && colours <= 18) {
        // The limits above keep n / perColour within the 18 bands. With first 0, 10 entries per
        // colour and 4 colours, entries 0 to 39 are set, and n = 25 falls in band 2, green.
        for (unsigned n = 0; n < perColour * colours && first + n <= 255; ++n) {
          const uint8_t* c = kBands[n / perColour];
          entries[first + n] = Entry(c[0], c[1], c[2], PC_NOCOLLAPSE);
        }
      }
      break;
    case 4:
      if (last <= 255) {
        for (unsigned i = 0; i <= last; ++i) entries[i] = Entry(255, 0, 0, 0);
      }
      break;
    case 5:
      if (table) {
        for (unsigned i = 0; i < 256; ++i) entries[i] = Entry(table[i], table[i], table[i], 0);
      }
      break;
    case 6:
      // The table must hold 768 bytes, red, green and blue for each entry; a null table leaves the
      // grey ramp.
      if (table) {
        for (unsigned i = 0; i < 256; ++i)
          entries[i] = Entry(table[3 * i], table[3 * i + 1], table[3 * i + 2], 0);
      }
      break;
    default:
      break;
  }
  for (unsigned i = 0; i < 256; ++i)
    info->bmiColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, entries[i].peFlags};
  // The header is stored before the handle is made, so a later failure returns -1 with the new
  // colours in place and hPal null.
  pBiInfo = std::move(info);
  if (!makeHandle) return 0;

  std::unique_ptr<LOGPALETTE> logPal(new (std::nothrow) LOGPALETTE);
  if (!logPal) return -1;
  logPal->palVersion = kPaletteVersion;
  logPal->palNumEntries = 256;
  std::memcpy(logPal->palPalEntry, entries, sizeof entries);
  HPALETTE palette = image_gdi::CreatePalette(logPal.get());
  if (!palette) return -1;
  hPal = palette;
  return 0;
}

void Img8Bit::Draw(image_gdi::HDC hdc, int srcX, int srcY, int srcW, int srcH, int dstX, int dstY, int dstW,
                   int dstH) {
  using namespace image_gdi;
  if (!hdc || !iptr || !pBiInfo) return;
  // The header's padded rows must lie inside the pixel memory.
  const BITMAPINFOHEADER& h = pBiInfo->bmiHeader;
  int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  int64_t stride = (static_cast<int64_t>(h.biWidth) * 8 + 31) / 32 * 4;
  // Header rows are padded to four bytes but the image's are not. A 5 x 4 image holds 20 bytes
  // while its header implies 8 * 4 = 32, so it is not drawn.
  if (h.biWidth <= 0 || stride * rows > isize) return;
  int ys = srcY;
  int hs = srcH;
  if (!IsBottomUp()) {
    // Top-down memory against a bottom-up header: draw mirrored.
    ys = srcY + srcH + 1;
    // For srcY 0 and srcH 4 this passes 5 and -4, which StretchDIBits reads as memory rows 0 to 3
    // with row 0 on top.
    hs = -srcH;
  }
  StretchDIBits(hdc, dstX, dstY, dstW, dstH, srcX, ys, srcW, hs, iptr, pBiInfo.get(), DIB_RGB_COLORS,
                SRCCOPY);
}
