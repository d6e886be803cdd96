#pragma once
// Dilation of two-level 8-bit images (0 background, non-zero foreground) by a disc; results
// hold 255 for foreground.
#include <cstdint>

#include "image/Img8Bit.h"

// Dilates height rows of stride bytes (memory order) with the fixed 11 x 11 disc; the columns
// from width to stride-1 of src are never read, those of dst receive what the disc reaches.
int16_t DilateBinary_DiscDiameter11_MMX(const uint8_t* src, uint8_t* dst, int width, int height, int stride);
// ORs the dilation of input by element (one run per element row) into output.
int16_t DilatateBinaryStructure(const Img8Bit& input, Img8Bit& output, const Img8Bit& element);
// A (2r+1) x (2r+1) top-down disc, 255 inside, by the midpoint circle method.
Img8Bit& MakeDiscImage(Img8Bit& image, int radius);
