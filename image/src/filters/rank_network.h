#pragma once
// Selection networks for the medians of 3 x 3 and 5 x 5 windows, run over 16 or 32 pixels at a
// time; they give exactly the value the histogram kernel gives for that rank.
#include <cstdint>

namespace rank_network {

// True when a network exists for this window and rank.
bool Supported(int rx, int ry, int rank);
// ext: rows of the border-extended image (row y + i, column x + j is window pixel (j, i) of
// output (x, y)); writes out[y][x] for x0 <= x < x1 and y0 <= y < y1.
void Run(const uint8_t* const* ext, uint8_t* const* out, int rx, int ry, int rank, int x0, int x1, int y0,
         int y1);

}  // namespace rank_network
