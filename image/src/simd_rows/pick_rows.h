#pragma once
// Row kernels of the separable minimum and maximum: a plain loop per tap and fused forms for the
// common window widths, compiled for SSE2 and AVX2 and chosen at run time; all give the same bytes.
#include <cstdint>

namespace pick_rows {

// out[i] = min (or max) of row[i .. i + taps - 1], for i < n.
void Across(bool max, uint8_t* out, const uint8_t* row, int taps, int n);
// out[i] = min (or max) of rows[k][i] over k < count, for i < n. out may be none of the rows.
void Down(bool max, uint8_t* out, const uint8_t* const* rows, int count, int n);

// Highest form the kernels may use: 0 the plain loop per tap, 1 fused SSE2, 2 fused AVX2
// (for tests and benchmarks; the default takes the best the processor has).
void LimitInstructionSet(int level);

}  // namespace pick_rows
