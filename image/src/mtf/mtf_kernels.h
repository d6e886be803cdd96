#pragma once
// Inner loops of the tiled MTF filter, compiled for AVX2 as well and chosen at run time.
#include <cstdint>

namespace mtf_detail {

struct TileArgs {
  const uint8_t* const* rows;  // rows of the padded copy
  uint8_t* const* outRows;     // rows of the image (padded coordinates minus border)
  int32_t border;              // border of the padded copy (also the column extension of T)
  int32_t x0, y0, x1, y1;      // tile in padded coordinates
  int count;                   // sub-filters
  int taps;                    // side taps per kernel
  const int32_t* v[3];
  const int32_t* h[3];
  double w[3];
  int32_t bright, dark;
  int32_t* temp[3];
  int32_t pitch;
};

// Highest instruction set the kernels may use: 0 plain, 1 AVX2, 2 AVX-512 (for tests and benchmarks).
void LimitInstructionSet(int level);

void VertPass(const TileArgs& a);
void HorzPass(const TileArgs& a);

// Line smoothing after the filter: orig(r) gives the unfiltered row r, out(r) the filtered one.
struct SmoothArgs {
  const uint8_t* const* origRows;  // rows of the padded copy
  int32_t border;
  uint8_t* const* outRows;
  int32_t width, height;
  int32_t line1, line2;
  int32_t* d[3];  // three row buffers of width values
};
void SmoothLines(const SmoothArgs& a);

}  // namespace mtf_detail
