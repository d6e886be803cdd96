#pragma once
// Blending towards a value by a weight per pixel: p = (w x value + p x (255 - w)) / 255.
#include <cstdint>
#include <memory>

namespace image_detail {

// The 256 x 256 results, weight-major; null when there is no memory for them.
std::unique_ptr<uint8_t[]> BlendToValueTable(uint8_t value);
// One row of n pixels through the table.
void BlendRowToValue(uint8_t* p, const uint8_t* weight, int n, uint8_t value, const uint8_t* table);

}  // namespace image_detail
