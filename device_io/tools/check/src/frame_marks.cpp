/*
 * Judges a raw frame by two bytes near the end of its first and last rows, then against the image
 * number of the frame before it.
 */
#include "capture_check/frame_marks.h"

namespace capture_check {

int ImageNumber(const uint8_t* frame, uint32_t width) {
  return frame[width - 8] % kImageNumbers;
}

FrameFault MarksFault(const uint8_t* frame, const uint8_t* previous, uint32_t width, uint32_t height) {
  if (!frame || width < 8 || height == 0) return {"no room for the marks"};
  const uint8_t* last = frame + size_t(width) * (height - 1);
  const int start = ImageNumber(frame, width), end = ImageNumber(last, width);
  if (start != end)
    return {"image number " + std::to_string(start) + " at its start, " + std::to_string(end) +
            " at its end (data lost)"};
  // The cast keeps the count right when the marks wrap: first 250, last 3 gives 3 - 250 + 1 =
  // -246, which becomes 10.
  const int rows = static_cast<uint8_t>(last[width - 5] - frame[width - 5] + 1);
  if (rows != static_cast<uint8_t>(height))
    return {"its row marks count " + std::to_string(rows) + " rows (mod 256), not " +
            std::to_string(height % 256) + " (rows damaged)"};
  // Tested last, so again is set only for a frame whose own marks passed.
  if (previous && ImageNumber(previous, width) == start)
    return {"it is the frame before it again (image number " + std::to_string(start) +
                " twice: a damaged frame replaced)",
            true};
  return {};
}

}  // namespace capture_check
