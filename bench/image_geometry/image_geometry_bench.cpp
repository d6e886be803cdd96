// Geometric corrections and the MTF filter beside their closest OpenCV peers, single-threaded,
// on the image sizes of the scanners. Prints the time ratio ours / OpenCV of every pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "geometry/GeoCorr_FloatRows.h"
#include "image/GeoCorr.h"
#include "image/GeoScaleX.h"
#include "image/MTF_Filter.h"
#include "image/TrapezCorr.h"
#include "image/TrapezCorr_SSE.h"
#include "mtf/mtf_kernels.h"
#include "simd_rows/scale_x_rows.h"

namespace {

// A fingerprint-like raw frame: ridges on a bright background, with some noise.
void Fill(Img8Bit& img, int w, int h) {
  img.Alloc(w, h, false);
  // The fixed seed makes each call give the same pixels for a given size, so separately built
  // frames can be compared. The arithmetic is unsigned and wraps at 32 bits.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.GetLine(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // r runs from 0 to 1. The inner sine shifts the phase slowly from row to row, which bends
      // the ridges.
      const double r = 0.5 + 0.5 * std::sin(0.35 * x + 0.2 * y + 3 * std::sin(0.01 * y));
      // The shift keeps the top four bits of the seed, noise of 0 to 15, so values run from 60 to
      // 60 + 170 + 15 = 245. The cap at 255 takes effect only if these constants grow.
      row[x] = static_cast<uint8_t>(std::min(255.0, 60 + 170 * r + (seed >> 28)));
    }
  }
}

// The Mat is a header over the image's own pixels, not a copy: the image must outlive it and must
// not be reallocated meanwhile. No step is passed, so rows have to lie top-down and without
// padding.
cv::Mat Wrap(const Img8Bit& img) {
  return cv::Mat(img.GetHeight(), img.GetWidth(), CV_8UC1, img.GetMemPtr());
}

// Builds a mild keystone that ties the middle of the destination to the middle of the source. The
// factor 0.9 keeps the sampling positions inside the source: for 3008 x 2208 to 1600 x 1500 the
// top left corner reads near (170, 125) and the bottom row ends near source row 2113.
TrapezParams Keystone(SIZE src, SIZE obj) {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = double(src.cx) / obj.cx * 0.9;
  p.m_dCoeff22 = double(src.cy) / obj.cy * 0.9;
  // The divisor is 1 + c32 * (y - Y0), so over 750 rows either side of the origin it goes from
  // 1.015 to 0.985. This is what makes the scale change from row to row.
  p.m_dCoeff32 = -0.00002;
  p.m_aImgOriginX = src.cx / 2;
  p.m_aImgOriginY = src.cy / 2;
  p.objWidth = obj.cx;
  p.objHeight = obj.cy;
  p.m_aDestOriginX = obj.cx / 2;
  p.m_aDestOriginY = obj.cy / 2;
  return p;
}

// The record as a destination-to-source homography.
cv::Mat Homography(const TrapezParams& p) {
  // The destination point (X0, Y0) is the one that lands on the image origin (ix, iy).
  const double X0 = p.m_aDestOriginX + p.m_aObjOriginX, Y0 = p.m_aDestOriginY + p.m_aObjOriginY;
  const double c11 = p.m_dCoeff11, c22 = p.m_dCoeff22, c32 = p.m_dCoeff32, ix = p.m_aImgOriginX,
               iy = p.m_aImgOriginY;
  // With w = 1 + c32 * (Y - Y0), the rows multiply out to x = ix + c11 * (X - X0) / w and y = iy +
  // c22 * (Y - Y0) / w. The ix * c32 and iy * c32 terms are there because the origin is added
  // after the division, so it has to be multiplied by w first.
  return (cv::Mat_<double>(3, 3) << c11, ix * c32, -c11 * X0 + ix * (1 - c32 * Y0), 0, c22 + iy * c32,
          -c22 * Y0 + iy * (1 - c32 * Y0), 0, c32, 1 - c32 * Y0);
}

// Owns the two images of one benchmark: the source is filled, the destination is just allocated.
// Keep it alive as long as any Mat made from it by Wrap.
struct Frames {
  Img8Bit src, dst;
  Frames(SIZE s, SIZE d) {
    Fill(src, s.cx, s.cy);
    dst.Alloc(d.cx, d.cy, false);
  }
};

