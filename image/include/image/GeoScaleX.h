#pragma once
// Horizontal-only geometry: one factor of source pixels per destination pixel.
#include <cstdint>
#include <memory>

#include "image/GeoCorr.h"
#include "image/GeoParams.h"

class GeoParams_ScaleX : public GeoParams {
 public:
  GeoParams_ScaleX(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);

  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;

  double GetFactor() const { return factor_; }
  void SetFactor(double factor) { factor_ = factor; }

 private:
  double factor_ = 1.0;
};

namespace scale_x_rows {
struct Columns;
}

class GeoCorr_ScaleX : public GeoCorr {
 public:
  GeoCorr_ScaleX(const GeoParams_ScaleX& model, int32_t fill);
  ~GeoCorr_ScaleX() override;
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

 private:
  RECT margins_;
  double factor_;
  int64_t step_ = 0, start_ = 0;  // 32.32 source x of column 0 and per column
  int32_t js_ = 0, je_ = 0;       // columns whose source x lies in [0, srcW - 2]
  std::unique_ptr<scale_x_rows::Columns> columns_;
};
