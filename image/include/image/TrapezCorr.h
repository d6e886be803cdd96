/*
 * Offers two ways to a keystone-corrected 8-bit image. The GeoCorr subclasses take their model and
 * fill value at construction and then run Transform(dst, src). TrapezCorr is constructed empty,
 * needs Init before Transform, and takes its images in the opposite order, source first. Its map
 * and Transform methods are virtual, so TrapezCorr_IncFixPt can put fixed-point row records in
 * their place under the same Init. GeoCorr_TrapezCorr holds a pointer to such a corrector behind
 * the GeoCorr interface.
 */
#pragma once
// Keystone corrections: the model-driven transforms and the stand-alone corrector that works on a
// TrapezParams record and checks its images itself.
#include <cstdint>
#include <memory>
#include <vector>

#include "image/GeoCorr.h"
#include "image/GeoTrapez.h"

namespace image_detail {
class GlobalBlock;
}

class GeoCorr_Trapez_Std : public GeoCorr {
 public:
  GeoCorr_Trapez_Std(const IGeoParams& model, const SIZE& srcSize, const SIZE& dstSize, int32_t fill);
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

 private:
  std::vector<GeoCorrRowMap> maps_;
};

class GeoCorr_Trapez : public GeoCorr {
 public:
  GeoCorr_Trapez(const GeoParams& model, int32_t fill);
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

 private:
  std::unique_ptr<IGeoCorr> impl_;
};

class TrapezCorr {
 public:
  TrapezCorr();
  TrapezCorr(const TrapezCorr&) = delete;
  TrapezCorr& operator=(const TrapezCorr&) = delete;
  // GlobalBlock is only declared in this header, so the destructor must be defined where that type
  // is complete; the unique_ptr members cannot delete it otherwise.
  virtual ~TrapezCorr();

  // 0, -625 (bad object size, corners outside the source) or -608 (no memory).
  virtual int32_t Init(const TrapezParams& params);
  virtual int32_t Reset();
  // 0, -602 (not initialised), -625 (sizes) or -608 (images not allocated).
  virtual int32_t Transform(const Img8Bit& src, Img8Bit& dst);
  virtual bool AllocMaps(int32_t columns, int32_t rows);
  virtual void FreeMaps();
  virtual void CalcMapsDirect(int32_t columns, int32_t rows);
  virtual void CalcMapsIncremental(int32_t columns, int32_t rows);

  int32_t CoordObjToImg(const GeoPoint& in, GeoPoint& out) const;
  bool IsInitialized() const { return initialised_ != 0; }
  const TrapezParams& GetParams() const { return params_; }

 protected:
  // Shared checks of both Transform forms; who names the class in the messages.
  int32_t CheckImages(const Img8Bit& src, const Img8Bit& dst, const char* who) const;

  int32_t initialised_ = 0;
  TrapezParams params_;
  uint32_t* columnMap_ = nullptr;
  double* rowMap_ = nullptr;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;

 private:
  std::unique_ptr<image_detail::GlobalBlock> columnBlock_;
  std::unique_ptr<image_detail::GlobalBlock> rowBlock_;
};

class TrapezCorr_IncFixPt : public TrapezCorr {
 public:
  struct RowRecord {
    // The upper 32 bits hold the whole part, so 1.5 is stored as 6442450944.
    int64_t x0;  // 32.32
    int64_t dx;  // 32.32
    int32_t row;
    // A fraction of 0.3 becomes 307 (from 307.2), so truncation loses less than 1/1024 of a row.
    int32_t yFrac;  // 1/1024, truncated
  };

  TrapezCorr_IncFixPt();
  ~TrapezCorr_IncFixPt() override;

  int32_t Transform(const Img8Bit& src, Img8Bit& dst) override;
  bool AllocMaps(int32_t columns, int32_t rows) override;
  void FreeMaps() override;
  void CalcMapsDirect(int32_t columns, int32_t rows) override;
  // Forwards to the direct form, so either call leaves the same records.
  void CalcMapsIncremental(int32_t columns, int32_t rows) override { CalcMapsDirect(columns, rows); }

  const RowRecord* Records() const { return records_; }

 private:
  RowRecord* records_ = nullptr;
  std::unique_ptr<image_detail::GlobalBlock> recordBlock_;
};

class GeoCorr_TrapezCorr : public GeoCorr {
 public:
  GeoCorr_TrapezCorr(const GeoParams_TrapezCorr& model, int32_t fill);
  ~GeoCorr_TrapezCorr() override;
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

 private:
  GeoParams_TrapezCorr* model_;
  TrapezCorr_IncFixPt* corrector_;
};