// ---- table correction ----

void TableOurs(benchmark::State& state) {
  const SIZE s{3008, 2208}, d{1600, 1500};
  Frames f(s, d);
  GeoParams_Table_Double table;
  // The table is derived from the keystone before the timed loop, so the figures cover the
  // correction alone.
  table.InitFromTrapez(s, Keystone(s, d));
  GeoCorr_Table_FixedPt corr(table, 42);
  // One untimed call shows whether the images are accepted and takes first-use costs out of the
  // measurement. After SkipWithError the timed loop below does not iterate.
  if (corr.Transform(f.dst, f.src) != 0) state.SkipWithError("transform refused the images");
  for (auto _ : state) corr.Transform(f.dst, f.src);
}

// isaLimit is 1 for the AVX2 rows where the processor has them and 0 for the plain loop. It is set
// before the corrector is built, so construction and transform run under the same limit.
void TableOursFloat(benchmark::State& state, int isaLimit) {
  geo_detail::LimitFloatRowInstructionSet(isaLimit);
  const SIZE s{3008, 2208}, d{1600, 1500};
  Frames f(s, d);
  GeoParams_Table_Double table;
  table.InitFromTrapez(s, Keystone(s, d));
  GeoCorr_Table_FloatPt corr(table, 42, 0);
  if (corr.Transform(f.dst, f.src) != 0) state.SkipWithError("transform refused the images");
  for (auto _ : state) corr.Transform(f.dst, f.src);
  // Puts the limit back to 1, so that a run with the plain loop does not slow whatever uses the
  // float rows next.
  geo_detail::LimitFloatRowInstructionSet(1);
}

// Samples our own table at each destination pixel and hands the positions to cv::remap, so both
// sides follow the same geometry. Filling and converting the maps stays outside the timing.
void TableRemap(benchmark::State& state, bool fixedMaps) {
  const SIZE s{3008, 2208}, d{1600, 1500};
  Frames f(s, d);
  GeoParams_Table_Double table;
  table.InitFromTrapez(s, Keystone(s, d));
  cv::Mat mx(d.cy, d.cx, CV_32FC1), my(d.cy, d.cx, CV_32FC1);
  for (int y = 0; y < d.cy; ++y)
    for (int x = 0; x < d.cx; ++x) {
      GeoPoint p;
      // The result is the first argument here and the destination pixel the second.
      table.PtObjToImg(p, GeoPoint{double(x), double(y)});
      mx.at<float>(y, x) = float(p.x);
      my.at<float>(y, x) = float(p.y);
    }
  // Without conversion these are headers on the float maps. convertMaps replaces them with
  // whole-pixel positions in m1 and indexes of the fractions in m2, in steps of 1/32 pixel.
  cv::Mat m1 = mx, m2 = my;
  if (fixedMaps) cv::convertMaps(mx, my, m1, m2, CV_16SC2);
  // dst already has the size and type that remap produces, so the result goes into f.dst and the
  // loop allocates no output.
  cv::Mat src = Wrap(f.src), dst = Wrap(f.dst);
  for (auto _ : state) cv::remap(src, dst, m1, m2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(42));
}

// ---- trapezoid corrections ----

// The plain form, which the default build takes (named, so the updater's build measures it too).
void TrapezStd(benchmark::State& state, SIZE s, SIZE d) {
  Frames f(s, d);
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, s, Keystone(s, d));
  GeoCorr_Trapez_Std corr(model, s, d, 42);
  if (corr.Transform(f.dst, f.src) != 0) state.SkipWithError("transform refused the images");
  for (auto _ : state) corr.Transform(f.dst, f.src);
}

// The SSE2 form of the updater's build (row tables built once, two pixels per kernel step).
void TrapezSse(benchmark::State& state, SIZE s, SIZE d) {
  Frames f(s, d);
  GeoParams_Trapez model(RECT{0, 0, 0, 0}, s, Keystone(s, d));
  GeoCorr_Trapez_SSE corr(model, s, d, 42);
  for (auto _ : state) corr.Transform(f.dst, f.src);
}

