/*
 * Measures how many bytes of an open file follow its current position, and seeks by offsets
 * counted from that position.
 */
#include "codecs/file_io.h"

namespace image_detail {

StreamExtent MeasureStream(FILE* file) {
  StreamExtent e;
  long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return e;
  long end = std::ftell(file);
  if (end < 0 || std::fseek(file, start, SEEK_SET) != 0) return e;
  e.start = start;
  e.length = end - start;
  return e;
}

bool SeekTo(FILE* file, const StreamExtent& extent, uint64_t offset) {
  // An offset equal to the length passes and lands on the end; an unmeasured extent fails.
  if (extent.start < 0 || offset > static_cast<uint64_t>(extent.length)) return false;
  return std::fseek(file, static_cast<long>(extent.start + static_cast<int64_t>(offset)), SEEK_SET) == 0;
}

}  // namespace image_detail
