/*
 * Describes a keystone distortion by coefficients and origins and maps points between object and
 * image with it. The plain record TrapezParams has the mapping methods and reports failure by
 * status. Three classes put models behind the IGeoParams interface: one with the coefficients as
 * its own members, one holding a whole record through a pointer, one with slopes, interceptions
 * and offsets.
 */
#pragma once
// Trapezoid (keystone) geometry: the projective record TrapezParams, the models built on it, and
// the linear-resolution model.
#include <cstdint>

#include "image/GeoParams.h"

struct TrapezParams {
  int32_t type = 0;         // 0: no correction
  double m_dCoeff11 = 1.0;  // horizontal scaling
  double m_dCoeff22 = 1.0;  // vertical scaling
  double m_dCoeff32 = 0.0;  // projective distortion
  double m_aImgOriginX = 0.0;
  double m_aImgOriginY = 0.0;
  double m_aObjOriginX = 0.0;
  double m_aObjOriginY = 0.0;
  int32_t objWidth = 0;
  int32_t objHeight = 0;
  int32_t m_aDestOriginX = 0;
  int32_t m_aDestOriginY = 0;
  // In the order left, top, right, bottom the default spans -1 to 1 both ways, so it is 2 wide and
  // 2 high, not empty.
  RECT srcRect{-1, -1, 1, 1};

  void Init(int32_t newType);
  void Copy(const TrapezParams& other) { *this = other; }
  // 0, or -625 when the projective denominator vanishes (out untouched).
  int32_t PtObjToImg(const GeoPoint& in, GeoPoint& out) const;
  // Takes in before out, while the model classes take out first; two non-const points passed in
  // the wrong order still compile.
  int32_t PtImgToObj(const GeoPoint& in, GeoPoint& out) const;
  // Image points of (x, y), (w - 1, y), (x, h - 1), (w - 1, h - 1).
  int32_t CalcCorners(int32_t x, int32_t y, int32_t w, int32_t h, GeoPoint out[4]) const;
  // This and the next two methods are not const, so they cannot be called through
  // GeoParams_TrapezCorr::GetParams.
  int32_t AlignOrigin(const GeoPoint& imgPt, const GeoPoint& objPt);
  int32_t AlignLastRowToImgY(double yi);
  int32_t AlignLeftToImgX(double xi);
};

class GeoParams_Trapez : public GeoParams, public IArchivableObject {
 public:
  GeoParams_Trapez(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);
  GeoParams_Trapez(const RECT& margins, const SIZE& srcSize, const TrapezParams& params);

  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;
  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  // Writing these public members bypasses SetMargins and SetSizes, so the destination size is not
  // recomputed.
  double m_dCoeff11 = 1.0;
  double m_dCoeff22 = 1.0;
  double m_dCoeff32 = 0.0;
  double m_aImgOriginX = 0.0;
  double m_aImgOriginY = 0.0;
  double m_aObjOriginX = 0.0;
  double m_aObjOriginY = 0.0;
  int32_t m_aDestOriginX = 0;
  int32_t m_aDestOriginY = 0;
};

class GeoParams_TrapezCorr : public GeoParams {
 public:
  GeoParams_TrapezCorr(const SIZE& srcSize, const TrapezParams& params);
  GeoParams_TrapezCorr(const GeoParams_TrapezCorr& other);
  // Generated copies would share the raw pointer params_ between two objects, hence the
  // user-declared copy operations and destructor.
  GeoParams_TrapezCorr& operator=(const GeoParams_TrapezCorr& other);
  ~GeoParams_TrapezCorr() override;

  // Returns a reference to out, so the return value carries no status such as the record's -625.
  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;

  // Dereferences without a check, so params_ must never be null here.
  const TrapezParams& GetParams() const { return *params_; }

 private:
  TrapezParams* params_;
};

class GeoParams_TrapezLinRes : public GeoParams, public IArchivableObject {
 public:
  GeoParams_TrapezLinRes();
  GeoParams_TrapezLinRes(const RECT& margins, const SIZE& objSize, const SIZE& srcSize);

  GeoPoint& PtObjToImg(GeoPoint& out, const GeoPoint& in) const override;
  GeoPoint& PtImgToObj(GeoPoint& out, const GeoPoint& in) const override;
  int32_t Read(IReadableArchive& archive) override;
  int32_t Write(IWritableArchive& archive) override;

  double m_slopeX = 1.0;
  double m_slopeY = 1.0;
  double m_interceptionX = 0.0;
  double m_interceptionY = 0.0;
  double m_offsetX = 0.0;
  double m_offsetY = 0.0;
  double m_targetResX = 500.0;
  double m_targetResY = 500.0;
};