void TrapezInc(benchmark::State& state, SIZE s, SIZE d) {
  Frames f(s, d);
  GeoParams_TrapezCorr model(s, Keystone(s, d));
  GeoCorr_TrapezCorr corr(model, 42);
  if (corr.Transform(f.dst, f.src) != 0) state.SkipWithError("transform refused the images");
  for (auto _ : state) corr.Transform(f.dst, f.src);
}

// The stand-alone corrector with its per-pixel column map.
void TrapezMaps(benchmark::State& state, SIZE s, SIZE d) {
  Frames f(s, d);
  TrapezCorr corr;
  // This corrector takes the source first, the reverse of the GeoCorr classes. The || matters:
  // Transform is tried only once Init has accepted the record.
  if (corr.Init(Keystone(s, d)) != 0 || corr.Transform(f.src, f.dst) != 0)
    state.SkipWithError("corrector refused the record or the images");
  for (auto _ : state) corr.Transform(f.src, f.dst);
}

void TrapezWarp(benchmark::State& state, SIZE s, SIZE d) {
  Frames f(s, d);
  // Homography maps destination to source, hence WARP_INVERSE_MAP below; without that flag OpenCV
  // would invert the matrix and warp the other way.
  const cv::Mat h = Homography(Keystone(s, d));
  cv::Mat src = Wrap(f.src), dst = Wrap(f.dst);
  for (auto _ : state)
    cv::warpPerspective(src, dst, h, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                        cv::Scalar(42));
}

// ---- scale-X ----

// A destination of 1600 / 3008 of the source width, as the 3008-wide cameras are scaled.
SIZE ScaledSize(SIZE s) {
  // The division truncates: 3008 gives 1600, 800 gives 425 (from 425.5) and 9088 gives 4834. The
  // product is formed in 64 bits so that a wide frame cannot overflow it.
  return SIZE{static_cast<int32_t>(int64_t(s.cx) * 1600 / 3008), s.cy};
}

double ScaleFactor(SIZE s) {
  // Taken from the truncated width, not from 3008 / 1600: a width of 800 gives 800 / 425 = 1.882
  // instead of 1.88. The model and both warpAffine matrices use this one value, so their sampling
  // positions agree.
  return double(s.cx) / ScaledSize(s).cx;
}

// level: the row form (0 the per-column position loop, 2 the best the processor has).
void ScaleXOurs(benchmark::State& state, SIZE s, int level) {
  // The level outlives this function, so it is put back to 2 at the end; otherwise a plain run
  // would hold back the later ones.
  scale_x_rows::LimitInstructionSet(level);
  const SIZE d = ScaledSize(s);
  Frames f(s, d);
  // The destination size comes before the source size here, unlike in GeoCorr_Trapez_Std.
  GeoParams_ScaleX model(RECT{0, 0, 0, 0}, d, s);
  model.SetFactor(ScaleFactor(s));
  GeoCorr_ScaleX corr(model, 42);
  if (corr.Transform(f.dst, f.src) != 0) state.SkipWithError("transform refused the images");
  for (auto _ : state) corr.Transform(f.dst, f.src);
  scale_x_rows::LimitInstructionSet(2);
}

// The same work: one row per pixel, separable, fy = 1.
void ScaleXResize(benchmark::State& state, SIZE s) {
  const SIZE d = ScaledSize(s);
  Frames f(s, d);
  cv::Mat src = Wrap(f.src), dst = Wrap(f.dst);
  // cv::resize lines up pixel centres, sampling at (x + 0.5) * f - 0.5 instead of x * f. It is a
  // peer for time, not for pixel values, which is why the agreement check uses warpAffine.
  for (auto _ : state) cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
}

// The earlier peer: a full two-dimensional bilinear pass (two rows read per pixel).
void ScaleXWarp(benchmark::State& state, SIZE s) {
  const SIZE d = ScaledSize(s);
  Frames f(s, d);
  // Destination to source again: x is multiplied by the factor and y stays as it is.
  const cv::Mat m = (cv::Mat_<double>(2, 3) << ScaleFactor(s), 0, 0, 0, 1, 0);
  cv::Mat src = Wrap(f.src), dst = Wrap(f.dst);
  for (auto _ : state)
    cv::warpAffine(src, dst, m, dst.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar(42));
}

