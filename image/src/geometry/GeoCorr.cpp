/*
 * Resamples an 8-bit image through a geometric model with bilinear interpolation. The constructors
 * reduce the model to one entry per output row: a source row position, a starting x and an x step.
 * Transform then walks these entries, fills what falls off the source and blends four neighbours
 * elsewhere. One table works in fixed point with weights of 1/1024, the other keeps doubles and
 * can output a row weight pattern instead.
 */
#include "image/GeoCorr.h"

#include <cmath>
#include <cstring>

#include "GeoCorr_FloatRows.h"
#include "foundation/ScopeTimer.h"
#include "geo_kernels.h"

namespace {

constexpr double kTwo32 = 4294967296.0;

int64_t FloorToInt64(double v) {
  return geo_detail::ToInt64Saturated(std::floor(v));
}

int32_t FloorToInt32(double v) {
  const int64_t f = FloorToInt64(v);
  if (f > INT32_MAX) return INT32_MAX;
  if (f < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Row -1 with frac 1024 is exactly row 0, and the last row with frac 0 needs no row below, so both
// still count as on the source.
bool RowOffSource(int32_t row, int32_t frac, int32_t srcH) {
  return row < -1 || (row == -1 && frac != 1024) || (row == srcH - 1 && frac != 0) || row > srcH - 1;
}

}  // namespace

GeoCorr::GeoCorr(const SIZE& srcSize, const SIZE& dstSize, int32_t fill)
    : srcSize_(srcSize), dstSize_(dstSize), fill_(fill) {}

void GeoCorrBuildRowMaps(const IGeoParams& model, int32_t dstH, std::vector<GeoCorrRowMap>& maps) {
  maps.resize(dstH > 0 ? dstH : 0);
  for (int32_t i = 0; i < dstH; ++i) {
    GeoPoint p0, p1;
    model.PtObjToImg(p0, GeoPoint{0.0, double(i)});
    model.PtObjToImg(p1, GeoPoint{1.0, double(i)});
    GeoCorrRowMap& m = maps[i];
    m.row = FloorToInt32(p0.y);
    // The fraction may round up to 1024 without carrying into row: y = 2.9996 gives row 2, frac
    // 1024, which puts all the weight on row 3.
    const double frac = std::floor((p0.y - m.row) * 1024.0 + 0.5);
    m.yFrac = (frac >= 0.0 && frac <= 1024.0) ? static_cast<int32_t>(frac) : 0;  // else: far off the source
    m.x0 = FloorToInt64(p0.x * kTwo32);
    m.dx = FloorToInt64((p1.x - p0.x) * kTwo32);
  }
}

// Sizes are not checked here: dst needs a line for each map and dstW columns, and src must match
// srcSize.
void GeoCorrApplyRowMaps(const std::vector<GeoCorrRowMap>& maps, Img8Bit& dst, const Img8Bit& src,
                         const SIZE& srcSize, int32_t dstW, uint8_t fill) {
  const int32_t srcW = srcSize.cx;
  const int32_t srcH = srcSize.cy;
  for (size_t i = 0; i < maps.size(); ++i) {
    const GeoCorrRowMap& m = maps[i];
    uint8_t* out = dst.GetLine(static_cast<int32_t>(i));
    if (RowOffSource(m.row, m.yFrac, srcH)) {
      std::memset(out, fill, dstW);
      continue;
    }
    const uint8_t* r0 = src.GetLine(m.row == -1 ? 0 : m.row);
    const uint8_t* r1 = src.GetLine(m.row == srcH - 1 ? m.row : m.row + 1);
    const int32_t a = m.yFrac;
    if (a == 0) r1 = r0;

    int32_t js, je;
    geo_detail::IntRange(m.x0, m.dx, dstW, 0, srcW - 2, js, je);
    auto checked = [&](int32_t from, int32_t to) {
      for (int32_t j = from; j < to; ++j) {
        const int64_t d = geo_detail::PosAt(m.x0, m.dx, j);
        const int32_t ip = geo_detail::IntPart(d);
        const int32_t e = geo_detail::RoundedFrac(d);
        if (ip < -1 || (ip == -1 && e != 1024) || (ip == srcW - 1 && e != 0) || ip > srcW - 1) {
          out[j] = fill;
          continue;
        }
        const int32_t u = ip == -1 ? 0 : ip;
        const int32_t w = ip == srcW - 1 ? ip : ip + 1;
        const int32_t h0 = (1024 - e) * r0[u] + e * r0[w];
        const int32_t h1 = (1024 - e) * r1[u] + e * r1[w];
        // The two weights multiply to a scale of 2^20, and 0x80000 is half of that, for rounding.
        // With a = 512, rows of 100 and 101 give 100.5, stored as 101.
        out[j] = static_cast<uint8_t>(((1024 - a) * h0 + a * h1 + 0x80000) >> 20);
      }
    };
    checked(0, js);
    geo_detail::BilinearInterior(out, js, je, r0, r1, a, m.x0, m.dx, srcW);
    // If the interior range is empty with je below js, starting at js avoids redoing columns the
    // first call covered.
    checked(je > js ? je : js, dstW);
  }
}

// ---- fixed point ----

GeoCorr_Table_FixedPt::GeoCorr_Table_FixedPt(const IGeoParams& model, int32_t fill)
    : GeoCorr_Table(SIZE{0, 0}, SIZE{0, 0}, fill) {
  // Only a GeoParams carries the sizes. For another model they stay 0, no maps are built and
  // Transform writes nothing. They must be set before the maps are built.
  const auto* params = dynamic_cast<const GeoParams*>(&model);
  if (params) {
    srcSize_ = params->GetSrcSize();
    dstSize_ = params->GetDstSize();
  }
  GeoCorrBuildRowMaps(model, dstSize_.cy, maps_);
}

int32_t GeoCorr_Table_FixedPt::Transform(Img8Bit& dst, const Img8Bit& src) {
  GeoCorrApplyRowMaps(maps_, dst, src, srcSize_, dstSize_.cx, GetFillValue());
  return 0;
}

// ---- floating point ----

GeoCorr_Table_FloatPt::GeoCorr_Table_FloatPt(const IGeoParams& model, int32_t fill, int32_t weightMode)
    : GeoCorr_Table(SIZE{0, 0}, SIZE{0, 0}, fill), weightMode_(weightMode) {
  const auto* params = dynamic_cast<const GeoParams*>(&model);
  if (params) {
    srcSize_ = params->GetSrcSize();
    dstSize_ = params->GetDstSize();
  }
  CalcCoordMaps(model);
}

void GeoCorr_Table_FloatPt::CalcCoordMaps(const IGeoParams& model) {
  ScopeTimer timer("GeoCorr_Table_FloatPt::CalcCoordMaps()");
  const int32_t dstH = dstSize_.cy;
  maps_.resize(dstH > 0 ? dstH : 0);
  for (int32_t i = 0; i < dstH; ++i) {
    GeoPoint p0, p1;
    model.PtObjToImg(p0, GeoPoint{0.0, double(i)});
    model.PtObjToImg(p1, GeoPoint{1.0, double(i)});
    // y is stored counted from the bottom source row; Transform turns it back with the same srcH -
    // 1.
    maps_[i] = RowMap{srcSize_.cy - 1 - p0.y, p0.x, p1.x - p0.x};
  }
}

int32_t GeoCorr_Table_FloatPt::Transform(Img8Bit& dst, const Img8Bit& src) {
  ScopeTimer timer("GeoCorr_Table_FloatPt::Transform()");
  const int32_t srcW = srcSize_.cx;
  const int32_t srcH = srcSize_.cy;
  const int32_t dstW = dstSize_.cx;
  const uint8_t fill = GetFillValue();
  for (size_t i = 0; i < maps_.size(); ++i) {
    uint8_t* out = dst.GetLine(static_cast<int32_t>(i));
    const double ys = srcH - 1 - maps_[i].yFromBottom;
    // Written as a negated range so that NaN also takes the fill path, before the conversion to
    // int32_t.
    if (!(ys >= -1.0 && ys < srcH)) {  // row < -1 or row > srcH - 1, NaN included
      std::memset(out, fill, dstW);
      continue;
    }
    const int32_t row = static_cast<int32_t>(std::floor(ys));
    double f = std::trunc((ys - row) * 1024.0 + 0.5) / 1024.0;
    // RowOffSource only tells 0 and 1024 from the rest, so 1 stands for any fraction in between.
    if (RowOffSource(row, f == 1.0 ? 1024 : (f == 0.0 ? 0 : 1), srcH)) {
      std::memset(out, fill, dstW);
      continue;
    }
    RowHook(f);
    if (weightMode_) {
      // Paints the row's distance from the midpoint between two source rows, without reading src:
      // f = 0 or 1 gives 255, 0.25 gives 128 and 0.5 gives 0.
      std::memset(out, static_cast<uint8_t>(std::trunc(std::fabs(1.0 - 2.0 * f) * 255.0 + 0.5)), dstW);
      continue;
    }
    const uint8_t* r0 = src.GetLine(row == -1 ? 0 : row);
    const uint8_t* r1 = src.GetLine(row == srcH - 1 ? row : row + 1);
    geo_detail::FloatRow(
        geo_detail::FloatRowArgs{r0, r1, out, dstW, srcW, maps_[i].x0, maps_[i].dx, f, fill});
  }
  return 0;
}
