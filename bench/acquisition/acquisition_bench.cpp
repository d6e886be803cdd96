// The acquisition worker's cost per frame at the largest geometry (the palm camera's 4560 x 3024
// frames, 100 ms each): one frame through the thread and out of the ring; the micro-scan assembly
// of four sub-frames into 3008 x 2208 and into the palm camera's 9120 x 6048, and the scan check
// over them. The transport's own cost (filling the buffer) is left out: the stream only counts
// frames.
#include <benchmark/benchmark.h>

#include <cstring>

#include "StreamScanner.h"
#include "channel/AcquisitionWorker.h"
#include "channel/LineAnalyzer.h"
#include "channel/MicroScanSettings.h"
#include "scanner/EnumNames.h"
#include "sim/scene_generator.h"

namespace {

constexpr int32_t kLargestWidth = 4560, kLargestHeight = 3024, kLargestFrameTime = 100;
constexpr int32_t kWidth = 3008, kHeight = 2208;

void BM_FrameThroughTheRing(benchmark::State& state) {
  acquisition_test::StreamScanner scanner;
  scanner.geometry.Width = kLargestWidth;
  scanner.geometry.Height = kLargestHeight;
  scanner.geometry.FrameTime = kLargestFrameTime;
  scanner.paint = [](uint8_t*, uint64_t) {};
  ORVA::AcquisitionWorker worker(&scanner, nullptr);
  ORVA::CaptureModeSettings_Default mode(ORVA::FINGER_FLAT_0500, 500, 500, 500, 500, 500, 500, 0x11, false, 0,
                                         8, nullptr, nullptr, 0, 0);
  if (worker.Configure(mode) != 0 || worker.Start() != 0) {
    state.SkipWithError("configure");
    return;
  }
  Img8Bit* frame = nullptr;
  uint64_t sequence = 0;
  for (auto _ : state) {
    scanner.Produce(1);
    if (worker.GetNextImage(&frame, true, &sequence) != 0) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(worker.IsFrameIntact(sequence));
  }
  scanner.FreeRun();
  worker.Stop();
}
BENCHMARK(BM_FrameThroughTheRing)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MicroScanOfTheLargestImage(benchmark::State& state) {
  acquisition_test::StreamScanner scanner;
  // The assembled size: the largest single frame, and the palm camera's 1000 ppi image.
  const int32_t w = int32_t(state.range(0)) / 2, h = int32_t(state.range(1)) / 2;
  scanner.geometry.Width = w;
  scanner.geometry.Height = h;
  std::vector<std::vector<uint8_t>> frames;
  sim::scene::SceneGenerator scene(sim::scene::Kind::kStillFinger, 1000);
  const int positions[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (auto& p : positions) {
    std::vector<uint8_t> f(size_t(w) * h);
    scene.Render(f.data(), uint32_t(w), uint32_t(h), 16, 0, sim::scene::Sampling{2, 2, p[0], p[1]});
    sim::scene::WriteInfoLine(f.data(), uint32_t(w), uint32_t(h), 16, sim::scene::InfoLine());
    frames.push_back(std::move(f));
  }
  scanner.paint = [&frames](uint8_t* b, uint64_t k) {
    std::memcpy(b, frames[k % 4].data(), frames[0].size());
  };
  scanner.script["sat 0"] = {0, 0, "2200"};
  scanner.script["gat"] = {0, 0, "1"};
  auto* micro = new ORVA::MicroScanSettings({2, 2}, 1.0, 1.0, {1, 1}, {0, 0}, {});
  std::vector<uint32_t> table;
  for (auto& p : positions) {
    ORVA::ScanEntry e;
    e.xIndex = uint16_t(p[0]);
    e.yIndex = uint16_t(p[1]);
    table.push_back(e.Encode());
  }
  micro->WriteScanTable(&scanner, table, false);
  ORVA::CaptureModeSettings_Default mode(ORVA::FINGER_FLAT_1000, 500, 500, 1000, 1000, 1000, 1000, 0x31,
                                         false, 0, 4, micro, nullptr, 0, 0);
  ORVA::AcquisitionWorker worker(&scanner, nullptr);
  ORVA::LineAnalyzer lana(&scanner, ORVA::LineAnalyzerConfig{16, 256});
  lana.SetGeometry(w, h, 0, 0, 0, 0);
  if (worker.Configure(mode) != 0) {
    state.SkipWithError("configure");
    return;
  }
  Img8Bit* full = nullptr;
  for (auto _ : state) {
    if (worker.Scan(&lana, true, &full, nullptr) != 0) state.SkipWithError("scan");
  }
  state.counters["sub_frames"] = 4;
}
BENCHMARK(BM_MicroScanOfTheLargestImage)
    ->Args({kWidth, kHeight})
    ->Args({9120, 6048})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
