#pragma once
// What a frame check says of one frame.
#include <cstdint>
#include <functional>
#include <string>

namespace capture_check {

struct FrameFault {
  std::string why;     // empty when the frame is good
  bool again = false;  // it is the frame before it over again (a transport's replacement)
  bool Good() const { return why.empty(); }
};

// A check of one frame; previous: the frame before it, null when it has none.
using FrameCheck = std::function<FrameFault(const uint8_t* frame, const uint8_t* previous)>;

}  // namespace capture_check
