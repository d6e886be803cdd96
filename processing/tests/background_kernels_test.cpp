// The background correction with LUT: the SSE2 kernel against its scalar arithmetic (exact) and
// against the plain kernel (within the rounding the two ways differ by), the Part's edge values,
// which images take which kernel, and edge sizes read and written inside their images (ASan).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/BuildVariants.h"
#include "processing/BackgroundCorrectionLUT_Kernels.h"

namespace {

using namespace ORVA;

std::unique_ptr<Img8Bit> Image(int32_t w, int32_t h, bool bottomUp, uint32_t seed, int lo = 0) {
  auto img = std::make_unique<Img8Bit>();
  img->Alloc(w, h, bottomUp);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      img->GetLine(y)[x] = static_cast<uint8_t>(lo + (seed >> 24) % (256 - lo));
    }
  return img;
}

std::unique_ptr<Img8Bit> Flat(int32_t w, int32_t h, uint8_t v, bool bottomUp = false) {
  auto img = std::make_unique<Img8Bit>();
  img->Alloc(w, h, bottomUp);
  img->Fill(v);
  return img;
}

uint8_t At(const Img8Bit& img, int32_t x, int32_t y) {
  return img.GetLine(y)[x];
}

struct Range {
  int32_t low, high;
};

TEST(BackgroundKernels, Sse2EqualsItsScalarArithmeticAndThePlainKernelWithinRounding) {
  // Ranges up to 255: above it the plain kernel's quotient stops at 255 where the gain does not.
  const Range ranges[] = {{0, 255}, {10, 240}, {60, 200}, {100, 110}, {0, 1}, {254, 255}};
  const SIZE sizes[] = {{8, 1}, {16, 3}, {64, 40}, {200, 7}};
  for (const SIZE size : sizes)
    for (const Range r : ranges) {
      SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy) + " range " +
                   std::to_string(r.low) + ".." + std::to_string(r.high));
      auto src = Image(size.cx, size.cy, false, 11);
      auto background = Image(size.cx, size.cy, true, 12, 1);  // a bottom-up background is read by rows
      Img32Bit gain;
      gain.Alloc(size.cx, size.cy, false);
      ASSERT_EQ(0, background->CalcGainImage(gain));
      auto sse = Flat(size.cx, size.cy, 0), plain = Flat(size.cx, size.cy, 0);
      ASSERT_EQ(0, BackgroundCorrectionAndLUT_SSE2(*src, *sse, gain, uint32_t(r.low), uint32_t(r.high)));
      ASSERT_EQ(0, BackgroundCorrectionAndLUT_Plain(*src, *plain, *background, r.low, r.high));
      float scale, offset;
      BackgroundCorrectionScale_SSE2(uint32_t(r.low), uint32_t(r.high), &scale, &offset);
      // The plain kernel floors the quotient before the table: one step of the quotient is
      // 255 / (high - low) steps of the result, plus the two roundings.
      const int bound = int(std::ceil(255.0 / (r.high - r.low))) + 1;
      for (int32_t y = 0; y < size.cy; ++y)
        for (int32_t x = 0; x < size.cx; ++x) {
          ASSERT_EQ(BackgroundCorrectionPixel_SSE2(At(*src, x, y), gain.GetFloatLine(y)[x], scale, offset),
                    At(*sse, x, y))
              << x << "," << y;
          ASSERT_LE(std::abs(At(*sse, x, y) - At(*plain, x, y)), bound) << x << "," << y;
        }
    }
}

TEST(BackgroundKernels, EdgeValuesOfTheSse2Kernel) {
  struct Pixel {
    const char* what;
    uint8_t p, b;
    uint32_t low, high;
    uint8_t sse, plain;
  };
  const Pixel cases[] = {
      {"background 0: gain 255, saturated", 1, 0, 0, 255, 255, 255},
      {"background 0 and a narrow range", 3, 0, 100, 120, 255, 255},
      {"input 0 on background 0: the plain kernel says 255", 0, 0, 0, 255, 0, 255},
      {"0..255: the rounded quotient", 200, 250, 0, 255, 204, 204},
      {"2.5 rounds to even", 1, 102, 0, 255, 2, 2},
      {"7.5 rounds to even, the plain kernel floors", 3, 102, 0, 255, 8, 7},
      {"p at least b: the plain kernel gives 255", 90, 80, 0, 255, 255, 255},
      {"below low", 20, 200, 50, 100, 0, 0},
      {"high equal to low: not a number, 0", 200, 250, 100, 100, 0, 255},
      {"high equal to low, both 0", 200, 250, 0, 0, 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = Flat(8, 2, c.p), background = Flat(8, 2, c.b);
    Img32Bit gain;
    gain.Alloc(8, 2, false);
    background->CalcGainImage(gain);
    auto sse = Flat(8, 2, 77), plain = Flat(8, 2, 77);
    BackgroundCorrectionAndLUT_SSE2(*src, *sse, gain, c.low, c.high);
    BackgroundCorrectionAndLUT_Plain(*src, *plain, *background, int32_t(c.low), int32_t(c.high));
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(c.sse, At(*sse, x, 1));
      EXPECT_EQ(c.plain, At(*plain, x, 1));
    }
  }
}

