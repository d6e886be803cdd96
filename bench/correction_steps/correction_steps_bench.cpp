// Per-frame cost of the host geometry and MTF steps beside the bare image-library algorithm on the
// same frames, on the model sizes, so that the step's own overhead shows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "image/GeoCorr.h"
#include "image/GeoTrapez.h"
#include "image/MTF_Filter.h"
#include "image/TrapezCorr.h"
#include "processing/correction/ImgProcStep_GeoCorrTable.h"
#include "processing/correction/ImgProcStep_GeoCorrTrapez.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"

namespace {

// A fingerprint-like raw frame: ridges on a bright background, with some noise.
void Fill(Img8Bit& img, SIZE size) {
  img.Alloc(size.cx, size.cy, false);
  // The fixed seed and the 32-bit wraparound of the generator give the same frame on every run.
  // Its top four bits add 0 to 15, so a pixel reaches at most 60 + 170 + 15 = 245 and the cast to
  // a byte cannot overflow.
  uint32_t seed = 12345;
  for (int y = 0; y < size.cy; ++y) {
    uint8_t* row = img.GetLine(y);
    for (int x = 0; x < size.cx; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const double r = 0.5 + 0.5 * std::sin(0.35 * x + 0.2 * y + 3 * std::sin(0.01 * y));
      row[x] = static_cast<uint8_t>(std::min(255.0, 60 + 170 * r + (seed >> 28)));
    }
  }
}

// Ties the middle of the source to the middle of the destination, with scales of source over
// destination times 0.9. For kRaw and kObj that is 3008 / 1600 * 0.9 = 1.692 across and 2208 /
// 1500 * 0.9 = 1.3248 down.
TrapezParams Keystone(SIZE src, SIZE obj) {
  TrapezParams p;
  p.Init(1);
  p.m_dCoeff11 = double(src.cx) / obj.cx * 0.9;
  p.m_dCoeff22 = double(src.cy) / obj.cy * 0.9;
  p.m_dCoeff32 = -0.00002;
  p.m_aImgOriginX = src.cx / 2;
  p.m_aImgOriginY = src.cy / 2;
  p.objWidth = obj.cx;
  p.objHeight = obj.cy;
  p.m_aDestOriginX = obj.cx / 2;
  p.m_aDestOriginY = obj.cy / 2;
  return p;
}

MTF_Params Sharpen() {
  MTF_Params p("bench", 1, 250, 5, 256, 257);
  p.type = 0;
  p.subFilterCount = 1;
  p.kernelSize = 3;
  const int32_t row[4] = {1300, -100, -40, -10};
  for (int i = 0; i < 4; ++i) p.vertCoeffs[0][i] = p.horzCoeffs[0][i] = row[i];
  p.weights[0] = 1.0;
  // Comes last because it works on the coefficients stored above.
  p.NormalizeCoeffs();
  return p;
}

// The table pair runs on the large sizes, the trapezoid and MTF pairs on the smaller ones, so a
// step compares only with its own bare form: kRaw has 6,641,664 pixels, kFlat 1,310,720.
const SIZE kRaw{3008, 2208}, kObj{1600, 1500};
const SIZE kFlat{1280, 1024}, kFlatObj{1200, 960};

GeoParams_Table_Double Table() {
  GeoParams_Table_Double table(RECT{0, 0, 0, 0}, kObj, kRaw);
  table.InitFromTrapez(kRaw, Keystone(kRaw, kObj));
  return table;
}

// Building the table, Init, Fill and Alloc stay outside the loop, so the time covers Execute
// alone, repeated on one unchanging source frame.
void TableStep(benchmark::State& state) {
  ORVA::ImgProcStep_GeoCorrTable_SW step(Table());
  step.Init(&kRaw);
  Img8Bit src, dst;
  Fill(src, kRaw);
  dst.Alloc(kObj.cx, kObj.cy, false);
  for (auto _ : state) benchmark::DoNotOptimize(step.Execute(ORVA::PROC_NEXT, &src, &dst, nullptr));
}
BENCHMARK(TableStep)->Unit(benchmark::kMillisecond);

// Takes its parameters from the same Table() as TableStep, so the difference between the two times
// is what the step adds.
void TableBare(benchmark::State& state) {
  GeoCorr_Table_FixedPt corr(Table(), 42);
  Img8Bit src, dst;
  Fill(src, kRaw);
  dst.Alloc(kObj.cx, kObj.cy, false);
  for (auto _ : state) benchmark::DoNotOptimize(corr.Transform(dst, src));
}
BENCHMARK(TableBare)->Unit(benchmark::kMillisecond);

void TrapezStep(benchmark::State& state) {
  ORVA::ImgProcStep_GeoCorrTrapez_SW step(Keystone(kFlat, kFlatObj), kFlat, ORVA::Rect(0, 0, 0, 0));
  step.Init(&kFlat);
  Img8Bit src, dst;
  Fill(src, kFlat);
  dst.Alloc(kFlatObj.cx, kFlatObj.cy, false);
  for (auto _ : state) benchmark::DoNotOptimize(step.Execute(ORVA::PROC_NEXT, &src, &dst, nullptr));
}
BENCHMARK(TrapezStep)->Unit(benchmark::kMillisecond);

void TrapezBare(benchmark::State& state) {
  GeoCorr_Trapez corr(GeoParams_Trapez(RECT{0, 0, 0, 0}, kFlat, Keystone(kFlat, kFlatObj)), 42);
  Img8Bit src, dst;
  Fill(src, kFlat);
  dst.Alloc(kFlatObj.cx, kFlatObj.cy, false);
  for (auto _ : state) benchmark::DoNotOptimize(corr.Transform(dst, src));
}
BENCHMARK(TrapezBare)->Unit(benchmark::kMillisecond);

void MtfStep(benchmark::State& state) {
  ORVA::ImgProcStep_MTFFilter_SW step(Sharpen());
  step.Init(&kFlat);
  Img8Bit src, dst;
  Fill(src, kFlat);
  dst.Alloc(kFlat.cx, kFlat.cy, false);
  for (auto _ : state) benchmark::DoNotOptimize(step.Execute(ORVA::PROC_NEXT, &src, &dst, nullptr));
}
BENCHMARK(MtfStep)->Unit(benchmark::kMillisecond);

// The step copies its source before filtering in place: the bare form does the same.
void MtfBare(benchmark::State& state) {
  MTF_Filter_Tiled_Cond filter;
  filter.Init(Sharpen(), kFlat, SIZE{kFlat.cx / 4, 40});
  Img8Bit src, dst;
  Fill(src, kFlat);
  for (auto _ : state) {
    // The filter overwrites dst, so without a fresh copy each pass would sharpen the result of the
    // pass before. The copy is timed too.
    dst = src;
    benchmark::DoNotOptimize(filter.Filter(dst));
  }
}
BENCHMARK(MtfBare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
