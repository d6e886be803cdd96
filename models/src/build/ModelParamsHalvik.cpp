/*
 * Provides the trapezoid geometry and the sharpening set for a 3008x2208 source mapped to a
 * 1600x1500 object. A helper builds and aligns the trapezoid record, and the constructor keeps it
 * and copies its values into the base class. The sharpening function fills a record owned by the
 * caller.
 */
#include "models/ModelParamsHalvik.h"

namespace ORVA {
namespace {

constexpr SIZE kObject{1600, 1500};
constexpr SIZE kSource{3008, 2208};

TrapezParams halvikRecord() {
  TrapezParams t;
  t.Init(1);
  t.m_dCoeff11 = 1.73876013585059;
  t.m_dCoeff22 = 1.2828119595557;
  t.m_dCoeff32 = 7.84518847686185e-05;
  t.m_aImgOriginX = 1388.0450231778543;
  t.m_aImgOriginY = 1270.0127125966005;
  t.m_aObjOriginX = -61.00881158518973;
  t.m_aObjOriginY = 0.0;
  t.objWidth = kObject.cx;
  t.objHeight = kObject.cy;
  t.m_aDestOriginX = 800;
  t.m_aDestOriginY = 750;
  // Needs the fields above. It ties the last object row, 1499, at centre column 800 to the last
  // sensor row, 2207.
  t.AlignOrigin(GeoPoint{1500.0, 2207.0}, GeoPoint{800.0, 1499.0});
  return t;
}

}  // namespace

// The base members mirror trapez_, so a later change to one must be repeated in the other.
GeoCorrTrapez_Params_HALVIK_A::GeoCorrTrapez_Params_HALVIK_A(const RECT& margins)
    : GeoParams_Trapez(margins, kObject, kSource), trapez_(halvikRecord()) {
  m_dCoeff11 = trapez_.m_dCoeff11;
  m_dCoeff22 = trapez_.m_dCoeff22;
  m_dCoeff32 = trapez_.m_dCoeff32;
  m_aImgOriginX = trapez_.m_aImgOriginX;
  m_aImgOriginY = trapez_.m_aImgOriginY;
  m_aObjOriginX = trapez_.m_aObjOriginX;
  m_aObjOriginY = trapez_.m_aObjOriginY;
  m_aDestOriginX = trapez_.m_aDestOriginX;
  m_aDestOriginY = trapez_.m_aDestOriginY;
}

// Overwrites the whole record, then returns the same reference.
MTF_Params& MTF_Params_HALVIK_A(MTF_Params& record, int32_t active, int32_t p1, int32_t p2, int32_t p3,
                                int32_t p4) {
  record = MTF_Params("MTF_Params_HALVIK_A", active, p1, p2, p3, p4);
  record.type = 0;
  record.subFilterCount = 1;
  record.kernelSize = 2;
  record.weights[0] = 1.0;
  const int32_t first[] = {1434, -204, -13}, second[] = {1000, 0, 0};
  for (int i = 0; i < 3; ++i) {
    record.vertCoeffs[0][i] = first[i];
    record.horzCoeffs[0][i] = second[i];
  }
  record.NormalizeCoeffs();
  return record;
}

}  // namespace ORVA
