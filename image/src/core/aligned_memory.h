#pragma once
// Pixel memory of the 8-, 16- and 32-bit images: 16-byte aligned, zeroed, null on failure.
#include <cstddef>
#include <cstdint>

namespace image_detail {

constexpr size_t kPixelAlignment = 16;

void* AllocAligned(size_t bytes);
void FreeAligned(void* block);
inline bool IsAligned(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) % kPixelAlignment) == 0;
}

// (bitsPerPixel / 8) x height x width, or -1 when a dimension is negative or the product does not
// fit a signed 32-bit size.
int64_t PixelBytes(int bitsPerPixel, int32_t width, int32_t height);

}  // namespace image_detail
