#pragma once
// Byte-exact little-endian reads and writes on an open file, and its remaining length.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/resolution.h"

namespace image_detail {

inline void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline bool ReadExact(FILE* file, void* data, size_t n) {
  return n == 0 || std::fread(data, 1, n, file) == n;
}
inline bool WriteExact(FILE* file, const void* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, file) == n;
}

// Position of the stream (the start of the image data) and the bytes from there to the end;
// -1 when the stream cannot seek.
struct StreamExtent {
  int64_t start = -1;
  int64_t length = -1;
};
StreamExtent MeasureStream(FILE* file);
// Seeks to start + offset; false when that lies outside the stream.
bool SeekTo(FILE* file, const StreamExtent& extent, uint64_t offset);

}  // namespace image_detail
