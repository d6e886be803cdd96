/*
 * Draws a synthetic fingerprint as 8-bit grey pixels and packs it into one of two image formats.
 * The compressed and the BMP variant both start from the same raster, so equal sizes and seeds
 * give the same picture in either form. No state is kept between calls, and each result is a
 * vector that the caller owns.
 */
#include "payloads.h"

#include <cmath>

#include "vlmfinger/vlmfinger_format.h"

namespace kelvra_stub {

std::vector<uint8_t> FingerRaster(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height, 235);
  const double cx = width * 0.5, cy = height * 0.45;
  const double rx = width * 0.38, ry = height * 0.46;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      double dx = (x - cx) / rx, dy = (y - cy) / ry;
      double r = std::sqrt(dx * dx + dy * dy);
      if (r > 1.0) continue;
      // A loop: the ridge phase turns with the angle around the core.
      double angle = std::atan2(dy, dx);
      // The ridge value lies between 0 and 1, so the pixel below stays between 40 and 190, darker
      // than the background of 235 and within a byte.
      double ridge = 0.5 + 0.5 * std::sin(r * 55.0 + 1.5 * std::sin(angle) * (1.0 - r) * 6.0 + seed * 0.7);
      px[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(40 + 150 * (1.0 - ridge) * (1.0 - r * 0.3));
    }
  }
  return px;
}

std::vector<uint8_t> CompressedFinger(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> px = FingerRaster(width, height, seed);
  return vlmfinger_format::Encode(px.data(), width, height);
}

namespace {
void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> BmpFinger(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> px = FingerRaster(width, height, seed);
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets a stride
  // of 16.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * height;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The pixels start at offset 54, after a 14-byte file header and a 40-byte info header.
  put(out, 54 + imageSize, 4);
  put(out, 0, 4);
  put(out, 54, 4);
  put(out, 40, 4);
  put(out, width, 4);
  put(out, height, 4);
  put(out, 1, 2);
  put(out, 24, 2);
  put(out, 0, 4);
  put(out, imageSize, 4);
  put(out, 2835, 4);
  put(out, 2835, 4);
  put(out, 0, 4);
  put(out, 0, 4);
  for (uint32_t row = height; row-- > 0;) {  // bottom-up
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t v = px[static_cast<size_t>(row) * width + x];
      // A blue tint tells the display image from the finger previews.
      out.push_back(static_cast<uint8_t>(v / 2 + 120));
      out.push_back(v);
      out.push_back(v);
    }
    for (uint32_t pad = width * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

}  // namespace kelvra_stub
