#pragma once
// Reads the chunk list of a PNG file for the tests.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "foundation/Crc32.h"

namespace image_test {

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline std::vector<PngChunk> PngChunks(const std::vector<uint8_t>& file) {
  std::vector<PngChunk> out;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = BigEndian32(&file[at]);
    if (at + 12 + length > file.size()) break;
    out.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                   std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return out;
}

inline void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void PutChunk(std::vector<uint8_t>& file, const std::string& type, const std::vector<uint8_t>& data) {
  PutBigEndian32(file, static_cast<uint32_t>(data.size()));
  const size_t start = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  PutBigEndian32(file, Crc32Of(&file[start], file.size() - start));
}

// A PNG file made by hand: the header claims width x height, the image data is raw (filter bytes
// included) in one stored deflate block, so a header may promise far more than the data holds.
inline std::vector<uint8_t> HandMadePng(uint32_t width, uint32_t height, uint8_t colorType,
                                        const std::vector<uint8_t>& palette,
                                        const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBigEndian32(ihdr, width);
  PutBigEndian32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colorType, 0, 0, 0});
  PutChunk(file, "IHDR", ihdr);
  if (!palette.empty()) PutChunk(file, "PLTE", palette);
  std::vector<uint8_t> z = {0x78, 0x01, 0x01};
  const uint16_t n = static_cast<uint16_t>(raw.size()), notN = static_cast<uint16_t>(~n);
  z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(notN), uint8_t(notN >> 8)});
  z.insert(z.end(), raw.begin(), raw.end());
  PutBigEndian32(
      z, static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()))));
  PutChunk(file, "IDAT", z);
  PutChunk(file, "IEND", {});
  return file;
}

// A 4 x 1 grey file of the pixels 1, 2, 3, 4 with the given chunks between its header and its image
// data.
inline std::vector<uint8_t> FourPixelPngWith(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
  const auto base = HandMadePng(4, 1, 0, {}, {0, 1, 2, 3, 4});
  std::vector<uint8_t> file(base.begin(), base.begin() + 33);
  for (const auto& c : chunks) PutChunk(file, c.first, c.second);
  file.insert(file.end(), base.begin() + 33, base.end());
  return file;
}

inline const PngChunk* FindChunk(const std::vector<PngChunk>& chunks, const std::string& type) {
  for (const PngChunk& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

}  // namespace image_test