TEST(BackgroundKernels, PlainTableRoundsHalfUpAndKeepsItsEnds) {
  uint8_t table[256];
  BackgroundCorrectionLUT_Table(10, 20, table);
  EXPECT_EQ(0, table[9]);
  EXPECT_EQ(0, table[10]);
  EXPECT_EQ(26, table[11]);   // 25.5 + 0.5
  EXPECT_EQ(128, table[15]);  // 127.5 rounds up
  EXPECT_EQ(255, table[20]);
  EXPECT_EQ(255, table[21]);
  BackgroundCorrectionLUT_Table(40, 40, table);
  EXPECT_EQ(0, table[40]);
  EXPECT_EQ(255, table[41]);
}

TEST(BackgroundKernels, ChoiceOfKernelAndTheGainImagesBackground) {
  auto background = Image(16, 4, false, 3, 1);
  BackgroundCorrectionLUT sse(true);
  ASSERT_EQ(0, sse.Init(16, 4));
  auto expectKernel = [&](const Img8Bit& src, bool vector) {
    Img32Bit gain;
    gain.Alloc(src.GetWidth(), src.GetHeight(), false);
    background->CalcGainImage(gain);
    Img8Bit a, c;
    ASSERT_EQ(0, sse.Apply(src, a, *background, 1, 20, 230));
    if (vector) {
      c.Alloc(src.GetWidth(), src.GetHeight(), false);
      BackgroundCorrectionAndLUT_SSE2(src, c, gain, 20, 230);
    } else {
      BackgroundCorrectionAndLUT_Plain(src, c, *background, 20, 230);
    }
    for (int32_t y = 0; y < src.GetHeight(); ++y)
      for (int32_t x = 0; x < src.GetWidth(); ++x) {
        ASSERT_EQ(At(c, x, y), At(a, x, y)) << vector << " " << x << "," << y;
      }
  };
  expectKernel(*Image(16, 4, false, 8), true);
  expectKernel(*Image(16, 4, true, 8), false);  // bottom-up: the plain kernel
  auto narrow = Image(12, 4, false, 8);         // width not a multiple of 8
  auto narrowBackground = Image(12, 4, false, 3, 1);
  Img8Bit out, expected;
  ASSERT_EQ(0, sse.Apply(*narrow, out, *narrowBackground, 1, 0, 255));
  BackgroundCorrectionAndLUT_Plain(*narrow, expected, *narrowBackground, 0, 255);
  EXPECT_EQ(0, std::memcmp(out.GetMemPtr(), expected.GetMemPtr(), 48));

  // The gain image follows the background's generation number, not its pixels.
  auto src = Flat(16, 4, 100);
  Img8Bit first, stale, fresh;
  auto dark = Flat(16, 4, 200), bright = Flat(16, 4, 250);
  sse.Apply(*src, first, *dark, 5, 0, 255);
  sse.Apply(*src, stale, *bright, 5, 0, 255);
  sse.Apply(*src, fresh, *bright, 6, 0, 255);
  EXPECT_EQ(128, At(first, 0, 0));  // 100 * 255 / 200 = 127.5, to even
  EXPECT_EQ(128, At(stale, 0, 0));
  EXPECT_EQ(102, At(fresh, 0, 0));
  // In place, and a first background numbered 0 still builds the gain image.
  BackgroundCorrectionLUT again(true);
  again.Init(16, 4);
  again.Apply(*src, *src, *bright, 0, 0, 255);
  EXPECT_EQ(102, At(*src, 3, 3));
  again.Exit();
}

// A correction made without a choice takes the build's kernel: SSE2 in the updater's build (which
// every x86-64 processor has), the plain kernel otherwise. The two round differently here, so the
// pixels tell which one ran.
TEST(BackgroundKernels, ACorrectionMadeWithoutAChoiceTakesTheBuildsKernel) {
  auto background = Image(16, 4, false, 3, 1);
  auto src = Image(16, 4, false, 8);
  Img32Bit gain;
  gain.Alloc(16, 4, false);
  ASSERT_EQ(0, background->CalcGainImage(gain));
  Img8Bit sse, plain, chosen;
  sse.Alloc(16, 4, false);
  ASSERT_EQ(0, BackgroundCorrectionAndLUT_SSE2(*src, sse, gain, 20, 230));
  ASSERT_EQ(0, BackgroundCorrectionAndLUT_Plain(*src, plain, *background, 20, 230));
  ASSERT_NE(0, std::memcmp(sse.GetMemPtr(), plain.GetMemPtr(), 64)) << "the kernels agree on this image";
  BackgroundCorrectionLUT lut;
  EXPECT_EQ(kSse2Variants, lut.UseSSE2());
  ASSERT_EQ(0, lut.Init(16, 4));
  ASSERT_EQ(0, lut.Apply(*src, chosen, *background, 1, 20, 230));
  EXPECT_EQ(0, std::memcmp(chosen.GetMemPtr(), (kSse2Variants ? sse : plain).GetMemPtr(), 64));
  lut.Exit();
}

TEST(BackgroundKernels, PlainKernelRefusesABackgroundOfAnotherSize) {
  auto src = Image(16, 4, false, 1);
  auto background = Flat(8, 4, 100);
  Img8Bit out;
  EXPECT_NE(0, BackgroundCorrectionAndLUT_Plain(*src, out, *background, 0, 255));
}

}  // namespace
