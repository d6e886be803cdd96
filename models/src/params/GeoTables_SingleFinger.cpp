// The trapezoid tables of the MOSKEL_ID_V2 and HALVIK_TIR optics and the MOSKEL_ID_V2 MTF set.
#include "models/ChannelHalvikTIR.h"
#include "models/ChannelMoskelIdV2.h"

#include "image/GeoTrapez.h"

namespace ORVA {
namespace {

constexpr SIZE kObject{1600, 1500};

struct Model {
  SIZE source;
  double c11, c22, c32, imgX, imgY, objX;
  GeoPoint imageAnchor;  // the sensor point that lands on the object's bottom centre
};

// The anchor is the middle column and the last row of the source: 2592 / 2 = 1296 and 1944 - 1 =
// 1943.
constexpr Model kMoskelIdV2{{2592, 1944},      1.50876097423928,  1.11189987522814,    6.90447615307483e-05,
                            1231.615757350477, 947.1046031707046, -39.493779621808756, {1296.0, 1943.0}};
// Here the anchor column is 1916, four left of the middle of 3840, so it can't be derived from the
// source size as above. The row is still the last one, 2492 - 1.
constexpr Model kHalvikTir12{{3840, 2492},       2.32798462547862,  1.26951838750885,    9.61997034771892e-06,
                             1512.6704815514206, 1160.954528597939, -174.87088508521634, {1916.0, 2491.0}};

// Expects a table whose base constructor has already received the same object and source sizes; it
// adds only the trapezoid.
void fill(GeoParams_Table_Double& table, const Model& m) {
  TrapezParams t;
  t.Init(1);
  t.m_dCoeff11 = m.c11;
  t.m_dCoeff22 = m.c22;
  t.m_dCoeff32 = m.c32;
  t.m_aImgOriginX = m.imgX;
  t.m_aImgOriginY = m.imgY;
  t.m_aObjOriginX = m.objX;
  t.m_aObjOriginY = 0.0;
  t.objWidth = kObject.cx;
  t.objHeight = kObject.cy;
  t.m_aDestOriginX = kObject.cx / 2;
  t.m_aDestOriginY = kObject.cy / 2;
  // Pairs the model's anchor with object point (800, 1499), the bottom centre of 1600 x 1500. This
  // has to precede InitFromTrapez, or the table would be built from the unaligned record.
  t.AlignOrigin(m.imageAnchor, GeoPoint{kObject.cx / 2.0, kObject.cy - 1.0});
  table.InitFromTrapez(m.source, t);
}

RECT rectOf(const Rect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

}  // namespace

GeoParams_Table_Double_MoskelIdV2::GeoParams_Table_Double_MoskelIdV2(const Rect& margins)
    : GeoParams_Table_Double(rectOf(margins), kObject, kMoskelIdV2.source) {
  fill(*this, kMoskelIdV2);
}

GeoParams_Table_Double_HALVIK_TIR12::GeoParams_Table_Double_HALVIK_TIR12(const Rect& margins)
    : GeoParams_Table_Double(rectOf(margins), kObject, kHalvikTir12.source) {
  fill(*this, kHalvikTir12);
}

MTF_Params MTF_Params_MoskelIdV2() {
  MTF_Params p("MTF_Params_MoskelIdV2", 1, 200, 30, 256, 257);
  p.subFilterCount = 1;
  p.kernelSize = 2;
  p.weights[0] = 1.0;
  p.vertCoeffs[0][0] = 1000;
  p.horzCoeffs[0][0] = 1000;
  // Follows the weight and both coefficients, since it works on the values entered so far.
  p.NormalizeCoeffs();
  return p;
}

}  // namespace ORVA
