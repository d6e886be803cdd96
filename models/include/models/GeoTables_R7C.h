#pragma once
// The R7C geometry tables: rows computed from the trapezoid model of the R7C optics at full, 500
// and 125 ppi, in the standard form and in the form for the "V89." firmware generation.
#include <cstdint>

#include "image/GeoParams.h"
#include "image/GeoTrapez.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

// Rows from one of the two R7C coefficient sets, scaled by the divisors, bottom-aligned.
class GeoParams_Table_Double_R7CTrapez : public GeoParams_Table_Double {
 public:
  enum CoefficientSet { SET_STANDARD, SET_V89 };
  ~GeoParams_Table_Double_R7CTrapez() override = default;

  // The model the rows were computed from (scaled and bottom-aligned).
  const TrapezParams& GetTrapezParams() const { return trapez_; }

 protected:
  GeoParams_Table_Double_R7CTrapez(CoefficientSet set, const Rect& margins, const SIZE& objSize,
                                   const SIZE& srcSize, int32_t imgDivX, int32_t imgDivY, int32_t objDivX,
                                   int32_t objDivY);

 private:
  TrapezParams trapez_;
};

// The full-resolution table; the reduced tables scale its model by their divisors.
class GeoParams_Table_Double_FULL_R7C : public GeoParams_Table_Double_R7CTrapez {
 public:
  explicit GeoParams_Table_Double_FULL_R7C(const Rect& margins);
  GeoParams_Table_Double_FULL_R7C(const Rect& margins, const SIZE& objSize, const SIZE& srcSize,
                                  int32_t imgDivX, int32_t imgDivY, int32_t objDivX, int32_t objDivY);
  ~GeoParams_Table_Double_FULL_R7C() override = default;
};

class GeoParams_Table_Double_R7C_500PPI : public GeoParams_Table_Double_FULL_R7C {
 public:
  explicit GeoParams_Table_Double_R7C_500PPI(const Rect& margins);
  ~GeoParams_Table_Double_R7C_500PPI() override = default;
};

class GeoParams_Table_Double_R7C_125PPI : public GeoParams_Table_Double_FULL_R7C {
 public:
  explicit GeoParams_Table_Double_R7C_125PPI(const Rect& margins);
  ~GeoParams_Table_Double_R7C_125PPI() override = default;
};

class GeoParams_Table_Double_FULL_R7C_v89 : public GeoParams_Table_Double_R7CTrapez {
 public:
  explicit GeoParams_Table_Double_FULL_R7C_v89(const Rect& margins);
  GeoParams_Table_Double_FULL_R7C_v89(const Rect& margins, const SIZE& objSize, const SIZE& srcSize,
                                      int32_t imgDivX, int32_t imgDivY, int32_t objDivX, int32_t objDivY);
  ~GeoParams_Table_Double_FULL_R7C_v89() override = default;
};

class GeoParams_Table_Double_R7C_v89_500PPI : public GeoParams_Table_Double_FULL_R7C_v89 {
 public:
  explicit GeoParams_Table_Double_R7C_v89_500PPI(const Rect& margins);
  ~GeoParams_Table_Double_R7C_v89_500PPI() override = default;
};

class GeoParams_Table_Double_R7C_v89_125PPI : public GeoParams_Table_Double_FULL_R7C_v89 {
 public:
  explicit GeoParams_Table_Double_R7C_v89_125PPI(const Rect& margins);
  ~GeoParams_Table_Double_R7C_v89_125PPI() override = default;
};

}  // namespace ORVA
