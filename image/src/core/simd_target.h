#pragma once
// Compiles the functions between ORVA_AVX2_BEGIN and ORVA_AVX2_END for AVX2 on both clang and g++;
// callers pick them at run time only on processors that have it.
#if defined(__clang__)
#define ORVA_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ORVA_AVX2_END _Pragma("clang attribute pop")
#else
#define ORVA_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ORVA_AVX2_END _Pragma("GCC pop_options")
#endif
