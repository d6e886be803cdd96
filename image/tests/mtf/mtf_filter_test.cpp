/*
 * Compares the MTF filter classes with a slow model of the same arithmetic and checks parameter
 * records and error codes. A typical test fills an MTF_Params, normalises it, copies a synthetic
 * picture into an Img8Bit, runs Init and then Filter in place, and compares the pixels exactly
 * with Reference. Normalising comes before both, because Reference multiplies by the weights as
 * they stand. The parameterised suite repeats the comparison under three instruction set limits, a
 * setting outside the test objects that is put back after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "image/MTF_Filter.h"
#include "mtf/mtf_kernels.h"

namespace {

// Mirrors an index into 0..n-1 without repeating the border pixel. For n = 5 the period is 8, so
// -1 becomes 7 and then 1, and 5 becomes 3. Reducing by the period first allows offsets of several
// image sizes.
int Reflect(int i, int n) {
  // A single row or column would give a period of 0 and a division by zero in the remainder.
  if (n <= 1) return 0;
  const int period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i >= n ? period - i : i;
}

// The filter written out pixel by pixel, without tiles, buffers or padding.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& img, int W, int H, const MTF_Params& p) {
  // Types 1 and 2 have fixed shapes, two sub-filters of radius 3 and three of radius 4; the counts
  // in the record matter only for other types.
  const int count = p.type == 1 ? 2 : (p.type == 2 ? 3 : p.subFilterCount);
  const int N = p.type == 1 ? 3 : (p.type == 2 ? 4 : p.kernelSize);
  auto P = [&](int x, int y) { return int(img[size_t(Reflect(y, H)) * W + Reflect(x, W)]); };
  std::vector<uint8_t> out(img);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int c = P(x, y);
      const int cross[5] = {c, P(x, y - 1), P(x, y + 1), P(x - 1, y), P(x + 1, y)};
      // A pixel keeps its source value when it and its four neighbours are all at or above the
      // bright threshold, or all at or below the dark one. Thresholds of 256 and -1 cannot be met
      // by 8-bit values, so they switch this off.
      bool bright = true, dark = true;
      for (int v : cross) {
        bright &= v >= p.brightThreshold;
        dark &= v <= p.darkThreshold;
      }
      if (bright || dark) continue;
      double sum = 0;
      for (int k = 0; k < count; ++k) {
        int64_t s = 0;
        for (int mx = -N; mx <= N; ++mx) {
          int64_t t = 0;
          for (int my = -N; my <= N; ++my) t += int64_t(p.vertCoeffs[k][std::abs(my)]) * P(x + mx, y + my);
          // Only the low 32 bits count, read as signed, both for this column sum and for the row
          // sum when it is weighted. Adding up in 64 bits first gives the wrapped result without
          // signed overflow.
          t = int32_t(uint32_t(t));
          s += int64_t(p.horzCoeffs[k][std::abs(mx)]) * t;
        }
        sum += p.weights[k] * int32_t(uint32_t(s));
      }
      // Adding a half and cutting toward zero turns 99.5 into 100 and -0.7 into 0. The limits are
      // applied before the cast, because converting an out-of-range double to uint8_t is
      // undefined.
      const double v = std::trunc(sum + 0.5);
      out[size_t(y) * W + x] = v <= 0 ? 0 : (v >= 256 ? 255 : uint8_t(v));
    }
  // The line step reads the source picture and not the filtered one, so it overrides filtered and
  // skipped pixels alike and does not depend on the order of rows. Each row needs one above and
  // one below, hence the height check and the loop limits. A first threshold above 255 turns the
  // step off.
  if (p.lineThreshold1 <= 255 && H >= 3) {
    auto O = [&](int r, int x) { return int(img[size_t(r) * W + x]); };
    // Difference between a row and its rounded mean with the row above, about half the step
    // between them: 100 followed by 200 gives 200 - 150 = 50. Row 0 has no row above and counts as
    // 0.
    auto D = [&](int r, int x) { return r == 0 ? 0 : O(r, x) - ((O(r - 1, x) + O(r, x) + 1) >> 1); };
    for (int r = 1; r <= H - 2; ++r)
      for (int x = 0; x < W; ++x) {
        const int g = std::abs(D(r, x) - D(r - 1, x)), e = std::abs(D(r, x) - D(r + 1, x));
        if (g >= p.lineThreshold1 || e >= p.lineThreshold1)
          out[size_t(r) * W + x] = uint8_t(
              (g < p.lineThreshold2 && e < p.lineThreshold2) ? O(r, x) : (O(r, x) + O(r - 1, x) + 1) >> 1);
      }
  }
  return out;
}

void ToImage(const std::vector<uint8_t>& v, int W, int H, Img8Bit& img, bool bottomUp = false) {
  // A failed ASSERT returns from this helper only, so the calling test still runs on.
  ASSERT_EQ(img.Alloc(W, H, bottomUp), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.GetLine(y)[x] = v[size_t(y) * W + x];
}

std::vector<uint8_t> FromImage(const Img8Bit& img) {
  std::vector<uint8_t> v;
  // Taking exactly GetWidth pixels from each row keeps any row padding out of the comparisons.
  for (int y = 0; y < img.GetHeight(); ++y)
    v.insert(v.end(), img.GetLine(y), img.GetLine(y) + img.GetWidth());
  return v;
}

// One sub-filter of the model kind: sharpening vertically, identity horizontally.
MTF_Params ModelParams(int32_t bright = 256, int32_t dark = -1, int32_t l1 = 256, int32_t l2 = 257) {
  MTF_Params p("test", 1, bright, dark, l1, l2);
  p.type = 0;
  p.subFilterCount = 1;
  p.kernelSize = 5;
  p.weights[0] = 1.0;
  // Entry m serves the offsets -m and +m, so the column sum is 1000 + 2 * (-235 + 141 - 99 + 56 -
  // 13) = 700. Times the horizontal 1000 this makes 700000, the divisor that keeps flat areas at
  // their value.
  const int32_t v[6] = {1000, -235, 141, -99, 56, -13};
  for (int m = 0; m < 6; ++m) p.vertCoeffs[0][m] = v[m];
  p.horzCoeffs[0][0] = 1000;
  p.NormalizeCoeffs();
  return p;
}

std::vector<uint8_t> Noise(int W, int H, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The wave spans 30 to 210 and the noise adds -20 to 20, so values lie within 10 to 230, on
      // both sides of the thresholds used in the random test. The fixed seed makes each picture
      // repeatable.
      const int base = 120 + int(90 * std::sin(x * 0.21) * std::cos(y * 0.17));
      v[size_t(y) * W + x] = uint8_t(std::clamp(base + int(rng() % 41) - 20, 0, 255));
    }
  return v;
}

}  // namespace

TEST(MTFParams, DefaultsAndNormalisation) {
  MTF_Params d;
  EXPECT_STREQ(d.name, "<undefined filter>");
  EXPECT_EQ(d.subFilterCount, 3);
  EXPECT_EQ(d.kernelSize, 13);
  EXPECT_EQ(d.brightThreshold, 256);
  EXPECT_EQ(d.darkThreshold, -1);
  EXPECT_EQ(d.enabled, 0);
  MTF_Params named(nullptr, 1, 200, 30, 46, 64);
  EXPECT_STREQ(named.name, "<undefined filter>");
  const std::string longName(100, 'x');
  MTF_Params cut(longName.c_str(), 0, 0, 0, 0, 0);
  EXPECT_EQ(std::string(cut.name), std::string(80, 'x'));

  const MTF_Params m = ModelParams();
  EXPECT_EQ(m.normalized, 1);
  EXPECT_DOUBLE_EQ(m.coeffSum, 700000.0);
  EXPECT_DOUBLE_EQ(m.weights[0], 1.0 / 700000);

  // The vertical sum is 2 + 2 * (-1) = 0, so the total is 0 and the weight cannot be divided by
  // it.
  MTF_Params zero("z", 1, 256, -1, 256, 257);
  zero.subFilterCount = 1;
  zero.kernelSize = 1;
  zero.weights[0] = 1.0;
  zero.vertCoeffs[0][0] = 2;
  zero.vertCoeffs[0][1] = -1;
  zero.horzCoeffs[0][0] = 1;
  zero.NormalizeCoeffs();  // DC = 0: refused, weights unchanged
  EXPECT_EQ(zero.normalized, 0);
  EXPECT_EQ(zero.weights[0], 1.0);
}

// Every field a constructor does not take has the default value, for both constructors.
TEST(MTFParams, ConstructorsGiveTheDefaults) {
  struct Case {
    const char* what;
    MTF_Params p;
    const char* name;
    int32_t enabled, bright, dark, line1, line2;
  };
  const Case cases[] = {
      {"default", MTF_Params(), "<undefined filter>", 0, 256, -1, -1, 256},
      {"named", MTF_Params("model", 1, 200, 30, 46, 64), "model", 1, 200, 30, 46, 64},
      {"null name", MTF_Params(nullptr, 0, 200, 30, 256, 257), "<undefined filter>", 0, 200, 30, 256, 257},
  };
  for (const Case& c : cases) {
    const MTF_Params& p = c.p;
    EXPECT_STREQ(c.name, p.name) << c.what;
    EXPECT_EQ(c.enabled, p.enabled) << c.what;
    EXPECT_EQ(c.bright, p.brightThreshold) << c.what;
    EXPECT_EQ(c.dark, p.darkThreshold) << c.what;
    EXPECT_EQ(c.line1, p.lineThreshold1) << c.what;
    EXPECT_EQ(c.line2, p.lineThreshold2) << c.what;
    EXPECT_EQ(0, p.type) << c.what;
    EXPECT_EQ(3, p.subFilterCount) << c.what;
    EXPECT_EQ(13, p.kernelSize) << c.what;
    EXPECT_EQ(1.0, p.gain) << c.what;
    EXPECT_EQ(0, p.normalized) << c.what;
    EXPECT_EQ(1.0, p.coeffSum) << c.what;
    for (int k = 0; k < MTF_Params::kMaxSubFilters; ++k) {
      EXPECT_EQ(0.0, p.weights[k]) << c.what << " weight " << k;
      // The bound is inclusive because entry 0 is the centre: a radius of kMaxKernelSize needs one
      // entry more.
      for (int m = 0; m <= MTF_Params::kMaxKernelSize; ++m) {
        EXPECT_EQ(0, p.vertCoeffs[k][m]) << c.what << " vertical " << k << "," << m;
        EXPECT_EQ(0, p.horzCoeffs[k][m]) << c.what << " horizontal " << k << "," << m;
      }
    }
  }
  // With all weights 0 the sum is 0: normalising refuses and leaves the record as it was.
  MTF_Params d;
  d.NormalizeCoeffs();
  EXPECT_EQ(0, d.normalized);
  EXPECT_EQ(1.0, d.coeffSum);
  EXPECT_EQ(0.0, d.weights[0]);
}

TEST(MTFFilter, DisabledLeavesTheImageAlone) {
  MTF_Params p = ModelParams();
  p.enabled = 0;
  MTF_Filter_Tiled_Cond f;
  ASSERT_EQ(f.Init(p, SIZE{40, 30}, SIZE{10, 40}), 0);
  Img8Bit img;
  const auto data = Noise(40, 30, 1);
  ToImage(data, 40, 30, img);
  EXPECT_EQ(f.Filter(img), 0);
  EXPECT_EQ(FromImage(img), data);
  Img8Bit other;  // even of another size: nothing is checked
  other.Alloc(3, 3, false);
  EXPECT_EQ(f.Filter(other), 0);
}

TEST(MTFFilter, IdentityKernelReproducesTheInput) {
  MTF_Params p("id", 1, 256, -1, 256, 257);
  p.subFilterCount = 1;
  p.kernelSize = 4;
  p.weights[0] = 1.0;
  p.vertCoeffs[0][0] = 1000;
  p.horzCoeffs[0][0] = 1000;
  p.NormalizeCoeffs();
  const auto data = Noise(57, 33, 2);
  Img8Bit img;
  ToImage(data, 57, 33, img, true);
  MTF_Filter_Tiled_Cond f;
  // 57 / 4 gives tiles 14 wide, which leaves a single column over, and the tile height of 40
  // exceeds the 33 rows.
  ASSERT_EQ(f.Init(p, SIZE{57, 33}, SIZE{57 / 4, 40}), 0);
  ASSERT_EQ(f.Filter(img), 0);
  EXPECT_EQ(FromImage(img), data);
}

TEST(MTFFilter, BrightCrossKeepsItsCentre) {
  const MTF_Params p = ModelParams(200, 30);
  std::vector<uint8_t> data(30 * 20, 220);
  data[10 * 30 + 15] = 250;
  for (int variant = 0; variant < 2; ++variant) {
    auto d = data;
    if (variant == 1) d[9 * 30 + 15] = 199;  // one pixel of the cross below the threshold
    Img8Bit img;
    ToImage(d, 30, 20, img);
    MTF_Filter_Tiled_Cond f;
    ASSERT_EQ(f.Init(p, SIZE{30, 20}, SIZE{7, 40}), 0);
    ASSERT_EQ(f.Filter(img), 0);
    // In variant 1 the 199 above the centre breaks the bright cross, so the pixel is filtered:
    // (250000 - 235 * (199 + 220) + 85 * 440) / 700 is about 270, which is limited to 255.
    if (variant == 0)
      EXPECT_EQ(img.GetLine(10)[15], 250);
    else
      EXPECT_NE(img.GetLine(10)[15], 250);
    EXPECT_EQ(FromImage(img), Reference(d, 30, 20, p));
  }
}

TEST(MTFFilter, LineSmoothingRestoresOrAverages) {
  for (int jump : {50, 70}) {
    MTF_Params p = ModelParams(256, -1, 46, 64);
    const int W = 12, H = 12;
    // The step is twice the jump because the line difference is taken against the mean of two
    // rows. For 50 it is 200 - 150 = 50, between the thresholds 46 and 64; for 70 it is 240 - 170
    // = 70, above both.
    std::vector<uint8_t> d(size_t(W) * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) d[size_t(y) * W + x] = uint8_t(y < 5 ? 100 : 100 + 2 * jump);
    Img8Bit img;
    ToImage(d, W, H, img);
    MTF_Filter_Tiled_Cond f;
    ASSERT_EQ(f.Init(p, SIZE{W, H}, SIZE{3, 40}), 0);
    ASSERT_EQ(f.Filter(img), 0);
    // Row 5 has a line difference of `jump`: below the second threshold it keeps its unfiltered
    // value, above it becomes the mean with the unfiltered row above.
    const int expect = jump == 50 ? 200 : (100 + 240 + 1) >> 1;
    for (int x = 0; x < W; ++x) EXPECT_EQ(img.GetLine(5)[x], expect) << jump;
    EXPECT_EQ(FromImage(img), Reference(d, W, H, p));
  }
}

// The parameter is the instruction set limit. TearDown sets 2, the highest value used here, so
// that a lower limit does not carry over into later tests.
class MTFFilterForms : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { mtf_detail::LimitInstructionSet(GetParam()); }
  void TearDown() override { mtf_detail::LimitInstructionSet(2); }
};

// Plain, AVX2 and AVX-512 kernels (each where the processor has it) give the same pixels.
INSTANTIATE_TEST_SUITE_P(InstructionSets, MTFFilterForms, ::testing::Values(0, 1, 2));

TEST_P(MTFFilterForms, MatchThePixelByPixelFormOverKernelsTilesAndTypes) {
  // One generator serves all rounds, so adding or removing a draw changes every later case.
  std::mt19937 rng(1234);
  const int sizes[][2] = {{64, 48}, {37, 29}, {15, 15}, {100, 7}};
  for (int round = 0; round < 24; ++round) {
    const int W = sizes[round % 4][0], H = sizes[round % 4][1];
    MTF_Params p("random", 1, 0, 0, 0, 0);
    p.type = round % 6 == 4 ? 1 : (round % 6 == 5 ? 2 : 0);
    p.subFilterCount = p.type == 1 ? 2 : (p.type == 2 ? 3 : 1 + int(rng() % 3));
    // Radii up to 13 go only with the 64 x 48 picture; the others stay at 6 or less. The reach is
    // thus below the smaller side in each round, even for the picture 7 rows high.
    p.kernelSize = p.type == 1 ? 3 : (p.type == 2 ? 4 : int(rng() % (round % 4 == 0 ? 14 : 7)));
    const int bright[] = {256, 200, 150}, dark[] = {-1, 30, 60};
    const int lines[][2] = {{256, 257}, {46, 64}, {10, 30}};
    p.brightThreshold = bright[rng() % 3];
    p.darkThreshold = dark[rng() % 3];
    const auto& l = lines[rng() % 3];
    p.lineThreshold1 = l[0];
    p.lineThreshold2 = l[1];
    // Entries beyond the chosen sub-filter count and radius are random as well, so a kernel that
    // reads too far can show up as a difference.
    for (int k = 0; k < 3; ++k) {
      p.weights[k] = 0.5 + (rng() % 100) / 100.0;
      p.vertCoeffs[k][0] = 200 + int(rng() % 300);
      p.horzCoeffs[k][0] = 200 + int(rng() % 300);
      for (int m = 1; m <= 13; ++m) {
        p.vertCoeffs[k][m] = int(rng() % 101) - 50;
        p.horzCoeffs[k][m] = (m % 3 == 0) ? 0 : int(rng() % 101) - 50;
      }
    }
    p.NormalizeCoeffs();
    const auto data = Noise(W, H, round);
    const auto expect = Reference(data, W, H, p);
    // Tiles of a quarter width, of one pixel, larger than the picture and of an uneven 7 x 3 must
    // all give the same pixels, so one reference serves all four.
    const SIZE tiles[] = {{W / 4 > 0 ? W / 4 : 1, 40}, {1, 1}, {W + 5, H + 5}, {7, 3}};
    for (const SIZE t : tiles) {
      Img8Bit img;
      ToImage(data, W, H, img, round % 2 == 1);
      MTF_Filter_Tiled_Cond f;
      ASSERT_EQ(f.Init(p, SIZE{W, H}, t), 0);
      ASSERT_EQ(f.Filter(img), 0);
      ASSERT_EQ(FromImage(img), expect) << "round " << round << " tile " << t.cx << "x" << t.cy;
    }
  }
}

TEST(MTFFilter, WholeImageFormsOfTypesOneAndTwo) {
  MTF_Params p = ModelParams();
  p.type = 1;
  p.subFilterCount = 2;
  p.kernelSize = 3;
  p.weights[1] = 0.5;
  p.vertCoeffs[1][0] = 500;
  p.horzCoeffs[1][0] = 700;
  p.horzCoeffs[1][2] = -40;
  p.NormalizeCoeffs();
  const auto data = Noise(40, 30, 9);
  Img8Bit img;
  ToImage(data, 40, 30, img);
  MTF_Filter base;
  ASSERT_EQ(base.Init(p, SIZE{40, 30}), 0);
  ASSERT_EQ(base.Filter(img), 0);
  // The base class has no line smoothing.
  MTF_Params noLines = p;
  noLines.lineThreshold1 = 256;
  EXPECT_EQ(FromImage(img), Reference(data, 40, 30, noLines));
  // Unknown type, wrong counts.
  MTF_Filter other;
  // The base class accepts both records in Init and refuses them in Filter: type 0 with -11, and
  // type 2 with -625 because the copy still has two sub-filters and radius 3 instead of three and
  // 4.
  MTF_Params q = p;
  q.type = 0;
  ASSERT_EQ(other.Init(q, SIZE{40, 30}), 0);
  EXPECT_EQ(other.Filter(img), -11);
  MTF_Filter wrong;
  q.type = 2;
  ASSERT_EQ(wrong.Init(q, SIZE{40, 30}), 0);
  EXPECT_EQ(wrong.Filter(img), -625);
}

TEST(MTFFilter, InitAndCheckFailures) {
  MTF_Params p = ModelParams();
  MTF_Filter_Tiled_Cond f;
  Img8Bit img;
  img.Alloc(20, 10, false);
  EXPECT_EQ(f.Filter(img), 0);  // a filter never set up is not enabled
  EXPECT_EQ(f.CheckParams(img), -602);
  // 4 and 14 are one above the 3 sub-filters and radius 13 of a default record. A refused Init
  // leaves the object uninitialised, so the same object can be set up properly further down.
  MTF_Params many = p;
  many.subFilterCount = 4;
  EXPECT_EQ(f.Init(many, SIZE{20, 10}, SIZE{5, 40}), -625);
  MTF_Params wide = p;
  wide.kernelSize = 14;
  EXPECT_EQ(f.Init(wide, SIZE{20, 10}, SIZE{5, 40}), -625);
  // A tile of no width (an image narrower than four pixels split in quarters) is refused.
  EXPECT_EQ(f.Init(p, SIZE{3, 10}, SIZE{3 / 4, 40}), -625);
  EXPECT_FALSE(f.IsInitialized());

  ASSERT_EQ(f.Init(p, SIZE{20, 10}, SIZE{5, 40}), 0);
  EXPECT_EQ(f.Init(ModelParams(100, 50), SIZE{30, 30}, SIZE{5, 40}), 0);  // ignored until Free
  EXPECT_EQ(f.GetParams().brightThreshold, 256);
  Img8Bit other, empty;
  other.Alloc(21, 10, false);
  EXPECT_EQ(f.Filter(other), -625);
  // The size is set by hand without Alloc, so it matches the filter and only the absent pixels can
  // cause the refusal.
  empty.iwidth = 20;
  empty.iheight = 10;
  EXPECT_EQ(f.Filter(empty), -625);
  EXPECT_EQ(f.Filter(img), 0);
  f.Free();
  EXPECT_FALSE(f.IsInitialized());
  // After Free the call fails, unlike on a filter that was never set up, where it returned 0.
  EXPECT_EQ(f.Filter(img), -602);
}
