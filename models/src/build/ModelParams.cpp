/*
 * Supplies the numeric parameter sets for sharpening and geometry correction. The sharpening
 * functions pass their coefficients through one helper, which fills a single sub-filter and
 * normalises it, and they return a fresh record by value. The trapezoid records form a chain: the
 * 500 and 166 ppi versions start from the 1000 ppi record and rescale it, so a change there
 * reaches all three.
 */
#include "models/ModelParams.h"

#include <vector>

namespace ORVA {
namespace {

// The lists hold the centre coefficient first and then its neighbours, so they need radius + 1
// entries: radius 5 goes with six values. Both must fit the record's coefficient arrays.
MTF_Params set(const char* name, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t radius,
               double weight, const std::vector<int32_t>& first, const std::vector<int32_t>& second) {
  MTF_Params p(name, 1, p1, p2, p3, p4);
  p.type = 0;
  p.subFilterCount = 1;
  p.kernelSize = radius;
  p.weights[0] = weight;
  for (size_t i = 0; i < first.size(); ++i) p.vertCoeffs[0][i] = first[i];
  for (size_t i = 0; i < second.size(); ++i) p.horzCoeffs[0][i] = second[i];
  // Has to come last, once the weight and both lists are in place.
  p.NormalizeCoeffs();
  return p;
}

}  // namespace

// The base class is constructed first, so GetSrcSize and GetObjSize already return the sizes
// passed to it.
GeoParams_Table_Double_KA1_01::GeoParams_Table_Double_KA1_01(const Rect& m)
    : GeoParams_Table_Double(RECT{m.left, m.top, m.right, m.bottom}, SIZE{1600, 1500}, SIZE{2064, 2048}) {
  InitFromScales(GetSrcSize(), GetObjSize(), 1000.0, GeoScalePair{1231.12, 1248.5},
                 GeoScalePair{1241.18, 1209.0}, GeoScalePair{1252.23, 1200.0});
}

MTF_Params MTF_Params_KA1_ORVAR7A() {
  return set("MTF_Params_KA1_ORVAR7A", 200, 30, 256, 257, 5, 1.0, {1000, -235, 141, -99, 56, -13},
             {1000, 0, 0, 0, 0, 0});
}

MTF_Params MTF_Params_KA1_ORVAR7AW() {
  return set("MTF_Params_KA1_ORVAR7AW", 200, 30, 256, 257, 3, 1.0, {1302, -302, 229, -78}, {1000, 0, 0, 0});
}

// Unlike the other sets here, this one has non-zero neighbours in the second list, so it also
// filters horizontally.
MTF_Params MTF_Params_KA2_02() {
  return set("MTF_Params_KA2_02", 200, 30, 46, 64, 5, 1.0, {1000, -252, 129, -85, 46, -40},
             {1000, -58, 26, -8, 16, -15});
}

MTF_Params MTF_Params_Ostrel_R7B_QZ20060710_2() {
  return set("MTF_Params_Ostrel_R7B_QZ20060710_2", 200, 30, 256, 257, 4, 1.39233, {1000, -182, 73, -45, 13},
             {1000, 0, 0, 0, 0});
}

MTF_Params MTF_Params_R5B() {
  return set("MTF_Params_R5B", 200, 30, 256, 257, 3, 1.661, {944, -225, 59, -5}, {1000, 0, 0, 0});
}

// The destination origin is the object's centre: 4964 / 2 = 2482 and 5120 / 2 = 2560.
TrapezParams InitTrapezParams_KA2_1000ppi() {
  TrapezParams t;
  t.Init(1);
  t.m_dCoeff11 = 1.66336496781233;
  t.m_dCoeff22 = 1.1730108119776;
  t.m_dCoeff32 = 3.15279497846737e-05;
  t.m_aImgOriginX = 4580.849530655532;
  t.m_aImgOriginY = 3266.862822061064;
  t.m_aObjOriginX = 42.6521669986289;
  t.m_aObjOriginY = -1.495648974791038;
  t.objWidth = 4964;
  t.objHeight = 5120;
  t.m_aDestOriginX = 2482;
  t.m_aDestOriginY = 2560;
  return t;
}

// Image and object coordinates both halve, so the first two coefficients keep their value (2.0 *
// 0.5 = 1). m_dCoeff32 doubles, which keeps its product with a halved coordinate unchanged. Object
// size and destination origin are set outright, not scaled.
TrapezParams InitTrapezParams_KA2_500ppi() {
  TrapezParams t = InitTrapezParams_KA2_1000ppi();
  t.m_dCoeff11 = t.m_dCoeff11 * 2.0 * 0.5;
  t.m_dCoeff22 = t.m_dCoeff22 * 2.0 * 0.5;
  t.m_dCoeff32 *= 2.0;
  t.m_aImgOriginX *= 0.5;
  t.m_aImgOriginY *= 0.5;
  t.m_aObjOriginX *= 0.5;
  t.m_aObjOriginY *= 0.5;
  t.objWidth = 2484;
  t.objHeight = 2560;
  t.m_aDestOriginX = 1242;
  t.m_aDestOriginY = 1280;
  return t;
}

// Image coordinates shrink by 8 but object coordinates by 6, so the first two coefficients change
// by 6 / 8 = 0.75: 1.66336 becomes about 1.24752.
TrapezParams InitTrapezParams_KA2_166ppi() {
  TrapezParams t = InitTrapezParams_KA2_1000ppi();
  t.m_dCoeff11 = t.m_dCoeff11 * 6.0 * 0.125;
  t.m_dCoeff22 = t.m_dCoeff22 * 6.0 * 0.125;
  t.m_dCoeff32 *= 6.0;
  t.m_aImgOriginX *= 0.125;
  t.m_aImgOriginY *= 0.125;
  t.m_aObjOriginX /= 6.0;
  t.m_aObjOriginY /= 6.0;
  t.objWidth = 828;
  t.objHeight = 852;
  t.m_aDestOriginX = 414;
  t.m_aDestOriginY = 426;
  return t;
}

}  // namespace ORVA
