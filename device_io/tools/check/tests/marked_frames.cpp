/*
 * Builds small frames for MarksFault to pass or fail; the two faulty kinds are a whole frame with
 * one byte of its last row changed.
 */
#include "marked_frames.h"

namespace capture_check_test {

std::vector<uint8_t> MarkedFrame(int number) {
  std::vector<uint8_t> frame(kWidth * kHeight, 0xF0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    frame[y * kWidth + kWidth - 8] = static_cast<uint8_t>(number & 0x0F);
    frame[y * kWidth + kWidth - 5] = static_cast<uint8_t>(y);
  }
  return frame;
}

std::vector<uint8_t> LostFrame(int number) {
  std::vector<uint8_t> frame = MarkedFrame(number);
  // The mask wraps 15 to 0, which still differs from the first row.
  frame[(kHeight - 1) * kWidth + kWidth - 8] = static_cast<uint8_t>((number + 1) & 0x0F);
  return frame;
}

std::vector<uint8_t> CorruptFrame(int number) {
  std::vector<uint8_t> frame = MarkedFrame(number);
  // The last mark goes from 3 to 4, so MarksFault counts 5 rows instead of 4.
  ++frame[(kHeight - 1) * kWidth + kWidth - 5];
  return frame;
}

}  // namespace capture_check_test
