/*
 * Applies trapezoid corrections to 8-bit images with bilinear interpolation. The GeoCorr classes
 * wrap prepared row maps or a chosen implementation, while TrapezCorr and its fixed-point form
 * take TrapezParams directly. For these, Init checks the corners and prepares the maps, Transform
 * checks the images and samples them, and Reset frees the maps and must come before an Init with
 * new parameters. TrapezCorr stores an entry per destination pixel; TrapezCorr_IncFixPt stores a
 * start and step per row and steps along the columns.
 */
#include "image/TrapezCorr.h"

#include <algorithm>
#include <cmath>

#include "geo_kernels.h"
#include "global_block.h"
#include "image/TrapezCorr_SSE.h"
#include "processing_trace.h"

namespace {

constexpr int32_t kErrNotInit = -602;
constexpr int32_t kErrNoMemory = -608;
constexpr int32_t kErrParam = -625;
// Scale of the 32.32 fixed-point positions: the integer pixel is in the upper half, the fraction
// in the lower.
constexpr double kTwo32 = 4294967296.0;

TraceChannel& Trace() {
  return image_trace::Processing(image_trace::Module::Trapez);
}

int64_t TruncToInt64(double v) {
  return geo_detail::ToInt64Saturated(v);
}
// Goes through the saturated 64-bit value and a clamp, because casting a double outside the
// int32_t range directly is undefined.
int32_t TruncToInt32(double v) {
  const int64_t t = TruncToInt64(v);
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// The weights e and b are in 1/1024, so the four products add up to a weight of 2^20, and 0x80000
// is half of that for rounding. The largest sum, 255 * 2^20 + 2^19, still fits a signed 32-bit
// integer.
inline uint8_t Bilinear(const uint8_t* r0, const uint8_t* r1, int32_t x, int32_t w, int32_t e, int32_t b) {
  return static_cast<uint8_t>(
      (b * (e * r1[w] + (1024 - e) * r1[x]) + (1024 - b) * (e * r0[w] + (1024 - e) * r0[x]) + 0x80000) >> 20);
}

}  // namespace

// ---- model-driven transforms ----

GeoCorr_Trapez_Std::GeoCorr_Trapez_Std(const IGeoParams& model, const SIZE& srcSize, const SIZE& dstSize,
                                       int32_t fill)
    : GeoCorr(srcSize, dstSize, fill) {
  GeoCorrBuildRowMaps(model, dstSize.cy, maps_);
}

// Works from the maps built in the constructor, so the model is not evaluated again for each
// image.
int32_t GeoCorr_Trapez_Std::Transform(Img8Bit& dst, const Img8Bit& src) {
  GeoCorrApplyRowMaps(maps_, dst, src, srcSize_, dstSize_.cx, GetFillValue());
  return 0;
}

// The implementation is chosen once, here (see NewTrapezTransform).
GeoCorr_Trapez::GeoCorr_Trapez(const GeoParams& model, int32_t fill)
    : GeoCorr(model.GetSrcSize(), model.GetDstSize(), fill),
      impl_(NewTrapezTransform(model, model.GetSrcSize(), model.GetDstSize(), fill)) {}

int32_t GeoCorr_Trapez::Transform(Img8Bit& dst, const Img8Bit& src) {
  // The fill value may have changed since construction, so it is handed on before each run.
  impl_->SetFillValue(fill_);
  return impl_->Transform(dst, src);
}

// ---- TrapezCorr ----

TrapezCorr::TrapezCorr()
    : columnBlock_(new image_detail::GlobalBlock), rowBlock_(new image_detail::GlobalBlock) {}

TrapezCorr::~TrapezCorr() {
  // Frees its own maps; a derived class has freed its records in its own destructor.
  if (initialised_) TrapezCorr::FreeMaps();
}

// A second call returns 0 and ignores its parameters until Reset is called. Type 0 also returns 0
// but leaves the object uninitialised, so a later Transform reports that it was not initialised.
int32_t TrapezCorr::Init(const TrapezParams& params) {
  if (initialised_) return 0;
  params_ = params;
  if (params_.type == 0) return 0;
  const int32_t w = params_.objWidth;
  const int32_t h = params_.objHeight;
  if (w <= 0 || h <= 0) {
    Trace().Error("TrapezCorr::Init():  *** error: destination image has wrong size\n");
    return kErrParam;
  }
  // As long as the divisor keeps its sign, straight edges stay straight, so the extremes of the
  // mapped area lie at its corners. The minimum is checked here; the maximum waits for
  // CheckImages, where the source size is known.
  const GeoPoint corners[4] = {
      {0.0, 0.0}, {double(w - 1), 0.0}, {0.0, double(h - 1)}, {double(w - 1), double(h - 1)}};
  for (int i = 0; i < 4; ++i) {
    GeoPoint p;
    params_.PtObjToImg(corners[i], p);
    if (i == 0) {
      minX_ = maxX_ = p.x;
      minY_ = maxY_ = p.y;
    } else {
      minX_ = std::min(minX_, p.x);
      maxX_ = std::max(maxX_, p.x);
      minY_ = std::min(minY_, p.y);
      maxY_ = std::max(maxY_, p.y);
    }
  }
  // A value that differs from itself is NaN, which the comparisons with 0 would let through.
  if (minX_ < 0 || minY_ < 0 || !(minX_ == minX_) || !(maxX_ == maxX_) || !(minY_ == minY_) ||
      !(maxY_ == maxY_)) {
    Trace().Error("TrapezCorr::Init():  *** error: destination image does not fit into source image!\n");
    return kErrParam;
  }
  if (!AllocMaps(w, h)) {
    Trace().Error("TrapezCorr::Init():  *** error: could not allocate coordinate maps\n");
    initialised_ = 0;
    return kErrNoMemory;
  }
  initialised_ = 1;
  CalcMapsIncremental(w, h);
  return 0;
}

int32_t TrapezCorr::Reset() {
  initialised_ = 0;
  FreeMaps();
  return 0;
}

// Needs one entry per pixel for the columns but one per row for y, since y does not change along a
// row. A byte size of 0 counts as failure, and a half-finished allocation is released again.
bool TrapezCorr::AllocMaps(int32_t columns, int32_t rows) {
  FreeMaps();
  const size_t colBytes = image_detail::BlockBytes(columns, rows, sizeof(uint32_t));
  const size_t rowBytes = image_detail::BlockBytes(rows, 1, sizeof(double));
  if (colBytes == 0 || rowBytes == 0 || !columnBlock_->Alloc(colBytes) || !rowBlock_->Alloc(rowBytes)) {
    FreeMaps();
    return false;
  }
  columnMap_ = columnBlock_->As<uint32_t>();
  rowMap_ = rowBlock_->As<double>();
  return true;
}

void TrapezCorr::FreeMaps() {
  columnBlock_->Free();
  rowBlock_->Free();
  columnMap_ = nullptr;
  rowMap_ = nullptr;
}

namespace {

// Packs a position into 32 bits: the fraction in 1/1024 above, the column below. 12.75 becomes
// (768 << 16) | 12. The column has 16 bits, so positions must stay below 65536.
uint32_t ColumnEntry(double m) {
  const double t = std::trunc(m);
  const int32_t frac = TruncToInt32((m - t) * 1024.0);
  return (static_cast<uint32_t>(frac) << 16) | (static_cast<uint32_t>(TruncToInt32(t)) & 0xFFFF);
}

}  // namespace

// Evaluates the full formula for every column, so no rounding error builds up along the row.
void TrapezCorr::CalcMapsDirect(int32_t columns, int32_t rows) {
  const TrapezParams& p = params_;
  for (int32_t i = 0; i < rows; ++i) {
    const double g = i - (p.m_aDestOriginY + p.m_aObjOriginY);
    const double q = g * p.m_dCoeff32 + 1.0;
    rowMap_[i] = g * p.m_dCoeff22 / q + p.m_aImgOriginY;
    uint32_t* out = columnMap_ + size_t(i) * columns;
    for (int32_t j = 0; j < columns; ++j)
      out[j] = ColumnEntry((j - (p.m_aDestOriginX + p.m_aObjOriginX)) * p.m_dCoeff11 / q + p.m_aImgOriginX);
  }
}

void TrapezCorr::CalcMapsIncremental(int32_t columns, int32_t rows) {
  const TrapezParams& p = params_;
  for (int32_t i = 0; i < rows; ++i) {
    const double g = i - (p.m_aDestOriginY + p.m_aObjOriginY);
    const double q = g * p.m_dCoeff32 + 1.0;
    rowMap_[i] = g * p.m_dCoeff22 / q + p.m_aImgOriginY;
    // Within a row the divisor q is constant, so x grows by the same amount per column and an
    // addition replaces the division. Rounding errors add up along the row but start afresh on the
    // next one.
    const double step = p.m_dCoeff11 / q;
    double m = (0 - (p.m_aDestOriginX + p.m_aObjOriginX)) * p.m_dCoeff11 / q + p.m_aImgOriginX;
    uint32_t* out = columnMap_ + size_t(i) * columns;
    for (int32_t j = 0; j < columns; ++j, m += step) out[j] = ColumnEntry(m);
  }
}

// The state is tested first, because params_ and the corner extremes mean nothing before Init. The
// destination must match the object size exactly, while the source may be larger than the mapped
// area needs.
int32_t TrapezCorr::CheckImages(const Img8Bit& src, const Img8Bit& dst, const char* who) const {
  if (!initialised_) {
    Trace().Error("%s  *** error: not initialized, please call Init() before\n", who);
    return kErrNotInit;
  }
  if (dst.GetWidth() != params_.objWidth || dst.GetHeight() != params_.objHeight) {
    Trace().Error("%s  *** error: destination image has wrong size\n", who);
    return kErrParam;
  }
  if (maxX_ > src.GetWidth() - 1 || maxY_ > src.GetHeight() - 1) {
    Trace().Error("%s  *** error: destination image does not fit into source image!\n", who);
    return kErrParam;
  }
  if (!src.IsAllocated() || !dst.IsAllocated()) {
    Trace().Error("%s  *** error: image(s) not allocated\n", who);
    return kErrNoMemory;
  }
  return 0;
}

int32_t TrapezCorr::Transform(const Img8Bit& src, Img8Bit& dst) {
  const int32_t r = CheckImages(src, dst, "TrapezCorr::Transform():");
  if (r != 0) return r;
  const int32_t w = params_.objWidth;
  const int32_t srcW = src.GetWidth();
  const int32_t srcH = src.GetHeight();
  for (int32_t i = 0; i < params_.objHeight; ++i) {
    const double y = rowMap_[i];
    const int32_t row = std::clamp(TruncToInt32(y), 0, srcH - 1);
    // For y = 41.3 the row is 41 and b is 307, the weight of the row below in 1/1024.
    const int32_t b = TruncToInt32((y - std::trunc(y)) * 1024.0);
    const uint8_t* r0 = src.GetLine(row);
    // A zero-weight tap on the last row is never read (that row does not exist).
    const uint8_t* r1 = (b == 0 || row == srcH - 1) ? r0 : src.GetLine(row + 1);
    const uint32_t* map = columnMap_ + size_t(i) * w;
    uint8_t* out = dst.GetLine(i);
    for (int32_t j = 0; j < w; ++j) {
      const int32_t x = std::min<int32_t>(map[j] & 0xFFFF, srcW - 1);
      const int32_t e = static_cast<int32_t>(map[j] >> 16) & 0x3FF;
      // At the last column both taps read the same pixel, so the result does not depend on e.
      out[j] = Bilinear(r0, r1, x, std::min(x + 1, srcW - 1), e, b);
    }
  }
  return 0;
}

// Works relative to the origins: the offsets in params_ are neither subtracted nor added, so (0,
// 0) maps to (0, 0).
int32_t TrapezCorr::CoordObjToImg(const GeoPoint& in, GeoPoint& out) const {
  if (!initialised_) {
    Trace().Error("TrapezCorr::CoordObjToImg():  *** error: not initialized, please call Init() before\n");
    return kErrNotInit;
  }
  const double q = 1.0 + params_.m_dCoeff32 * in.y;
  out.x = params_.m_dCoeff11 * in.x / q;
  out.y = params_.m_dCoeff22 * in.y / q;
  return 0;
}

// ---- TrapezCorr_IncFixPt ----

TrapezCorr_IncFixPt::TrapezCorr_IncFixPt() : recordBlock_(new image_detail::GlobalBlock) {}

TrapezCorr_IncFixPt::~TrapezCorr_IncFixPt() {
  if (initialised_) FreeMaps();
  // Cleared so that the base destructor does not free its maps as well; AllocMaps of this class
  // never allocates those.
  initialised_ = 0;
}

// Memory grows with the rows alone; columns is just checked for being positive. After a failure
// records_ is null, because FreeMaps ran first.
bool TrapezCorr_IncFixPt::AllocMaps(int32_t columns, int32_t rows) {
  FreeMaps();
  const size_t bytes = image_detail::BlockBytes(rows, 1, sizeof(RowRecord));
  if (columns <= 0 || bytes == 0 || !recordBlock_->Alloc(bytes)) return false;
  records_ = recordBlock_->As<RowRecord>();
  return true;
}

void TrapezCorr_IncFixPt::FreeMaps() {
  recordBlock_->Free();
  records_ = nullptr;
}

void TrapezCorr_IncFixPt::CalcMapsDirect(int32_t columns, int32_t rows) {
  const TrapezParams& p = params_;
  for (int32_t i = 0; i < rows; ++i) {
    const double g = i - (p.m_aDestOriginY + p.m_aObjOriginY);
    const double q = g * p.m_dCoeff32 + 1.0;
    const double y = g * p.m_dCoeff22 / q + p.m_aImgOriginY;
    RowRecord& r = records_[i];
    r.row = TruncToInt32(y);
    r.yFrac = TruncToInt32((y - r.row) * 1024.0);
    // Start and step are truncated to 1/2^32 pixel. Over 10000 columns the error in dx adds up to
    // less than 10000 / 2^32, about 0.0000023 pixel.
    r.x0 =
        TruncToInt64((-(p.m_aDestOriginX + p.m_aObjOriginX) * p.m_dCoeff11 / q + p.m_aImgOriginX) * kTwo32);
    r.dx = TruncToInt64(p.m_dCoeff11 / q * kTwo32);
  }
}

// Splits each row at js and je: between them both source columns exist and the fast kernel needs
// no clamping, while the columns on either side go through border.
int32_t TrapezCorr_IncFixPt::Transform(const Img8Bit& src, Img8Bit& dst) {
  const int32_t r = CheckImages(src, dst, "TrapezCorr_IncFixPt::Transform():");
  if (r != 0) return r;
  const int32_t w = params_.objWidth;
  const int32_t srcW = src.GetWidth();
  const int32_t srcH = src.GetHeight();
  for (int32_t i = 0; i < params_.objHeight; ++i) {
    const RowRecord& rec = records_[i];
    const int32_t row = std::clamp(rec.row, 0, srcH - 1);
    const int32_t b = std::clamp(rec.yFrac, 0, 1023);
    const uint8_t* r0 = src.GetLine(row);
    const uint8_t* r1 = (b == 0 || row == srcH - 1) ? r0 : src.GetLine(row + 1);
    uint8_t* out = dst.GetLine(i);
    int32_t js, je;
    geo_detail::IntRange(rec.x0, rec.dx, w, 0, srcW - 2, js, je);
    // Columns outside the interior lie on the border (or drifted a hair beyond it): clamp the taps.
    auto border = [&](int32_t from, int32_t to) {
      for (int32_t j = from; j < to; ++j) {
        const int64_t d = geo_detail::PosAt(rec.x0, rec.dx, j);
        const int32_t x = std::clamp(geo_detail::IntPart(d), 0, srcW - 1);
        out[j] = Bilinear(r0, r1, x, std::min(x + 1, srcW - 1), geo_detail::TruncFrac(d), b);
      }
    };
    border(0, js);
    geo_detail::BilinearInteriorTrunc(out, js, je, r0, r1, b, rec.x0, rec.dx, srcW);
    // With an empty interior this continues from js, so each column is still written once.
    border(je > js ? je : js, w);
  }
  return 0;
}

// ---- GeoCorr_TrapezCorr ----

GeoCorr_TrapezCorr::GeoCorr_TrapezCorr(const GeoParams_TrapezCorr& model, int32_t fill)
    : GeoCorr(model.GetSrcSize(), model.GetDstSize(), fill),
      model_(new GeoParams_TrapezCorr(model)),
      corrector_(new TrapezCorr_IncFixPt) {
  // The corrector knows nothing of margins, so it is set up just when all four are 0. The result
  // of Init is not kept: if it fails, Transform returns the not-initialised error.
  const RECT& m = model_->GetMargins();
  if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0) corrector_->Init(model_->GetParams());
}

GeoCorr_TrapezCorr::~GeoCorr_TrapezCorr() {
  corrector_->Reset();
  delete corrector_;
  delete model_;
}

// Returns -1 for a model with margins, matching the condition in the constructor. The arguments
// are swapped on the way, as TrapezCorr takes the source first.
int32_t GeoCorr_TrapezCorr::Transform(Img8Bit& dst, const Img8Bit& src) {
  const RECT& m = model_->GetMargins();
  if (m.left != 0 || m.top != 0 || m.right != 0 || m.bottom != 0) return -1;
  return corrector_->Transform(src, dst);
}
