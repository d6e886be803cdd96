#pragma once
// Rows of the floating-point table correction: a plain loop and an AVX2 form with identical output.
#include <cstdint>

namespace geo_detail {

struct FloatRowArgs {
  const uint8_t* r0;  // upper source row
  const uint8_t* r1;  // lower source row
  uint8_t* out;
  int32_t dstW;
  int32_t srcW;
  double x0;  // source x of column 0
  double dx;  // added per column
  double f;   // quantised vertical fraction
  uint8_t fill;
};

// One destination row; takes AVX2 where the processor has it.
void FloatRow(const FloatRowArgs& a);
// The plain loop, the reference of every other form.
void FloatRowPlain(const FloatRowArgs& a);

// Highest instruction set the rows may use: 0 plain, 1 AVX2 (for tests and benchmarks).
void LimitFloatRowInstructionSet(int level);
// Whether FloatRow takes the AVX2 form now.
bool FloatRowUsesAvx2();

// Columns that can be taken at once from source x s: n such that adding dx to s i times in
// double precision gives exactly s + i * D for every i <= n (D set here); 0 when s, dx do not allow it.
// The result is at most maxN.
int32_t FloatRunLength(double s, double dx, int32_t maxN, double& D);

}  // namespace geo_detail
