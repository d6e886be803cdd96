#pragma once
// What this build carries. ORVA_SSE2_VARIANTS (a CMake option) is the firmware updater's build:
// the trapezoid and background kernels take their SSE2 forms where cpuid reports SSE2. Code asks
// this constant rather than the macro, so every build compiles both forms.
namespace ORVA {

#ifdef ORVA_SSE2_VARIANTS
constexpr bool kSse2Variants = true;
#else
constexpr bool kSse2Variants = false;
#endif

}  // namespace ORVA
