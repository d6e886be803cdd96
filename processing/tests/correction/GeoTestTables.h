#pragma once
// Small row tables for the geometry-step tests.
#include "image/GeoParams.h"

namespace correction_test {

// Object row r sits at source y = y0 + r * yStep; every row starts at source x x0, xStep per pixel.
inline GeoParams_Table_Double LinearTable(RECT margins, SIZE obj, SIZE src, double x0, double xStep, double y0,
                                          double yStep) {
  GeoParams_Table_Double t(margins, obj, src);
  t.Rows().resize(static_cast<size_t>(obj.cy));
  for (int32_t k = 0; k < obj.cy; ++k) {
    const int32_t r = obj.cy - 1 - k;
    t.Rows()[static_cast<size_t>(k)] = GeoParams_Table_Double::Row{x0, xStep, y0 + r * yStep};
  }
  return t;
}

}  // namespace correction_test
