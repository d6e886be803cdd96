// The SSE2 trapezoid transform against its scalar twins: the same arithmetic pixel by pixel
// (exact), the fixed-point transform (within rounding), all four row orders, and sizes whose
// mappings reach the source's last column and row (every read inside the images under ASan).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "image/GeoTrapez.h"
#include "image/TrapezCorr.h"
#include "image/TrapezCorr_SSE.h"

namespace {

// The fields are filled by position in Geometries, so their order matters; name labels a failure
// through SCOPED_TRACE.
struct Geometry {
  const char* name;
  SIZE src, dst;
  TrapezParams params;
};

// Maps the destination onto the source's [0, w-1] x [0, h-1] exactly (no keystone) or with one.
TrapezParams Mapping(SIZE src, SIZE dst, double keystone, double shiftX = 0) {
  TrapezParams p;
  p.Init(1);
  // Dividing last index by last index puts the final destination pixel on the final source pixel:
  // a width of 3 stretched to 8 gives 2/7, so x = 7 lands on 2. A one-pixel destination takes 1.0
  // instead of dividing by zero.
  p.m_dCoeff11 = dst.cx > 1 ? double(src.cx - 1) / (dst.cx - 1) : 1.0;
  p.m_dCoeff22 = dst.cy > 1 ? double(src.cy - 1) / (dst.cy - 1) : 1.0;
  p.m_dCoeff32 = keystone;
  p.m_aImgOriginX = shiftX;
  p.objWidth = dst.cx;
  p.objHeight = dst.cy;
  return p;
}

// The keystone entry must stay at index 4, because TheBuildsTransformIsTheOneItCarries picks it by
// that number.
std::vector<Geometry> Geometries() {
  return {
      {"identity", {37, 21}, {37, 21}, Mapping({37, 21}, {37, 21}, 0)},
      {"smallest", {2, 2}, {2, 2}, Mapping({2, 2}, {2, 2}, 0)},
      {"upscale to the last column and row", {3, 2}, {8, 5}, Mapping({3, 2}, {8, 5}, 0)},
      {"odd run lengths", {17, 9}, {33, 17}, Mapping({17, 9}, {33, 17}, 0)},
      {"keystone", {301, 221}, {160, 150}, Mapping({301, 221}, {160, 150}, -0.0008)},
      {"partly off the source", {64, 48}, {100, 70}, Mapping({64, 48}, {100, 70}, 0.001, -20.5)},
  };
}

// Pixels are written through GetLine in logical order, so one seed gives the same picture in
// either row order. That is what makes results comparable across orientations.
std::unique_ptr<Img8Bit> Image(SIZE size, bool bottomUp, uint32_t seed) {
  auto img = std::make_unique<Img8Bit>();
  img->Alloc(size.cx, size.cy, bottomUp);
  for (int32_t y = 0; y < size.cy; ++y)
    for (int32_t x = 0; x < size.cx; ++x) {
      // Unsigned wrap-around is defined, so the sequence repeats on each run. The shift by 27
      // leaves five bits, 0 to 31, to disturb the ramp.
      seed = seed * 1664525u + 1013904223u;
      img->GetLine(y)[x] = static_cast<uint8_t>((x * 37 + y * 11) ^ (seed >> 27));
    }
  return img;
}

uint8_t At(const Img8Bit& img, int32_t x, int32_t y) {
  return img.GetLine(y)[x];
}

TEST(TrapezSse, KernelEqualsItsScalarArithmeticAndTheRowOrdersAgree) {
  for (const auto& g : Geometries()) {
    SCOPED_TRACE(g.name);
    GeoParams_Trapez model(RECT{0, 0, 0, 0}, g.src, g.params);
    // One transform object serves all four row orders; Table then gives the records for the order
    // in use.
    GeoCorr_Trapez_SSE sse(model, g.src, g.dst, 7);
    std::unique_ptr<Img8Bit> reference;
    for (bool srcUp : {false, true})
      for (bool dstUp : {false, true}) {
        auto src = Image(g.src, srcUp, 5);
        auto dst = Image(g.dst, dstUp, 9);
        ASSERT_EQ(0, sse.Transform(*dst, *src));
        // Every run pixel is the scalar form of the kernel's arithmetic, in the mirrored rows of
        // a bottom-up destination.
        for (const TrapezRowRecord& r : sse.Table(srcUp, dstUp)) {
          for (int32_t j = 0; j < r.length; ++j) {
            // The upper 32 bits are a byte offset from the start of the source memory and the
            // lower 32 the horizontal fraction: 0x0000000A80000000 means offset 10 and half a
            // pixel further. The product needs 64 bits for this.
            const int64_t pos = r.position + j * r.step;
            const uint8_t* s = src->GetMemPtr() + (pos >> 32);
            // Measured between two logical lines, the pitch takes its sign from the source's row
            // order, so s[pitch] is the pixel one logical row below. It needs two source rows,
            // which the smallest geometry just has.
            const ptrdiff_t pitch = src->GetLine(1) - src->GetLine(0);
            ASSERT_EQ(
                TrapezPixel(s[0], s[1], s[pitch], s[pitch + 1], r.firstWeight, r.nextWeight, uint32_t(pos)),
                dst->GetMemPtr()[r.dstOffset + j]);
          }
        }
        // The first pass, with both images top-down, becomes the reference for the other three.
        // Moving dst out is why the loop must continue here.
        if (!reference) {
          reference = std::move(dst);
          continue;
        }
        for (int32_t y = 0; y < g.dst.cy; ++y)
          for (int32_t x = 0; x < g.dst.cx; ++x)
            ASSERT_EQ(At(*reference, x, y), At(*dst, x, y)) << srcUp << dstUp << " at " << x << "," << y;
      }
  }
}

TEST(TrapezSse, FixedPointTwinAgreesWithinRoundingAndBothFillOffTheSource) {
  for (const auto& g : Geometries()) {
    SCOPED_TRACE(g.name);
    GeoParams_Trapez model(RECT{0, 0, 0, 0}, g.src, g.params);
    GeoCorr_Trapez_SSE sse(model, g.src, g.dst, 7);
    GeoCorr_Trapez_Std plain(model, g.src, g.dst, 7);
    auto src = Image(g.src, false, 3);
    // Different seeds give the two destinations different old contents, so a pixel left unwritten
    // is unlikely to pass as agreement.
    auto a = Image(g.dst, false, 1), b = Image(g.dst, false, 2);
    sse.Transform(*a, *src);
    plain.Transform(*b, *src);
    // Within 0.01 pixel of the border, rounding may put a point on either side, so such pixels are
    // neither inside nor outside and go unchecked. With w = 36, that covers x from 35.99 to 36.01.
    const double w = g.src.cx - 1, h = g.src.cy - 1, margin = 0.01;
    for (int32_t y = 0; y < g.dst.cy; ++y)
      for (int32_t x = 0; x < g.dst.cx; ++x) {
        GeoPoint p;
        model.PtObjToImg(p, GeoPoint{double(x), double(y)});
        const bool inside = p.x >= margin && p.x <= w - margin && p.y >= margin && p.y <= h - margin;
        const bool outside = p.x < -margin || p.x > w + margin || p.y < -margin || p.y > h + margin;
        if (inside) {
          // The two transforms round their weights differently, so one grey level of difference is
          // allowed; outside the source both must give the fill value 7 exactly.
          ASSERT_LE(std::abs(At(*a, x, y) - At(*b, x, y)), 1) << x << "," << y;
        }
        if (outside) {
          ASSERT_EQ(7, At(*a, x, y)) << x << "," << y;
          ASSERT_EQ(7, At(*b, x, y)) << x << "," << y;
        }
      }
  }
}

TEST(TrapezSse, IdentityMappingCopiesTheSourceUpToItsLastColumnAndRow) {
  const SIZE size{37, 21};
  // Equal sizes give coefficients of 36/36 and 20/20, so each destination pixel falls on a whole
  // source pixel and interpolation must not change it.
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, size, Mapping(size, size, 0));
  GeoCorr_Trapez_SSE sse(model, size, size, 0);
  EXPECT_FALSE(sse.EdgePixels().empty());  // the last column and row take the scalar path
  for (bool up : {false, true}) {
    auto src = Image(size, up, 4);
    // The destination always has the opposite row order to the source, so the copy also has to
    // flip the rows in memory.
    auto dst = Image(size, !up, 8);
    sse.Transform(*dst, *src);
    for (int32_t y = 0; y < size.cy; ++y)
      for (int32_t x = 0; x < size.cx; ++x) ASSERT_EQ(At(*src, x, y), At(*dst, x, y)) << x << "," << y;
  }
}

TEST(TrapezSse, TheBuildsTransformIsTheOneItCarries) {
  const Geometry g = Geometries()[4];
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, g.src, g.params);
  // This constructor gets no sizes, so they have to come from the model; the twin is given the
  // same ones explicitly.
  GeoCorr_Trapez chosen(model, 7);
#ifdef ORVA_SSE2_VARIANTS
  GeoCorr_Trapez_SSE twin(model, g.src, g.dst, 7);
#else
  GeoCorr_Trapez_Std twin(model, g.src, g.dst, 7);
#endif
  auto src = Image(g.src, false, 6);
  auto a = Image(g.dst, false, 1), b = Image(g.dst, false, 2);
  chosen.Transform(*a, *src);
  twin.Transform(*b, *src);
  // The comparison runs over 160 * 150 = 24000 bytes from the start of each image, and both are
  // top-down, so equal bytes mean equal pixels.
  EXPECT_EQ(0, std::memcmp(a->GetMemPtr(), b->GetMemPtr(), size_t(g.dst.cx) * g.dst.cy));
}

}  // namespace
