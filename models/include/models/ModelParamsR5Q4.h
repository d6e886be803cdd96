#pragma once
// The parameter sets of the R5B, Q4, R5A and R5C channels: geometry tables, the Q4 trapezoid
// model and the MTF sets.
#include <cstdint>

#include "image/GeoParams.h"
#include "image/GeoTrapez.h"
#include "image/MTF_Filter.h"
#include "processing/ImgProcStep.h"

namespace ORVA {

// 3008 x 2210 sensor onto a 1600 x 1500 object image.
class GeoParams_Table_Double_R5B : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_R5B(const Rect& margins);
};

MTF_Params MTF_Params_R5B();

// 1280 x 1024 sensor onto an 800 x 750 object image.
class GeoCorrTrapez_Params_Q4 : public GeoParams_Trapez {
 public:
  explicit GeoCorrTrapez_Params_Q4(const Rect& margins);
  // The model as the record the trapezoid step takes.
  TrapezParams Record() const;
};

class GeoParams_Table_Double_Q4 : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_Q4(const Rect& margins);
};

MTF_Params MTF_Params_Q4();

// 4536 x 3024 sensor onto 2496 x 2560 (R5A) or 2400 x 2600 (R5C); each keeps its trapezoid.
class GeoParams_Table_Double_R5A : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_R5A(const RECT& margins);
  TrapezParams trapez;
};

class GeoParams_Table_Double_R5C : public GeoParams_Table_Double {
 public:
  explicit GeoParams_Table_Double_R5C(const RECT& margins);
  TrapezParams trapez;
};

MTF_Params& MTF_Params_R5A_Finger_Avg(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5A_Finger_Final(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5A_Palm_Avg(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5A_Palm_Final(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5C_Finger_Avg(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5C_Finger_Final(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5C_Palm_Avg(MTF_Params& record, int active);
MTF_Params& MTF_Params_R5C_Palm_Final(MTF_Params& record, int active);

}  // namespace ORVA
