#pragma once
// The compressed raster the decoder reads: "VLF1", width and height as 32-bit little-endian
// values, then runs of (count 1..255, grey value) that fill width * height 8-bit pixels, rows
// top-down without padding. Writers (the module stand-in, tests) use the encoder below.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vlmfinger_format {

constexpr char kMagic[4] = {'V', 'L', 'F', '1'};
constexpr size_t kHeaderSize = 12;

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> Encode(const uint8_t* pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  putU32(out, width);
  putU32(out, height);
  size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n;) {
    uint8_t v = pixels[i];
    size_t run = 1;
    while (i + run < n && run < 255 && pixels[i + run] == v) ++run;
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(v);
    i += run;
  }
  return out;
}

inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// False when the payload is not of this format at all (no picture). A payload with the header
// whose runs do not fill the raster exactly gives true with an empty raster and size 0 x 0.
inline bool Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& raster, uint32_t& width,
                   uint32_t& height) {
  raster.clear();
  width = height = 0;
  if (!data || size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0) return false;
  uint32_t w = getU32(data + 4), h = getU32(data + 8);
  uint64_t n = uint64_t(w) * h;
  if (n == 0 || n > (64u << 20)) return true;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(n));
  for (size_t i = kHeaderSize; i < size; i += 2) {
    if (i + 1 >= size) return true;
    uint8_t run = data[i];
    if (run == 0 || out.size() + run > n) return true;
    out.insert(out.end(), run, data[i + 1]);
  }
  if (out.size() != n) return true;
  raster.swap(out);
  width = w;
  height = h;
  return true;
}

}  // namespace vlmfinger_format
