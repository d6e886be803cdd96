// Cost of the rolling step per frame: whole scripted rolls of the scene (rest, roll, lift) fed
// through the step, at 800 x 750 (500 ppi) and 1600 x 1500 (1000 ppi), per merge kind.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "processing/rolling/ImgProcStep_FingerprintRolling_SW.h"
#include "sim/roll_sequence.h"

namespace {

// Each iteration is one whole roll, so the reported time is per roll; the cost per frame follows
// from the item rate.
void RollStep(benchmark::State& state) {
  const bool large = state.range(0) != 0, leastError = state.range(1) != 0;
  const uint32_t w = large ? 1600 : 800, h = large ? 1500 : 750, ppi = large ? 1000 : 500;
  const std::map<int32_t, int32_t> map =
      large ? std::map<int32_t, int32_t>{{1, 4}, {3, 3}} : std::map<int32_t, int32_t>{{1, 6}, {3, 5}};
  // Frames are built before the timed loop, so neither generating nor copying them is measured.
  std::vector<Img8Bit> frames;
  std::vector<double> elapsed;
  for (const auto& f :
       sim::scene::ExportRollSequence(ppi, sim::scene::Surface::kGlass, sim::scene::RollPlan(), w, h)) {
    frames.emplace_back();
    frames.back().Alloc(SIZE{int32_t(w), int32_t(h)}, false);
    frames.back().SetResolution(ppi, ppi);
    // The source pixels are packed w bytes to a row, so row y starts at y * w; GetLine finds the
    // destination row without assuming the same packing.
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(frames.back().GetLine(int32_t(y)), &f.pixels[size_t(y) * w], w);
    elapsed.push_back(f.elapsed);
  }
  ORVA::ImgProcStep_FingerprintRolling_SW step(leastError ? 3 : 1, map, false);
  const SIZE size{int32_t(w), int32_t(h)};
  step.Init(&size);
  Img8Bit dst;
  dst.Alloc(size, false);
  int64_t processed = 0;
  for (auto _ : state) {
    ORVA::ImgProcCtrl ctrl = ORVA::PROC_BEGIN;
    for (size_t i = 0; i < frames.size(); ++i) {
      ORVA::ImgProcMetaInfo meta;
      meta.elapsed = elapsed[i];
      const ORVA::StatusCode r = step.Execute(ctrl, &frames[i], &dst, &meta);
      // Counted before the status is checked, so the frame that ends a roll counts too: a roll
      // ending at i = 4 adds 5.
      ++processed;
      // Any other status ends the roll, and the remaining frames are not fed.
      if (r != ORVA::WRN_NEED_MORE_INPUT_IMAGES) break;
      ctrl = ORVA::PROC_NEXT;
    }
    // Reached however the frame loop ended; its time is measured, but it adds no item.
    step.Execute(ORVA::PROC_ABORT, &frames[0], &dst, nullptr);
  }
  state.SetItemsProcessed(processed);
}

}  // namespace

BENCHMARK(RollStep)
    ->ArgNames({"1000ppi", "leastError"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
