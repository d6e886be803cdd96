#pragma once
// The last step of the perfect image: the reduced blurring mask, enlarged by nearest neighbour,
// blends the full-size image towards a value, one enlarged row at a time, so that no full-size
// weight image is ever made.
#include <cstdint>

#include "image/Img8Bit.h"

namespace perfect_detail {

// The same pixels and results as Img8Bit_SubSampling_inv (weights into a bigW x bigH image)
// followed by image.BlendToValue (that image, value); image is left alone on failure.
int16_t UpsampleBlendToValue(const Img8Bit& weights, int stepX, int stepY, int bigW, int bigH, uint8_t value,
                             Img8Bit& image);

}  // namespace perfect_detail