// Largest difference between ours and cv::warpAffine on the same sampling positions (x * f),
// leaving out the last two columns; warpAffine rounds its weights to 1/32, ours to 1/1024.
constexpr int kScaleXTolerance = 2;

// Runs both sides on the same source pixels and returns the largest absolute difference in grey
// levels, which main holds against kScaleXTolerance.
int ScaleXLargestDifference(SIZE s) {
  const SIZE d = ScaledSize(s);
  Frames ours(s, d), theirs(s, d);
  GeoParams_ScaleX model(RECT{0, 0, 0, 0}, d, s);
  model.SetFactor(ScaleFactor(s));
  GeoCorr_ScaleX(model, 42).Transform(ours.dst, ours.src);
  const cv::Mat m = (cv::Mat_<double>(2, 3) << ScaleFactor(s), 0, 0, 0, 1, 0);
  cv::Mat out = Wrap(theirs.dst);
  cv::warpAffine(Wrap(ours.src), out, m, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar(42));
  int largest = 0;
  for (int y = 0; y < d.cy; ++y)
    for (int x = 0; x < d.cx - 2; ++x)
      largest = std::max(largest, std::abs(ours.dst.GetLine(y)[x] - theirs.dst.GetLine(y)[x]));
  return largest;
}

// ---- MTF filter ----

// The model kernel (vertical sharpening, horizontal identity), or the same taps both ways.
MTF_Params Kernel(bool both) {
  MTF_Params p("bench", 1, 200, 30, 256, 257);
  p.type = 0;
  p.subFilterCount = 1;
  // This is the reach to each side of the centre, not the tap count: 5 means coefficients 0 to 5
  // and, mirrored, the 11 taps that the OpenCV peers build.
  p.kernelSize = 5;
  p.weights[0] = 1.0;
  // Half of a symmetric kernel, centre first. Mirrored, the taps add up to 1000 + 2 * (-150) = 700
  // before NormalizeCoeffs.
  const int32_t v[6] = {1000, -235, 141, -99, 56, -13};
  for (int m = 0; m < 6; ++m) {
    p.vertCoeffs[0][m] = v[m];
    // A centre tap with zeros around it leaves rows unchanged, which gives the model its
    // horizontal identity.
    p.horzCoeffs[0][m] = both ? v[m] : (m == 0 ? 1000 : 0);
  }
  // The peers copy their taps after this call, so both sides filter with the same coefficients.
  p.NormalizeCoeffs();
  return p;
}

void MtfOurs(benchmark::State& state, SIZE s, bool both, int isaLimit) {
  // 2 permits AVX-512 and 1 stops at AVX2. The limit is raised to 2 again after the loop for the
  // benchmarks that follow.
  mtf_detail::LimitInstructionSet(isaLimit);
  Img8Bit img;
  Fill(img, s.cx, s.cy);
  MTF_Filter_Tiled_Cond f;
  if (f.Init(Kernel(both), s, SIZE{s.cx / 4, 40}) != 0 || f.Filter(img) != 0)
    state.SkipWithError("filter refused the image");
  for (auto _ : state) f.Filter(img);
  mtf_detail::LimitInstructionSet(2);
}

