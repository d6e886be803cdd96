/*
 * Resamples an image horizontally by a constant factor and copies rows unscaled, aligned at the
 * bottom edge. The constructor turns the factor and left margin into a 32.32 fixed-point start and
 * step, finds the columns whose two source pixels both exist, and prepares column data for them.
 * Transform then reuses these for every row, handling the columns outside that range one by one.
 */
#include "image/GeoScaleX.h"

#include <cmath>
#include <cstring>

#include "geo_kernels.h"
#include "simd_rows/scale_x_rows.h"

GeoParams_ScaleX::GeoParams_ScaleX(const RECT& margins, const SIZE& objSize, const SIZE& srcSize)
    : GeoParams(margins, objSize, srcSize) {}

GeoPoint& GeoParams_ScaleX::PtObjToImg(GeoPoint& out, const GeoPoint& in) const {
  out.x = (in.x - margins_.left) * factor_;
  out.y = srcSize_.cy - 1 - (objSize_.cy - 1 - (in.y - margins_.top));
  return out;
}

GeoPoint& GeoParams_ScaleX::PtImgToObj(GeoPoint& out, const GeoPoint& in) const {
  out.x = in.x / factor_ + margins_.left;
  out.y = margins_.top + objSize_.cy - 1 - (srcSize_.cy - 1 - in.y);
  return out;
}

GeoCorr_ScaleX::GeoCorr_ScaleX(const GeoParams_ScaleX& model, int32_t fill)
    : GeoCorr(model.GetSrcSize(), model.GetDstSize(), fill),
      margins_(model.GetMargins()),
      factor_(model.GetFactor()),
      columns_(std::make_unique<scale_x_rows::Columns>()) {
  const double two32 = 4294967296.0;
  // The upper 32 bits hold the source column and the lower 32 the fraction. With factor 0.5 and a
  // left margin of 2, start_ is -1.0 and destination column 2 falls on source column 0.
  step_ = geo_detail::ToInt64Saturated(std::trunc(factor_ * two32 + 0.5));
  start_ = geo_detail::ToInt64Saturated(std::floor(-margins_.left * factor_ * two32));
  geo_detail::IntRange(start_, step_, dstSize_.cx, 0, srcSize_.cx - 2, js_, je_);
  // The model is fixed from here on: every row reuses the same columns.
  scale_x_rows::Build(start_, step_, js_, je_, srcSize_.cx, *columns_);
}

// Defined here because unique_ptr needs the complete Columns type to delete it.
GeoCorr_ScaleX::~GeoCorr_ScaleX() = default;

// Loop bounds come from the model's sizes, not from the images, so both images must be at least
// that large.
int32_t GeoCorr_ScaleX::Transform(Img8Bit& dst, const Img8Bit& src) {
  const int64_t step = step_;
  const int64_t start = start_;
  const int32_t srcW = srcSize_.cx;
  const int32_t srcH = srcSize_.cy;
  const int32_t dstW = dstSize_.cx;
  const int32_t dstH = dstSize_.cy;
  const uint8_t fill = GetFillValue();
  const int32_t js = js_, je = je_;
  const bool table = scale_x_rows::Level() >= 1;
  for (int32_t i = 0; i < dstH; ++i) {
    uint8_t* out = dst.GetLine(i);
    // Lines up the last object row, dstH - 1 - bottom, with source row srcH - 1, as PtObjToImg
    // does.
    const int64_t srcRow = int64_t(i) + srcH - dstH + margins_.bottom;
    if (srcRow < 0 || srcRow > srcH - 1) {
      std::memset(out, fill, dstW);
      continue;
    }
    const uint8_t* s = src.GetLine(static_cast<int32_t>(srcRow));
    // Tests each column by itself. A rounded fraction of 1024 at column -1 means exactly column 0,
    // and 0 at the last column needs no right neighbour; other positions outside the source get
    // the fill value.
    auto checked = [&](int32_t from, int32_t to) {
      for (int32_t j = from; j < to; ++j) {
        const int64_t p = geo_detail::PosAt(start, step, j);
        const int32_t ip = geo_detail::IntPart(p);
        const int32_t e = geo_detail::RoundedFrac(p);
        if (ip >= 0 && ip < srcW - 1)
          out[j] = static_cast<uint8_t>(((1024 - e) * s[ip] + e * s[ip + 1] + 512) >> 10);
        else if (ip == -1 && e == 1024)
          out[j] = s[0];
        else if (ip == srcW - 1 && e == 0)
          out[j] = s[srcW - 1];
        else
          out[j] = fill;
      }
    };
    checked(0, js);
    if (table)
      scale_x_rows::Row(*columns_, s, out);
    else
      geo_detail::LinearInterior(out, js, je, s, start, step);
    // With an empty interior this starts at js, so no column is skipped or written twice.
    checked(je > js ? je : js, dstW);
  }
  return 0;
}
