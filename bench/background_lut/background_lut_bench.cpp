// Background correction with LUT on the model sizes: the plain kernel (integer quotient and a
// 256-entry table), the SSE2 kernel with its gain image, and OpenCV's cv::divide followed by
// cv::LUT, single-threaded.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "processing/BackgroundCorrectionLUT_Kernels.h"

namespace {

// Fills the image from a fixed seed, so each run and each kernel gets the same pixels. The top
// byte of the seed is mapped to lo..255: seed 1 with lo 0 gives 60 as the first pixel. The
// unsigned overflow wraps by definition.
void Fill(Img8Bit& img, int w, int h, uint32_t seed, int lo) {
  img.Alloc(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      img.GetLine(y)[x] = static_cast<uint8_t>(lo + (seed >> 24) % (256 - lo));
    }
}

// Shares the image's memory without copying, so the image must outlive the Mat. No row step is
// passed, so the lines must follow each other without padding.
cv::Mat Wrap(const Img8Bit& img) {
  return cv::Mat(img.GetHeight(), img.GetWidth(), CV_8UC1, img.GetMemPtr());
}

// The background starts at 120, so no kernel divides by zero.
struct Frames {
  Img8Bit src, background, dst;
  Frames(int w, int h) {
    Fill(src, w, h, 1, 0);
    Fill(background, w, h, 2, 120);
  }
};

constexpr int kLow = 20, kHigh = 230;

void Plain(benchmark::State& state, int w, int h) {
  Frames f(w, h);
  for (auto _ : state) ORVA::BackgroundCorrectionAndLUT_Plain(f.src, f.dst, f.background, kLow, kHigh);
}

void Sse2(benchmark::State& state, int w, int h) {
  Frames f(w, h);
  ORVA::BackgroundCorrectionLUT step(true);
  step.Init(w, h);
  step.Apply(f.src, f.dst, f.background, 1, kLow, kHigh);  // builds the gain image once
  for (auto _ : state) step.Apply(f.src, f.dst, f.background, 1, kLow, kHigh);
}

void OpenCv(benchmark::State& state, int w, int h) {
  Frames f(w, h);
  // Wrap() needs existing memory. As size and type match, OpenCV writes into it without
  // reallocating.
  f.dst.Alloc(w, h, false);
  uint8_t table[256];
  ORVA::BackgroundCorrectionLUT_Table(kLow, kHigh, table);
  cv::Mat lut(1, 256, CV_8UC1, table), src = Wrap(f.src), bg = Wrap(f.background), dst = Wrap(f.dst);
  for (auto _ : state) {
    // Computes src * 255 / bg per pixel, so 60 over 150 gives 102, which the table then maps in
    // place.
    cv::divide(src, bg, dst, 255.0);
    cv::LUT(dst, lut, dst);
  }
}

void Register() {
  struct Size {
    const char* name;
    int w, h;
  } sizes[] = {{"background_lut_1600x1500", 1600, 1500}, {"background_lut_3008x2208", 3008, 2208}};
  for (const auto& s : sizes) {
    const std::string n = s.name;
    const int w = s.w, h = s.h;
    auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); };
    // The lambdas copy w and h because they run after Register() has returned.
    ms(benchmark::RegisterBenchmark((n + "/ours_plain").c_str(),
                                    [=](benchmark::State& st) { Plain(st, w, h); }));
    ms(benchmark::RegisterBenchmark((n + "/ours_sse2").c_str(),
                                    [=](benchmark::State& st) { Sse2(st, w, h); }));
    ms(benchmark::RegisterBenchmark((n + "/opencv_divide_lut").c_str(),
                                    [=](benchmark::State& st) { OpenCv(st, w, h); }));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Keeps OpenCV to one thread, so its times compare with the other kernels.
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  // Must precede the run, which sees only registered benchmarks.
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
