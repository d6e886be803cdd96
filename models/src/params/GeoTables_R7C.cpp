/*
 * Builds geometric correction tables for one optic from two sets of full-resolution trapezoid
 * coefficients, at full size and at half and an eighth of it. Each public class only picks a
 * coefficient set, the object and source sizes and four divisors, and delegates down to the shared
 * base constructor. That constructor rescales the set, aligns it to the last sensor row and hands
 * the finished record to InitFromTrapez. Sizes and divisors are passed separately, so a new
 * resolution has to change both together.
 */
#include "models/GeoTables_R7C.h"

namespace ORVA {
namespace {

constexpr SIZE kFullObject{4992, 5120}, kFullSource{10016, 7104};

struct Coefficients {
  double c11, c22, c32, imgX, imgY, objX, objY;
};
// Indexed directly by CoefficientSet, so the order of the rows must match the values of
// SET_STANDARD and SET_V89.
constexpr Coefficients kSets[] = {
    {1.82909846095749, 1.27357691676389, 3.23533838728135e-05, 5006.98296459627, 4170.06398288318,
     -2.96371846939314, 70.6912025063457},
    {1.82114171746519, 1.27354411610792, 2.91301406584768e-05, 5041.476322521433, 4107.478185232582,
     17.376200724731348, 33.869887484229366},
};

RECT rectOf(const Rect& m) {
  return RECT{m.left, m.top, m.right, m.bottom};
}

}  // namespace

GeoParams_Table_Double_R7CTrapez::GeoParams_Table_Double_R7CTrapez(CoefficientSet set, const Rect& margins,
                                                                   const SIZE& objSize, const SIZE& srcSize,
                                                                   int32_t ax, int32_t ay, int32_t ox,
                                                                   int32_t oy)
    : GeoParams_Table_Double(rectOf(margins), objSize, srcSize) {
  const Coefficients& c = kSets[set];
  trapez_.Init(1);
  // A slope maps object pixels to image pixels, so it grows with the object divisor and shrinks
  // with the image divisor. With 2 and 2 it stays 1.829. The double comes first in the product,
  // which keeps ox / ax from being an integer division.
  trapez_.m_dCoeff11 = c.c11 * ox / ax;
  trapez_.m_dCoeff22 = c.c22 * oy / ay;
  // Scaled by the object divisor alone: one reduced object row spans oy full rows, and no image
  // unit is involved. At 8 the standard 3.235e-05 becomes about 2.588e-04.
  trapez_.m_dCoeff32 = c.c32 * oy;
  // Origins are positions, so each is divided by the divisor of its own plane: imgX 5006.98
  // becomes about 2503.49 at half size.
  trapez_.m_aImgOriginX = c.imgX / ax;
  trapez_.m_aImgOriginY = c.imgY / ay;
  trapez_.m_aObjOriginX = c.objX / ox;
  trapez_.m_aObjOriginY = c.objY / oy;
  trapez_.objWidth = objSize.cx;
  trapez_.objHeight = objSize.cy;
  // Integer halves of the object size, 2496 x 2560 at full size and 312 x 320 at an eighth.
  trapez_.m_aDestOriginX = objSize.cx / 2;
  trapez_.m_aDestOriginY = objSize.cy / 2;
  // The last sensor row is the last object row: the platen's lower edge sits on the frame's.
  trapez_.AlignLastRowToImgY(srcSize.cy - 1);
  // Comes last, because the table has to be built from the scaled and aligned record.
  InitFromTrapez(srcSize, trapez_);
}

GeoParams_Table_Double_FULL_R7C::GeoParams_Table_Double_FULL_R7C(const Rect& margins)
    : GeoParams_Table_Double_FULL_R7C(margins, kFullObject, kFullSource, 1, 1, 1, 1) {}

GeoParams_Table_Double_FULL_R7C::GeoParams_Table_Double_FULL_R7C(const Rect& margins, const SIZE& objSize,
                                                                 const SIZE& srcSize, int32_t ax, int32_t ay,
                                                                 int32_t ox, int32_t oy)
    : GeoParams_Table_Double_R7CTrapez(SET_STANDARD, margins, objSize, srcSize, ax, ay, ox, oy) {}

// Half of the full sizes in both planes: 4992 x 5120 gives 2496 x 2560, and 10016 x 7104 gives
// 5008 x 3552, which is why all four divisors are 2.
GeoParams_Table_Double_R7C_500PPI::GeoParams_Table_Double_R7C_500PPI(const Rect& margins)
    : GeoParams_Table_Double_FULL_R7C(margins, SIZE{2496, 2560}, SIZE{5008, 3552}, 2, 2, 2, 2) {}

GeoParams_Table_Double_R7C_125PPI::GeoParams_Table_Double_R7C_125PPI(const Rect& margins)
    : GeoParams_Table_Double_FULL_R7C(margins, SIZE{624, 640}, SIZE{1252, 888}, 8, 8, 8, 8) {}

GeoParams_Table_Double_FULL_R7C_v89::GeoParams_Table_Double_FULL_R7C_v89(const Rect& margins)
    : GeoParams_Table_Double_FULL_R7C_v89(margins, kFullObject, kFullSource, 1, 1, 1, 1) {}

GeoParams_Table_Double_FULL_R7C_v89::GeoParams_Table_Double_FULL_R7C_v89(const Rect& margins,
                                                                         const SIZE& objSize,
                                                                         const SIZE& srcSize, int32_t ax,
                                                                         int32_t ay, int32_t ox, int32_t oy)
    : GeoParams_Table_Double_R7CTrapez(SET_V89, margins, objSize, srcSize, ax, ay, ox, oy) {}

GeoParams_Table_Double_R7C_v89_500PPI::GeoParams_Table_Double_R7C_v89_500PPI(const Rect& margins)
    : GeoParams_Table_Double_FULL_R7C_v89(margins, SIZE{2496, 2560}, SIZE{5008, 3552}, 2, 2, 2, 2) {}

// An eighth of the full sizes, 624 x 640 and 1252 x 888, with the v89 coefficients.
GeoParams_Table_Double_R7C_v89_125PPI::GeoParams_Table_Double_R7C_v89_125PPI(const Rect& margins)
    : GeoParams_Table_Double_FULL_R7C_v89(margins, SIZE{624, 640}, SIZE{1252, 888}, 8, 8, 8, 8) {}

}  // namespace ORVA
