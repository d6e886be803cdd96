#pragma once
// The marks the base family's firmware writes near the end of every row: the image number in
// the low four bits of byte W-8 and the row number (mod 256) in byte W-5.
#include <cstdint>

#include "capture_check/frame_fault.h"

namespace capture_check {

// Image numbers come round after this many frames.
constexpr int kImageNumbers = 16;

// The image number in the frame's first row.
int ImageNumber(const uint8_t* frame, uint32_t width);

// What is wrong with the frame's marks, if anything. previous (null: none) is the frame before it:
// a transport puts that one in place of a damaged frame, so a frame that carries its image number
// again is no new frame.
FrameFault MarksFault(const uint8_t* frame, const uint8_t* previous, uint32_t width, uint32_t height);

}  // namespace capture_check
