#include "core/aligned_memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace image_detail {

void* AllocAligned(size_t bytes) {
  if (bytes == 0) return nullptr;
  size_t rounded = (bytes + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
  void* block = std::aligned_alloc(kPixelAlignment, rounded);
  if (block) std::memset(block, 0, rounded);
  return block;
}

void FreeAligned(void* block) {
  std::free(block);
}

int64_t PixelBytes(int bitsPerPixel, int32_t width, int32_t height) {
  if (width < 0 || height < 0) return -1;
  int64_t bytes = static_cast<int64_t>(bitsPerPixel / 8) * width * height;
  if (bytes > std::numeric_limits<int32_t>::max()) return -1;
  return bytes;
}

}  // namespace image_detail
