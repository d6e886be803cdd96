#pragma once
// The SSE2 form of the trapezoid transform: every mapping, clipping and addressing worked out
// once at construction into row tables, one per pairing of source and destination row order;
// per frame only the row kernel runs. Single-precision weights and one final rounding, so its
// pixels are close to the fixed-point transform's without being equal.
#include <cstdint>
#include <vector>

#include "image/GeoCorr.h"

// One run of destination pixels on one source row (32 bytes, read as they stand by the kernel).
struct TrapezRowRecord {
  int64_t position;   // 32.32: element offset of the source pixel in the upper half, x fraction below
  int64_t step;       // 32.32 change of the source x per destination pixel
  float nextWeight;   // fy
  float firstWeight;  // 1 - fy
  int32_t dstOffset;  // element offset of the run's first destination pixel
  int32_t length;     // destination pixels in the run
};
static_assert(sizeof(TrapezRowRecord) == 32, "the kernel reads 32-byte records");

// Pixels the tables leave out because their two-by-two neighbourhood reaches past the source's
// last column or row: computed one by one with the edge pixel standing in for the missing one.
struct TrapezEdgePixel {
  int32_t dstRow, dstColumn;  // logical destination position
  int32_t srcRow;             // logical source row
  int64_t x;                  // 32.32 source x (integer part within the source)
  float nextWeight, firstWeight;
};

class GeoCorr_Trapez_SSE : public GeoCorr {
 public:
  GeoCorr_Trapez_SSE(const IGeoParams& model, const SIZE& srcSize, const SIZE& dstSize, int32_t fill);
  // Fills the destination, then writes the runs and the edge pixels. Trusts the caller, as the
  // plain transform does: images of the sizes given at construction, both allocated.
  int32_t Transform(Img8Bit& dst, const Img8Bit& src) override;

  // Table 1..4 (source top-down/bottom-up, destination top-down/bottom-up) and the edge pixels.
  const std::vector<TrapezRowRecord>& Table(bool srcBottomUp, bool dstBottomUp) const {
    return tables_[(srcBottomUp ? 2 : 0) + (dstBottomUp ? 1 : 0)];
  }
  const std::vector<TrapezEdgePixel>& EdgePixels() const { return edges_; }

 private:
  void BuildRowTables(const IGeoParams& model);

  std::vector<TrapezRowRecord> tables_[4];
  std::vector<TrapezEdgePixel> edges_;
};

// The row kernel over one table (SSE2): two pixels per step, then the odd last one.
void TrapezRowKernel_SSE2(const TrapezRowRecord* records, size_t count, const uint8_t* src, uint8_t* dst,
                          ptrdiff_t srcPitch);
// The same arithmetic for one pixel: the rows' two pixel pairs, the row weights and the x fraction.
uint8_t TrapezPixel(uint8_t a0, uint8_t a1, uint8_t b0, uint8_t b1, float firstWeight, float nextWeight,
                    uint32_t fraction);

// The trapezoid transform the build uses: the SSE2 form in the build that carries it when the
// processor has SSE2 (asked once, here), else the fixed-point form.
IGeoCorr* NewTrapezTransform(const IGeoParams& model, const SIZE& srcSize, const SIZE& dstSize, int32_t fill);
