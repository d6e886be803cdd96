/*
 * Corrects an image by its background and stretches the levels from low to high over 0 to 255. The
 * plain path divides the image and then applies a 256-entry table; the SSE2 path multiplies each
 * pixel by a stored gain and scales it in the same pass. BackgroundCorrectionLUT chooses the path
 * for each call and keeps the gain image between calls, keyed by a generation number. Init has to
 * allocate that gain image before the SSE2 path can be taken; until then Apply uses the plain one.
 */
#include "processing/BackgroundCorrectionLUT_Kernels.h"

#include <emmintrin.h>

#include "foundation/BuildVariants.h"
#include "foundation/CPUInfo_Cpuid.h"

namespace ORVA {
namespace {

bool processorHasSse2() {
  if constexpr (kSse2Variants) {
    cpuid::CPUInfo cpu;
    return cpu.QueryCPUInfo() && cpu.HasSSE2();
  }
  return false;
}

bool sameSize(const Img& a, const Img& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

}  // namespace

// The first two tests catch values outside low to high, so the division only sees values inside
// and its result fits a byte. With low 50 and high 150, entry 75 is 25 * 255 / 100 + 0.5 = 64.25,
// stored as 64. If high is below low the table becomes a hard step: 0 below low, 255 from low on.
void BackgroundCorrectionLUT_Table(int32_t low, int32_t high, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    if (double(i) < double(low)) {
      table[i] = 0;
    } else if (i > high) {
      table[i] = 255;
    } else if (high == low) {
      table[i] = 0;  // 0 / 0: no number to round
    } else {
      table[i] = static_cast<uint8_t>(int((i - low) * 255.0 / (high - low) + 0.5));
    }
  }
}

// Works in place on dst, so the copy is skipped when both are the same image. The first non-zero
// code ends the work, and by then dst may already hold the copied source.
int16_t BackgroundCorrectionAndLUT_Plain(const Img8Bit& src, Img8Bit& dst, const Img8Bit& background,
                                         int32_t low, int32_t high) {
  if (&dst != &src) {
    int16_t copied = dst.CopyFrom(src, true, src.IsBottomUp());
    if (copied != 0) return copied;
  }
  // A background of another size is a failure, not an undivided image.
  int16_t divided = dst.DivideByBackground(background);
  if (divided != 0) return divided;
  uint8_t table[256];
  BackgroundCorrectionLUT_Table(low, high, table);
  return dst.ApplyLUT(table);
}

// Splits (x - low) * 255 / (high - low) into one factor and one offset, so the loop needs no
// division. Low 50 and high 150 give a scale of 2.55 and an offset of 127.5.
void BackgroundCorrectionScale_SSE2(uint32_t low, uint32_t high, float* scale, float* offset) {
  const float diff = static_cast<float>(high - low);
  *scale = 255.0f / diff;
  *offset = (static_cast<float>(low) * 255.0f) / diff;
}

// One pixel of the vector loop in scalar form. The clamping is done in two stages, first to 16
// bits and then to a byte, as the two pack instructions do: 300 ends as 255 and -20 as 0.
uint8_t BackgroundCorrectionPixel_SSE2(uint8_t p, float gain, float scale, float offset) {
  const float v = (static_cast<float>(p) * gain) * scale - offset;
  const int32_t i = _mm_cvtss_si32(_mm_set_ss(v));  // nearest, ties to even; NaN gives INT32_MIN
  const int32_t s = i < -32768 ? -32768 : i > 32767 ? 32767 : i;
  return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}

int16_t BackgroundCorrectionAndLUT_SSE2(const Img8Bit& src, Img8Bit& dst, const Img32Bit& gain, uint32_t low,
                                        uint32_t high) {
  float scale, offset;
  BackgroundCorrectionScale_SSE2(low, high, &scale, &offset);
  const __m128 vScale = _mm_set1_ps(scale), vOffset = _mm_set1_ps(offset);
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* s = src.GetMemPtr();
  const float* g = static_cast<const float*>(gain.GetMemPtr());
  uint8_t* d = dst.GetMemPtr();
  // Counted in 64 bits because the product can exceed int32. The loop runs through memory without
  // regard to rows, so the width must be a multiple of 8 and both images must lie top-down; Apply
  // checks this.
  const int64_t groups = int64_t(src.GetHeight()) * (src.GetWidth() / 8);
  for (int64_t k = 0; k < groups; ++k, s += 8, g += 8, d += 8) {
    // Interleaving with zero widens the unsigned bytes to 16 bits, and the next two lines widen
    // them again to two sets of four floats.
    const __m128i bytes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);
    const __m128 p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero));
    const __m128 p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(bytes, zero));
    const __m128 v0 = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(p0, _mm_loadu_ps(g)), vScale), vOffset);
    const __m128 v1 = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(p1, _mm_loadu_ps(g + 4)), vScale), vOffset);
    const __m128i words = _mm_packs_epi32(_mm_cvtps_epi32(v0), _mm_cvtps_epi32(v1));
    // Only the low 8 bytes are stored, so packing words with itself merely fills the unused half.
    // Each group is loaded before it is stored, which lets src and dst be the same image.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(words, words));
  }
  return 0;
}

BackgroundCorrectionLUT::BackgroundCorrectionLUT() : BackgroundCorrectionLUT(processorHasSse2()) {}

BackgroundCorrectionLUT::BackgroundCorrectionLUT(bool useSSE2) : useSSE2_(useSSE2) {}

int16_t BackgroundCorrectionLUT::Init(int32_t width, int32_t height) {
  // The flags are reset before the allocation, so a failed Init cannot leave an old gain image
  // marked as built. Without SSE2 no gain image is needed and 0 is returned.
  generation_ = 0;
  built_ = false;
  if (!useSSE2_) return 0;
  gain_.Free();
  return gain_.Alloc(width, height, false);
}

void BackgroundCorrectionLUT::Exit() {
  generation_ = 0;
  built_ = false;
  gain_.Free();
}

int16_t BackgroundCorrectionLUT::Apply(const Img8Bit& src, Img8Bit& dst, const Img8Bit& background,
                                       int32_t generation, int32_t low, int32_t high) {
  const bool vector = useSSE2_ && gain_.IsAllocated() && !src.IsBottomUp() && src.GetWidth() % 8 == 0 &&
                      sameSize(src, gain_) && sameSize(background, gain_) && src.IsAllocated();
  if (!vector) return BackgroundCorrectionAndLUT_Plain(src, dst, background, low, high);
  // A first background may well carry the number 0: "not built" is a flag of its own.
  if (!built_ || generation != generation_) {
    // The gain is rebuilt only when the generation changes, so a caller that passes a new
    // background must also pass a new number. The flag is set after success only, so a failed
    // build is tried again on the next call.
    int16_t built = background.CalcGainImage(gain_);
    if (built != 0) return built;
    generation_ = generation;
    built_ = true;
  }
  // An existing dst is reused when it fits. A bottom-up one must be replaced, because the loop
  // writes in memory order and the rows would come out reversed.
  if (&dst != &src && (!sameSize(dst, src) || dst.IsBottomUp() || !dst.IsAllocated())) {
    int16_t allocated = dst.Alloc(src.GetWidth(), src.GetHeight(), false);
    if (allocated != 0) return allocated;
  }
  return BackgroundCorrectionAndLUT_SSE2(src, dst, gain_, static_cast<uint32_t>(low),
                                         static_cast<uint32_t>(high));
}

}  // namespace ORVA
