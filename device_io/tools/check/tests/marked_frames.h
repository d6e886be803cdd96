#pragma once
// Small frames with the base family's row marks, for the checks' tests.
#include <cstdint>
#include <vector>

namespace capture_check_test {

constexpr uint32_t kWidth = 16, kHeight = 4;

// A whole frame with this image number.
std::vector<uint8_t> MarkedFrame(int number);
// Data lost inside: its last row belongs to the next frame.
std::vector<uint8_t> LostFrame(int number);
// The row marks damaged.
std::vector<uint8_t> CorruptFrame(int number);

}  // namespace capture_check_test
