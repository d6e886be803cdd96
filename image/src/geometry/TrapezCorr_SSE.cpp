/*
 * Corrects an 8-bit image by bilinear interpolation, one source height per destination row. The
 * constructor asks the model for columns 0 and 1 of each row and stores the result as runs for the
 * SSE2 kernel plus a list of edge pixels. Transform fills the destination first, then runs the
 * kernel over the table for the two images' orientations, and last draws the edge pixels singly.
 * TrapezPixel serves both those edges and the odd last pixel of a run. Positions are 32.32 fixed
 * point throughout.
 */
#include "image/TrapezCorr_SSE.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "foundation/BuildVariants.h"
#include "foundation/CPUInfo_Cpuid.h"
#include "geo_kernels.h"
#include "image/TrapezCorr.h"

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr float kFraction = 1.0f / 8388608.0f;  // 2^-23

int64_t fixedPoint(double v) {
  return geo_detail::ToInt64Saturated(v * kTwo32);
}

// A value outside the int range, or NaN, converts to INT_MIN and so ends as 0, just as in the
// kernel's vector conversion and packs.
uint8_t saturate(float v) {
  // Round to nearest, ties to even (the processor's mode), then to 16 and to 8 bits.
  const int32_t i = _mm_cvtss_si32(_mm_set_ss(v));
  const int32_t s = i < -32768 ? -32768 : i > 32767 ? 32767 : i;
  return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

}  // namespace

uint8_t TrapezPixel(uint8_t a0, uint8_t a1, uint8_t b0, uint8_t b1, float firstWeight, float nextWeight,
                    uint32_t fraction) {
  const float f = static_cast<float>(fraction >> 9) * kFraction;
  // The complement gives 2^23 - 1 minus the upper 23 bits, so f + g is 1 - 2^-23 and not 1. For
  // fraction 0, a pixel of 200 with firstWeight 1 becomes about 199.99998, which rounding brings
  // back to 200.
  const float g = static_cast<float>(~fraction >> 9) * kFraction;
  // Multiplications and additions keep the order of the vector lanes, since float rounding depends
  // on it and this pixel may end a row the kernel began.
  const float ex = (float(a0) * firstWeight) * g + (float(b0) * nextWeight) * g;
  const float ex1 = (float(a1) * firstWeight) * f + (float(b1) * nextWeight) * f;
  return saturate(ex1 + ex);
}

void TrapezRowKernel_SSE2(const TrapezRowRecord* records, size_t count, const uint8_t* src, uint8_t* dst,
                          ptrdiff_t srcPitch) {
  const __m128 scale = _mm_set1_ps(kFraction);
  for (size_t r = 0; r < count; ++r) {
    const TrapezRowRecord& rec = records[r];
    uint8_t* out = dst + rec.dstOffset;
    const __m128 w1 = _mm_set1_ps(rec.firstWeight);
    const __m128 w2 = _mm_set1_ps(rec.nextWeight);
    // p0 serves the even pixels of the run and p1 the odd ones, so both advance by two steps. The
    // integer half is an index from the start of the source memory, row included.
    int64_t p0 = rec.position, p1 = rec.position + rec.step;
    const int64_t step2 = 2 * rec.step;
    for (int32_t k = 0; k < rec.length / 2; ++k) {
      const uint8_t* s0 = src + (p0 >> 32);
      const uint8_t* s1 = src + (p1 >> 32);
      const uint32_t f0 = static_cast<uint32_t>(p0), f1 = static_cast<uint32_t>(p1);
      const __m128 first = _mm_cvtepi32_ps(_mm_setr_epi32(s0[0], s0[1], s1[0], s1[1]));
      const __m128 next =
          _mm_cvtepi32_ps(_mm_setr_epi32(s0[srcPitch], s0[srcPitch + 1], s1[srcPitch], s1[srcPitch + 1]));
      const __m128 weights = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(int32_t(~f0 >> 9), int32_t(f0 >> 9),
                                                                       int32_t(~f1 >> 9), int32_t(f1 >> 9))),
                                        scale);
      // Lanes: e(x) and e(x + 1) of the first pixel, then of the second.
      const __m128 e =
          _mm_add_ps(_mm_mul_ps(_mm_mul_ps(first, w1), weights), _mm_mul_ps(_mm_mul_ps(next, w2), weights));
      // Swapping the neighbours within each half puts e(x) + e(x + 1) of the first pixel into
      // lanes 0 and 1, and that of the second into lanes 2 and 3.
      const __m128 sum = _mm_add_ps(e, _mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 3, 0, 1)));
      __m128i v = _mm_cvtps_epi32(sum);
      v = _mm_packs_epi32(v, v);
      v = _mm_packus_epi16(v, v);
      const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
      // After packing, bytes 0 and 2 hold the two pixels; byte 2 moves down next to byte 0.
      const uint16_t pair = static_cast<uint16_t>((bytes & 0xFF) | ((bytes >> 8) & 0xFF00));
      std::memcpy(out + 2 * k, &pair, 2);
      p0 += step2;
      p1 += step2;
    }
    // For length 5 the loop has written pixels 0 to 3 and p0 stands at position + 4 * step, which
    // is the place of pixel 4.
    if (rec.length % 2) {
      const uint8_t* s = src + (p0 >> 32);
      out[rec.length - 1] = TrapezPixel(s[0], s[1], s[srcPitch], s[srcPitch + 1], rec.firstWeight,
                                        rec.nextWeight, uint32_t(p0));
    }
  }
}

