#pragma once
// Payloads of the stand-in's image events: compressed finger images and BMP files.
#include <cstdint>
#include <vector>

namespace kelvra_stub {

// A synthetic finger: ridges around an off-centre core; seed shifts the ridges between frames.
std::vector<uint8_t> FingerRaster(uint32_t width, uint32_t height, uint32_t seed);
std::vector<uint8_t> CompressedFinger(uint32_t width, uint32_t height, uint32_t seed);
// An uncompressed 24-bit BMP file of the same picture.
std::vector<uint8_t> BmpFinger(uint32_t width, uint32_t height, uint32_t seed);

}  // namespace kelvra_stub
