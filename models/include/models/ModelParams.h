#pragma once
// The parameter sets of the model configurations: the keys of stored entries, geometry tables,
// trapezoid records and MTF sets.
#include <cstdint>

#include "image/GeoParams.h"
#include "image/GeoTrapez.h"
#include "image/MTF_Filter.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

constexpr int32_t kDPFL = 0x4450464C, kDPFS = 0x44504653, kDPPL = 0x4450504C, kDPPS = 0x44505053,
                  kDPPP = 0x44505050, kGCFL = 0x4743464C, kGCFS = 0x47434653;

class GeoParams_Table_Double_KA1_01 : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_KA1_01(const Rect& margins);
};

MTF_Params MTF_Params_KA1_ORVAR7A();
MTF_Params MTF_Params_KA1_ORVAR7AW();
MTF_Params MTF_Params_KA2_02();
MTF_Params MTF_Params_Ostrel_R7B_QZ20060710_2();
MTF_Params MTF_Params_R5B();

TrapezParams InitTrapezParams_KA2_1000ppi();
TrapezParams InitTrapezParams_KA2_500ppi();
TrapezParams InitTrapezParams_KA2_166ppi();

}  // namespace ORVA
