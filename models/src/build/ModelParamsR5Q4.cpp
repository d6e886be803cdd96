/*
 * Supplies geometry and sharpening parameters for several sensors. Most geometry classes fill a
 * trapezoid record, align it to a known sensor position and then either expand it into a table or
 * copy it into their base members; one table comes from a linear resolution model instead.
 * Alignment has to follow the field assignments and precede that hand-over, or the table or
 * members would hold unaligned values. The R5A and R5C sharpening sets share one helper and one
 * group of coefficient lists.
 */
#include "models/ModelParamsR5Q4.h"

#include "BuildSupport.h"

namespace ORVA {
namespace {

RECT RectOf(const Rect& m) {
  return RECT{m.left, m.top, m.right, m.bottom};
}

// The R5A and R5C record: fields of the model, destination origin at the object's centre, then the
// last object row aligned with the sensor's last row.
TrapezParams R5Record(const SIZE& object, double c11, double c22, double c32, double imgX, double imgY,
                      double objX, double objY) {
  TrapezParams t;
  t.Init(0);
  t.type = 1;
  t.m_dCoeff11 = c11;
  t.m_dCoeff22 = c22;
  t.m_dCoeff32 = c32;
  t.m_aImgOriginX = imgX;
  t.m_aImgOriginY = imgY;
  t.m_aObjOriginX = objX;
  t.m_aObjOriginY = objY;
  t.objWidth = object.cx;
  t.objHeight = object.cy;
  // Integer division, exact for the sizes in use: 2496x2560 gives 1248, 1280 and 2400x2600 gives
  // 1200, 1300.
  t.m_aDestOriginX = object.cx / 2;
  t.m_aDestOriginY = object.cy / 2;
  // 3023 is the last row of the 3024-row source that both callers declare, so a different source
  // height needs a different value here.
  t.AlignLastRowToImgY(3023.0);
  return t;
}

}  // namespace

// Uses the same coefficients and origins as the HALVIK A record, but its source has 2210 rows. The
// last object row is therefore aligned to sensor row 2209 instead of 2207.
GeoParams_Table_Double_R5B::GeoParams_Table_Double_R5B(const Rect& m)
    : GeoParams_Table_Double(RectOf(m), SIZE{1600, 1500}, SIZE{3008, 2210}) {
  TrapezParams t;
  t.Init(1);
  t.m_dCoeff11 = 1.73876013585059;
  t.m_dCoeff22 = 1.2828119595557;
  t.m_dCoeff32 = 7.84518847686185e-05;
  t.m_aImgOriginX = 1388.0450231778543;
  t.m_aImgOriginY = 1270.0127125966005;
  t.m_aObjOriginX = -61.00881158518973;
  t.m_aObjOriginY = 0.0;
  t.objWidth = 1600;
  t.objHeight = 1500;
  t.m_aDestOriginX = 800;
  t.m_aDestOriginY = 750;
  t.AlignOrigin(GeoPoint{1500.0, 2209.0}, GeoPoint{800.0, 1499.0});
  InitFromTrapez(GetSrcSize(), t);
}

MTF_Params MTF_Params_R5B() {
  return MtfSet("MTF_Params_R5B", 1, 200, 30, 256, 257, 3, 1.661, {944, -225, 59, -5}, {1000, 0, 0, 0});
}

// Works on a local record because the alignment calls belong to TrapezParams, then copies the
// result into the base members. The object size isn't copied, since the base constructor already
// has it.
GeoCorrTrapez_Params_Q4::GeoCorrTrapez_Params_Q4(const Rect& m)
    : GeoParams_Trapez(RectOf(m), SIZE{800, 750}, SIZE{1280, 1024}) {
  TrapezParams t;
  t.Init(0);
  t.type = 1;
  t.m_dCoeff11 = 1.52651675928535;
  t.m_dCoeff22 = 1.08644087484689;
  t.m_dCoeff32 = 0.000122610746076824;
  t.m_aImgOriginX = 644.8131582294709;
  t.m_aImgOriginY = 507.3755019713018;
  t.m_aObjOriginX = -1.635072590766185;
  t.m_aObjOriginY = 0.0;
  t.objWidth = 800;
  t.objHeight = 750;
  t.m_aDestOriginX = 400;
  t.m_aDestOriginY = 375;
  t.AlignLastRowToImgY(875.0);
  // 640 is the middle of the 1280-column source.
  t.AlignLeftToImgX(640.0);
  m_dCoeff11 = t.m_dCoeff11;
  m_dCoeff22 = t.m_dCoeff22;
  m_dCoeff32 = t.m_dCoeff32;
  m_aImgOriginX = t.m_aImgOriginX;
  m_aImgOriginY = t.m_aImgOriginY;
  m_aObjOriginX = t.m_aObjOriginX;
  m_aObjOriginY = t.m_aObjOriginY;
  m_aDestOriginX = t.m_aDestOriginX;
  m_aDestOriginY = t.m_aDestOriginY;
}

// Rebuilds a record from the current members, so it carries the alignment done in the constructor
// and any later change to them. The object size comes from the base class.
TrapezParams GeoCorrTrapez_Params_Q4::Record() const {
  TrapezParams t;
  t.Init(1);
  t.m_dCoeff11 = m_dCoeff11;
  t.m_dCoeff22 = m_dCoeff22;
  t.m_dCoeff32 = m_dCoeff32;
  t.m_aImgOriginX = m_aImgOriginX;
  t.m_aImgOriginY = m_aImgOriginY;
  t.m_aObjOriginX = m_aObjOriginX;
  t.m_aObjOriginY = m_aObjOriginY;
  t.objWidth = GetObjSize().cx;
  t.objHeight = GetObjSize().cy;
  t.m_aDestOriginX = m_aDestOriginX;
  t.m_aDestOriginY = m_aDestOriginY;
  return t;
}

// Describes each axis by a slope, an interception and an offset with a target of 500 ppi, and lets
// InitFromLinRes fill the table. The model object is local and is gone once the constructor
// returns.
GeoParams_Table_Double_Q4::GeoParams_Table_Double_Q4(const Rect& m)
    : GeoParams_Table_Double(RectOf(m), SIZE{800, 750}, SIZE{1280, 1024}) {
  GeoParams_TrapezLinRes lin(GetMargins(), GetObjSize(), GetSrcSize());
  lin.m_slopeX = -47.682659;
  lin.m_slopeY = -65.880119;
  lin.m_interceptionX = 808.82568;
  lin.m_interceptionY = 607.60297;
  lin.m_offsetX = -0.80000001;
  lin.m_offsetY = 0.14;
  lin.m_targetResX = 500.0;
  lin.m_targetResY = 500.0;
  InitFromLinRes(lin);
}

MTF_Params MTF_Params_Q4() {
  return MtfSet("MTF_Params_Q4", 1, 200, 30, 256, 257, 2, 1.0, {1344, -133, -39}, {1000, 0, 0});
}

// trapez is initialised after the base class and before the body, so it is ready when the table is
// built from it. The object size appears twice and must agree in both places.
GeoParams_Table_Double_R5A::GeoParams_Table_Double_R5A(const RECT& margins)
    : GeoParams_Table_Double(margins, SIZE{2496, 2560}, SIZE{4536, 3024}),
      trapez(R5Record(SIZE{2496, 2560}, 1.65334552952896, 1.15784343866624, 6.14284013723851e-05,
                      2220.9747894132847, 1646.8993972186784, -33.96476837612482, 0.0)) {
  InitFromTrapez(GetSrcSize(), trapez);
}

// Same source size as R5A, but a 2400x2600 object and a vertical object origin that isn't zero.
GeoParams_Table_Double_R5C::GeoParams_Table_Double_R5C(const RECT& margins)
    : GeoParams_Table_Double(margins, SIZE{2400, 2600}, SIZE{4536, 3024}),
      trapez(R5Record(SIZE{2400, 2600}, 1.63402383987469, 1.13933327251362, 6.03659360259248e-05,
                      2246.860982978323, 1627.5286415800065, -16.613050746709348, -23.603399972475017)) {
  InitFromTrapez(GetSrcSize(), trapez);
}

namespace {

// The R5A and R5C sets share their values; only the name differs.
MTF_Params& R5Set(MTF_Params& record, const char* name, int active, int32_t radius,
                  const std::vector<int32_t>& first) {
  // The horizontal list gets the length of first and only a centre value: four entries in first
  // give {1000, 0, 0, 0}. first must not be empty, since element 0 is written.
  std::vector<int32_t> second(first.size(), 0);
  second[0] = 1000;
  record = MtfSet(name, active, 200, 30, 256, 257, radius, 1.0, first, second);
  return record;
}

// Each list has one entry more than the radius passed with it: kPalmAvg has five and goes with 4,
// the others have four and go with 3. The vectors are built during static initialisation, so
// static initialisers in other source files must not call the functions below.
const std::vector<int32_t> kFingerAvg = {1641, -613, 357, -65}, kFingerFinal = {1171, -61, -3, -21},
                           kPalmAvg = {1232, -178, 124, -77, 16}, kPalmFinal = {1085, -50, 26, -18};

}  // namespace

// These functions overwrite the caller's record and return it. Their common signature lets BuildR5
// hold them as function pointers and choose a pair at run time.
MTF_Params& MTF_Params_R5A_Finger_Avg(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5A_Finger_Avg", active, 3, kFingerAvg);
}
MTF_Params& MTF_Params_R5A_Finger_Final(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5A_Finger_Final", active, 3, kFingerFinal);
}
MTF_Params& MTF_Params_R5A_Palm_Avg(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5A_Palm_Avg", active, 4, kPalmAvg);
}
MTF_Params& MTF_Params_R5A_Palm_Final(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5A_Palm_Final", active, 3, kPalmFinal);
}
MTF_Params& MTF_Params_R5C_Finger_Avg(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5C_Finger_Avg", active, 3, kFingerAvg);
}
MTF_Params& MTF_Params_R5C_Finger_Final(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5C_Finger_Final", active, 3, kFingerFinal);
}
MTF_Params& MTF_Params_R5C_Palm_Avg(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5C_Palm_Avg", active, 4, kPalmAvg);
}
MTF_Params& MTF_Params_R5C_Palm_Final(MTF_Params& r, int active) {
  return R5Set(r, "MTF_Params_R5C_Palm_Final", active, 3, kPalmFinal);
}

}  // namespace ORVA