GeoCorr_Trapez_SSE::GeoCorr_Trapez_SSE(const IGeoParams& model, const SIZE& srcSize, const SIZE& dstSize,
                                       int32_t fill)
    : GeoCorr(srcSize, dstSize, fill) {
  BuildRowTables(model);
}

void GeoCorr_Trapez_SSE::BuildRowTables(const IGeoParams& model) {
  for (auto& t : tables_) t.clear();
  edges_.clear();
  const int32_t W = dstSize_.cx, H = dstSize_.cy, w = srcSize_.cx, h = srcSize_.cy;
  // Empty sizes leave the tables and the edge list empty, so Transform then only fills.
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    GeoPoint p, q;
    model.PtObjToImg(p, GeoPoint{0.0, double(y)});
    model.PtObjToImg(q, GeoPoint{1.0, double(y)});
    if (!(p.y >= 0.0 && p.y <= h - 1.0)) continue;  // off the source (NaN included): fill
    const int32_t r = static_cast<int32_t>(std::floor(p.y));
    const double fy = p.y - r;
    // For p.y = 2.25, r is 2, firstW 0.75 and next 0.25.
    const float next = static_cast<float>(fy), firstW = static_cast<float>(1.0 - fy);
    const int64_t x0 = fixedPoint(p.x), step = fixedPoint(q.x - p.x);
    // Runs read pixels x and x + 1 of rows r and r + 1: only rows below the last one, columns
    // before the last one. What is left inside the source is the edge.
    int32_t js = 0, je = 0;
    // On the last source row js and je stay 0, so all its columns within the source go to the edge
    // list.
    if (r <= h - 2) geo_detail::IntRange(x0, step, W, 0, w - 2, js, je);
    int32_t es, ee;
    geo_detail::IntRange(x0, step, W, 0, w - 1, es, ee);
    for (int32_t j = es; j < ee; ++j) {
      if (j >= js && j < je) continue;
      const int64_t x = geo_detail::PosAt(x0, step, j);
      const bool onLastColumn = geo_detail::IntPart(x) == w - 1;
      if ((onLastColumn && uint32_t(x) != 0) || (r == h - 1 && fy != 0.0)) continue;  // past the edge
      // Edge pixels keep logical row numbers, since Transform reaches them through GetLine; one
      // list therefore serves all four orientations.
      edges_.push_back(TrapezEdgePixel{y, j, r, x, next, firstW});
    }
    if (je <= js) continue;
    const int64_t start = geo_detail::PosAt(x0, step, js);
    // Index t counts 2 for a bottom-up source and 1 for a bottom-up destination; the choice made
    // by Table has to agree with this.
    for (int t = 0; t < 4; ++t) {
      const bool srcUp = t >= 2, dstUp = t % 2 == 1;
      const int64_t memRow = srcUp ? h - 1 - r : r;
      const int32_t dstRow = dstUp ? H - 1 - y : y;
      TrapezRowRecord rec;
      // The row offset is added to the integer half, counting w bytes per row. With w = 100, h =
      // 10 and r = 3, a bottom-up source has memRow 6 and gains 600.
      rec.position = start + static_cast<int64_t>(static_cast<uint64_t>(memRow * w) << 32);
      rec.step = step;
      rec.nextWeight = next;
      rec.firstWeight = firstW;
      rec.dstOffset = dstRow * W + js;
      rec.length = je - js;
      tables_[t].push_back(rec);
    }
  }
}

int32_t GeoCorr_Trapez_SSE::Transform(Img8Bit& dst, const Img8Bit& src) {
  dst.Fill(GetFillValue());
  const int32_t w = srcSize_.cx, h = srcSize_.cy;
  const std::vector<TrapezRowRecord>& table = Table(src.IsBottomUp(), dst.IsBottomUp());
  // The signed distance from a row to the next logical one, which lets the kernel find row r + 1
  // in either orientation. With a single row there are no runs, so 0 will do.
  const ptrdiff_t pitch = h > 1 ? src.GetLine(1) - src.GetLine(0) : 0;
  TrapezRowKernel_SSE2(table.data(), table.size(), src.GetMemPtr(), dst.GetMemPtr(), pitch);
  for (const TrapezEdgePixel& e : edges_) {
    const int32_t x = geo_detail::IntPart(e.x);
    // The neighbour is clamped to stay inside the row. An edge pixel on the last column has
    // fraction 0, so the repeated pixel gets no weight.
    const int32_t x1 = x == w - 1 ? x : x + 1;
    const uint8_t* r0 = src.GetLine(e.srcRow);
    const uint8_t* r1 = src.GetLine(e.srcRow == h - 1 ? e.srcRow : e.srcRow + 1);
    dst.GetLine(e.dstRow)[e.dstColumn] =
        TrapezPixel(r0[x], r0[x1], r1[x], r1[x1], e.firstWeight, e.nextWeight, uint32_t(e.x));
  }
  return 0;
}

IGeoCorr* NewTrapezTransform(const IGeoParams& model, const SIZE& srcSize, const SIZE& dstSize,
                             int32_t fill) {
  if constexpr (ORVA::kSse2Variants) {
    cpuid::CPUInfo cpu;
    cpu.QueryCPUInfo();  // its result is not looked at: without cpuid no feature is set
    if (cpu.HasSSE2()) return new GeoCorr_Trapez_SSE(model, srcSize, dstSize, fill);
  }
  return new GeoCorr_Trapez_Std(model, srcSize, dstSize, fill);
}
