/*
 * Maps points between object and image through a table of rows, each with its own x origin, x
 * scale and image y. Row 0 belongs to the bottom object row, and the image y has to fall as the
 * index grows, because the inverse lookup bisects on it.
 */
#include "row_table_lookup.h"

#include <cmath>

namespace geo_detail {

GeoPoint& RowsObjToImg(const Rows& rows, const RECT& margins, int objH, GeoPoint& out, const GeoPoint& in) {
  const int n = static_cast<int>(rows.size());
  if (n == 0) {
    out = GeoPoint{};
    return out;
  }
  const double c = in.x - margins.left;
  const double d = objH - 1 - (in.y - margins.top);
  // Beyond either end the end row's x mapping is kept and y goes on at one image row per object
  // row.
  if (d <= 0) {
    const auto& r = rows[0];
    out.x = r.x0 + c * r.xScale;
    out.y = r.y - d;
  } else if (d >= n - 1) {
    const auto& r = rows[n - 1];
    out.x = r.x0 + c * r.xScale;
    out.y = r.y - (d - (n - 1));
  } else {
    // For d = 1.25, rows 1 and 2 are blended with weights 0.75 and 0.25.
    const int i = static_cast<int>(std::floor(d));
    const int j = (i + 1 == n) ? i : i + 1;
    const double f = d - i;
    const auto& a = rows[i];
    const auto& b = rows[j];
    out.x = (1 - f) * (a.x0 + c * a.xScale) + f * (b.x0 + c * b.xScale);
    out.y = (1 - f) * a.y + f * b.y;
  }
  return out;
}

GeoPoint& RowsImgToObj(const Rows& rows, const RECT& margins, int objH, GeoPoint& out, const GeoPoint& in) {
  const int n = static_cast<int>(rows.size());
  if (n == 0) {
    out = GeoPoint{};
    return out;
  }
  const double x = in.x;
  const double y = in.y;
  double X;
  double Y;
  if (y >= rows[0].y) {
    X = (x - rows[0].x0) / rows[0].xScale;
    Y = objH - 1 + (y - rows[0].y);
  } else if (y <= rows[n - 1].y) {
    X = (x - rows[n - 1].x0) / rows[n - 1].xScale;
    Y = y - rows[n - 1].y;
  } else {
    int lo = 0;
    int hi = n - 1;
    // Keeps rows[lo].y >= y > rows[hi].y, so the divisor of f below is never zero.
    while (hi - lo > 1) {
      const int mid = (hi + lo) / 2;
      if (y <= rows[mid].y)
        lo = mid;
      else
        hi = mid;
    }
    const auto& L = rows[lo];
    const auto& H = rows[hi];
    const double f = (y - H.y) / (L.y - H.y);
    X = (1 - f) * (x - H.x0) / H.xScale + f * (x - L.x0) / L.xScale;
    // hi - f is the fractional row number: hi = 5 and f = 0.25 give row 4.75.
    Y = objH - 1 - (hi - f);
  }
  out.x = X + margins.left;
  out.y = Y + margins.top;
  return out;
}

void DecodeWordRows(const std::vector<GeoParams_Table_Word::Row>& words, int srcH, Rows& out) {
  out.resize(words.size());
  double y = srcH - 1;
  for (size_t k = 0; k < words.size(); ++k) {
    const auto d = GeoParams_Table_Word::Decode(words[k]);
    // The first row's step is not used: with srcH = 100, steps of 1 and 0.5 in the next two rows
    // give y = 99, 98 and 97.5.
    if (k > 0) y -= d.step;
    out[k].x0 = d.x0;
    out[k].xScale = d.xScale;
    out[k].y = y;
  }
}

}  // namespace geo_detail
