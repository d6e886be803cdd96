#pragma once
// Geometric corrections: resample a raw 8-bit image into the destination image of a geometry model.
#include <cstdint>
#include <vector>

#include "image/GeoParams.h"
#include "image/Img8Bit.h"

class IGeoCorr {
 public:
  virtual ~IGeoCorr() = default;
  virtual int32_t Transform(Img8Bit& dst, const Img8Bit& src) = 0;
  virtual SIZE GetSrcSize() const = 0;
  virtual SIZE GetDstSize() const = 0;
  virtual uint8_t GetFillValue() const = 0;
  virtual void SetFillValue(int32_t value) = 0;
};

class GeoCorr : public IGeoCorr {
 public:
  GeoCorr(const SIZE& srcSize, const SIZE& dstSize, int32_t fill);

  SIZE GetSrcSize() const override { return srcSize_; }
  SIZE GetDstSize() const override { return dstSize_; }
  uint8_t GetFillValue() const override { return static_cast<uint8_t>(fill_ & 0xFF); }
  void SetFillValue(int32_t value) override { fill_ = value; }

 protected:
  SIZE srcSize_;
  SIZE dstSize_;
  int32_t fill_;
};

class GeoCorr_Table : public GeoCorr {
 public:
  using GeoCorr::GeoCorr;
};

// One map record per destination row: source row and its fraction, 32.32 start and step in x.
struct GeoCorrRowMap {
  int32_t row;
  int32_t yFrac;  // 1/1024, 0 .. 1024
  int64_t x0;
  int64_t dx;
};

class GeoCorr_Table_FixedPt : public GeoCorr_Table {
 public:
  GeoCorr_Table_FixedPt(const IGeoParams& model, int32_t fill);
  // Trusts the caller: destination of the destination size, source of the source size, both allocated.
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

  const std::vector<GeoCorrRowMap>& Maps() const { return maps_; }

 private:
  std::vector<GeoCorrRowMap> maps_;
};

class GeoCorr_Table_FloatPt : public GeoCorr_Table {
 public:
  struct RowMap {
    double yFromBottom;  // srcH - 1 - ys
    double x0;
    double dx;
  };

  GeoCorr_Table_FloatPt(const IGeoParams& model, int32_t fill, int32_t weightMode);
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;
  // Called for every destination row on the source with its quantised vertical fraction.
  virtual void RowHook(double& yFrac) {}

  const std::vector<RowMap>& Maps() const { return maps_; }

 protected:
  void CalcCoordMaps(const IGeoParams& model);

 private:
  std::vector<RowMap> maps_;
  int32_t weightMode_;
};

// Builds the per-row fixed-point maps of a model (one lookup pair per destination row).
void GeoCorrBuildRowMaps(const IGeoParams& model, int32_t dstH, std::vector<GeoCorrRowMap>& maps);
// Fixed-point resampling through per-row maps (shared by the table and trapezoid transforms).
void GeoCorrApplyRowMaps(const std::vector<GeoCorrRowMap>& maps, Img8Bit& dst, const Img8Bit& src,
                         const SIZE& srcSize, int32_t dstW, uint8_t fill);
