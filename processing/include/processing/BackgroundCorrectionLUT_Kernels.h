#pragma once
// The pixel work of the background correction with LUT: divide by the channel's background image
// and spread the LUT's input range over 0 to 255. Two kernels: the plain one (integer quotient,
// then a 256-entry table rounded half up) and the SSE2 one (one float gain per pixel, one
// rounding to nearest even). BackgroundCorrectionLUT chooses between them once, when it is made.
#include <cstdint>

#include "image/Img32Bit.h"
#include "image/Img8Bit.h"

namespace ORVA {

// The 256-entry table of the plain kernel: 0 below low, (i - low) * 255 / (high - low) rounded
// half up from low through high, 255 above high. With high equal to low the value at low is 0.
void BackgroundCorrectionLUT_Table(int32_t low, int32_t high, uint8_t table[256]);

// dst = src (copied unless the same image), p = p < b ? p * 255 / b : 255 with b the background
// pixel, then the table. 0, or the -1 of a division or table that could not be applied (a
// background of another size).
int16_t BackgroundCorrectionAndLUT_Plain(const Img8Bit& src, Img8Bit& dst, const Img8Bit& background,
                                         int32_t low, int32_t high);

// One pass of the SSE2 kernel over the buffers in memory order, width * height / 8 groups of
// eight pixels: v = ((float)p * g) * scale - offset, rounded to nearest even, saturated to
// 16 and then to 8 bits. dst may be src. Returns 0.
int16_t BackgroundCorrectionAndLUT_SSE2(const Img8Bit& src, Img8Bit& dst, const Img32Bit& gain, uint32_t low,
                                        uint32_t high);
// The same arithmetic for one pixel.
uint8_t BackgroundCorrectionPixel_SSE2(uint8_t p, float gain, float scale, float offset);
// scale = 255 / (high - low) and offset = low * 255 / (high - low), in single precision with
// high - low taken as an unsigned 32-bit difference.
void BackgroundCorrectionScale_SSE2(uint32_t low, uint32_t high, float* scale, float* offset);

class BackgroundCorrectionLUT {
 public:
  // The SSE2 kernel in the build that carries it, when the processor reports SSE2.
  BackgroundCorrectionLUT();
  explicit BackgroundCorrectionLUT(bool useSSE2);

  bool UseSSE2() const { return useSSE2_; }
  // Forgets the gain image's background; with SSE2, allocates a new gain image of this size.
  int16_t Init(int32_t width, int32_t height);
  void Exit();

  // dst from src, the background and its generation number (the gain image is rebuilt when the
  // number changes). The SSE2 kernel takes only top-down images of the gain image's size whose
  // width is a multiple of 8; every other image takes the plain kernel.
  int16_t Apply(const Img8Bit& src, Img8Bit& dst, const Img8Bit& background, int32_t generation, int32_t low,
                int32_t high);

 private:
  bool useSSE2_;
  Img32Bit gain_;
  int32_t generation_ = 0;  // of the background the gain image was built from
  bool built_ = false;
};

}  // namespace ORVA
