#pragma once
// The parameter sets of the HALVIK and MOSKEL channels: the trapezoid geometry of their 925 x 735
// ppi sensor mapped to a 1600 x 1500 object at 500 ppi, and their one-axis sharpening filter.
#include <cstdint>

#include "image/GeoTrapez.h"
#include "image/MTF_Filter.h"

namespace ORVA {

class GeoCorrTrapez_Params_HALVIK_A : public GeoParams_Trapez {
 public:
  explicit GeoCorrTrapez_Params_HALVIK_A(const RECT& margins);

  // The record the trapezoid steps start from, its object origin aligned so that the bottom-centre
  // sensor pixel maps onto the bottom-centre object pixel.
  const TrapezParams& GetTrapezParams() const { return trapez_; }

 private:
  TrapezParams trapez_;
};

MTF_Params& MTF_Params_HALVIK_A(MTF_Params& record, int32_t active, int32_t p1, int32_t p2, int32_t p3,
                                int32_t p4);

}  // namespace ORVA
