#pragma once
// Plain geometry records with the layout the image callers expect (four or two signed 32-bit
// values). A platform header that defines the same records sets ORVA_WIN_GEOMETRY_DEFINED.
#include <cstdint>

#ifndef ORVA_WIN_GEOMETRY_DEFINED
#define ORVA_WIN_GEOMETRY_DEFINED
struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
struct SIZE {
  int32_t cx;
  int32_t cy;
};
struct POINT {
  int32_t x;
  int32_t y;
};
#endif