void MtfSep(benchmark::State& state, SIZE s, bool both) {
  Img8Bit img, out;
  Fill(img, s.cx, s.cy);
  out.Alloc(s.cx, s.cy, false);
  const MTF_Params p = Kernel(both);
  // Unfolds the stored halves into full kernels: index m + 5 takes coefficient |m|, so indexes 0
  // and 10 both hold coefficient 5 and index 5 holds the centre.
  cv::Mat kx(1, 11, CV_32F), ky(11, 1, CV_32F);
  for (int m = -5; m <= 5; ++m) {
    // The sub-filter weight goes on the vertical taps alone. The two passes multiply, so putting
    // it on both axes would apply it twice.
    ky.at<float>(m + 5) = float(p.vertCoeffs[0][std::abs(m)] * p.weights[0]);
    kx.at<float>(m + 5) = float(p.horzCoeffs[0][std::abs(m)]);
  }
  cv::Mat src = Wrap(img), dst = Wrap(out);
  for (auto _ : state) cv::sepFilter2D(src, dst, CV_8U, kx, ky, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
}

// The same work as the model kernel: the vertical taps only, no horizontal identity pass.
void MtfVertical(benchmark::State& state, SIZE s) {
  // Stands in for the model kernel, whose horizontal taps are zero apart from the centre. It does
  // not match the kernel with taps both ways, so Register leaves it out there.
  Img8Bit img, out;
  Fill(img, s.cx, s.cy);
  out.Alloc(s.cx, s.cy, false);
  const MTF_Params p = Kernel(false);
  cv::Mat ky(11, 1, CV_32F);
  for (int m = -5; m <= 5; ++m) ky.at<float>(m + 5) = float(p.vertCoeffs[0][std::abs(m)] * p.weights[0]);
  cv::Mat src = Wrap(img), dst = Wrap(out);
  for (auto _ : state) cv::filter2D(src, dst, CV_8U, ky, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
}

const SIZE kSmallSrc{3008, 2208}, kSmallDst{1600, 1500}, kLargeSrc{9088, 6048}, kLargeDst{4964, 5120};
// The frame sizes of the scanners, smallest to largest.
const SIZE kFrameSizes[] = {{800, 750}, {1600, 1500}, {3008, 2208}, {9088, 6048}};

std::string Name(SIZE s) {
  return std::to_string(s.cx) + "x" + std::to_string(s.cy);
}

// Names have the form group/variant, and main builds the pairs from them: the group must be
// spelled the same on both sides, and the variant must start with ours or opencv. A variant that
// starts otherwise is timed but gets no ratio.
void Register() {
  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
  ms(benchmark::RegisterBenchmark("table_3008x2208_to_1600x1500/ours_fixed", TableOurs));
  // The rows take AVX2 where the processor has it; the plain loop is measured too.
  ms(benchmark::RegisterBenchmark("table_3008x2208_to_1600x1500/ours_float",
                                  [](benchmark::State& s) { TableOursFloat(s, 1); }));
  ms(benchmark::RegisterBenchmark("table_3008x2208_to_1600x1500/ours_float_plain",
                                  [](benchmark::State& s) { TableOursFloat(s, 0); }));
  ms(benchmark::RegisterBenchmark("table_3008x2208_to_1600x1500/opencv_remap_floatmaps",
                                  [](benchmark::State& s) { TableRemap(s, false); }));
  ms(benchmark::RegisterBenchmark("table_3008x2208_to_1600x1500/opencv_remap_fixedmaps",
                                  [](benchmark::State& s) { TableRemap(s, true); }));
  struct Trapez {
    const char* name;
    SIZE s, d;
  } traps[] = {{"trapez_3008x2208_to_1600x1500", kSmallSrc, kSmallDst},
               {"trapez_9088x6048_to_4964x5120", kLargeSrc, kLargeDst}};
  for (const auto& t : traps) {
    const std::string n = t.name;
    // The benchmarks run after Register has returned, so the lambdas capture copies of the sizes;
    // a reference to this loop's variables would dangle by then.
    const SIZE s = t.s, d = t.d;
    ms(benchmark::RegisterBenchmark((n + "/ours_std").c_str(),
                                    [=](benchmark::State& st) { TrapezStd(st, s, d); }));
    ms(benchmark::RegisterBenchmark((n + "/ours_sse2").c_str(),
                                    [=](benchmark::State& st) { TrapezSse(st, s, d); }));
    ms(benchmark::RegisterBenchmark((n + "/ours_incfixpt").c_str(),
                                    [=](benchmark::State& st) { TrapezInc(st, s, d); }));
    ms(benchmark::RegisterBenchmark((n + "/ours_mapform").c_str(),
                                    [=](benchmark::State& st) { TrapezMaps(st, s, d); }));
    ms(benchmark::RegisterBenchmark((n + "/opencv_warpPerspective").c_str(),
                                    [=](benchmark::State& st) { TrapezWarp(st, s, d); }));
  }
  for (const SIZE& sz : kFrameSizes) {
    const SIZE s = sz;
    const std::string n = "scalex_" + Name(s) + "_to_" + Name(ScaledSize(s));
    ms(benchmark::RegisterBenchmark((n + "/ours").c_str(),
                                    [=](benchmark::State& st) { ScaleXOurs(st, s, 2); }));
    ms(benchmark::RegisterBenchmark((n + "/ours_plain").c_str(),
                                    [=](benchmark::State& st) { ScaleXOurs(st, s, 0); }));
    ms(benchmark::RegisterBenchmark((n + "/opencv_resize").c_str(),
                                    [=](benchmark::State& st) { ScaleXResize(st, s); }));
    ms(benchmark::RegisterBenchmark((n + "/opencv_warpAffine").c_str(),
                                    [=](benchmark::State& st) { ScaleXWarp(st, s); }));
  }
  for (const SIZE& sz : kFrameSizes) {
    const SIZE s = sz;
    // The model kernel and the kernel with taps both ways get separate groups, so their times are
    // never divided by each other.
    for (bool both : {false, true}) {
      const std::string n = "mtf_" + Name(s) + (both ? "_both" : "_model");
      // The kernels take AVX-512 where the processor has it; the AVX2 form is measured too.
      ms(benchmark::RegisterBenchmark((n + "/ours").c_str(),
                                      [=](benchmark::State& st) { MtfOurs(st, s, both, 2); }));
      ms(benchmark::RegisterBenchmark((n + "/ours_avx2_only").c_str(),
                                      [=](benchmark::State& st) { MtfOurs(st, s, both, 1); }));
      ms(benchmark::RegisterBenchmark((n + "/opencv_sepFilter2D").c_str(),
                                      [=](benchmark::State& st) { MtfSep(st, s, both); }));
      if (!both)
        ms(benchmark::RegisterBenchmark((n + "/opencv_filter2D_vertical").c_str(),
                                        [=](benchmark::State& st) { MtfVertical(st, s); }));
    }
  }
}

// Collects the real time of every run so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Repetitions arrive as iteration runs and as aggregates such as the mean; the aggregates are
  // passed over. The key is the bare registered name, without the suffix the library adds for real
  // time.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        // The fastest repetition: other work on the machine only ever adds time.
        auto it = times.find(r.run_name.function_name);
        // This is time per iteration in the benchmark's own unit. Ratios are meaningful because
        // Register gives milliseconds to all of them.
        const double t = r.GetAdjustedRealTime();
        if (it == times.end() || t < it->second) times[r.run_name.function_name] = t;
      }
    // The base class still prints the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Holds OpenCV to one thread, so that its times compare with ours on a single core.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  // Scale-X must agree with the two-dimensional pass on its own sampling positions.
  bool agree = true;
  // The check does not depend on which benchmarks a command-line filter selects. Its verdict is
  // kept until the end, so a difference still leaves the timings and ratios printed.
  for (const SIZE& s : kFrameSizes) {
    const int d = ScaleXLargestDifference(s);
    std::printf("scale-X %-10s against cv::warpAffine: largest difference %d\n", Name(s).c_str(), d);
    agree &= d <= kScaleXTolerance;
  }
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio ours / OpenCV (single-threaded, same run):\n");
  for (const auto& [name, t] : reporter.times) {
    const auto slash = name.find('/');
    if (name.compare(slash + 1, 4, "ours") != 0) continue;
    // Each of our variants is set against each OpenCV variant of its group, so the table group
    // yields 3 x 2 = 6 lines. The comparison includes the slash, so a group whose name merely
    // begins the same does not match. A ratio below 1 means ours was faster.
    for (const auto& [peer, pt] : reporter.times)
      if (peer.compare(0, slash + 1, name, 0, slash + 1) == 0 && peer.compare(slash + 1, 6, "opencv") == 0)
        std::printf("  %-40s %-24s vs %-26s %6.2f\n", name.substr(0, slash).c_str(),
                    name.substr(slash + 1).c_str(), peer.substr(slash + 1).c_str(), t / pt);
  }
  benchmark::Shutdown();
  if (!agree) {
    std::printf("\nFAILED: scale-X differs from its OpenCV peer (see above)\n");
    // The non-zero exit code lets a calling script notice the disagreement.
    return 1;
  }
  return 0;
}
