// Frame delivery from devhost to a client: 3008x2208 frames read with the image request through
// the platform layer from a real orva-devhost process, beside a plain memcpy of the same bytes.
// Capture needs 125 frames/s (8 ms frames); the stand-in must manage at least twice that.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devhost_chain.h"
#include "platform/device_interface.h"
#include "usb_client.h"

namespace usb_e2e {
namespace {

struct Chain {
  bench_devhost::DevhostChain devhost;
  std::unique_ptr<platform::DeviceFile> file;

  Chain() {
    devhost.Plug("HALVIK_12", "BENCH1");
    if (platform::DeviceFile::Open(bench_devhost::DevhostChain::UsbPath("BENCH1"), platform::kDeviceRead,
                                   &file) != 0)
      throw std::runtime_error("open failed");
    if (Command(*file, "iss 0").error != 0) throw std::runtime_error("iss failed");
  }
  // The handle goes before the daemon.
  ~Chain() { file.reset(); }
};

Chain& chain() {
  static Chain c;
  return c;
}

// Reads with `depth` requests queued, as the capture loop keeps several at the driver.
void BM_DevhostFrameDelivery(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Chain& c = chain();
  std::vector<std::vector<uint8_t>> frames(depth, std::vector<uint8_t>(kFrameBytes));
  std::vector<platform::Overlapped> records(depth);
  uint32_t pipe = 0;
  // As the capture loop does: each run starts on a fresh frame.
  if (PipeIndex(*c.file, kResetPipe, 0) != 0) state.SkipWithError("reset pipe failed");
  auto start = [&](int i) {
    uint32_t e = c.file->ControlAsync(kRequestImage, &pipe, 4, frames[i].data(), kFrameBytes, &records[i]);
    if (e != platform::syserr::kIoPending && e != 0) state.SkipWithError("image request failed");
  };
  for (int i = 0; i < depth; ++i) start(i);
  int next = 0;
  for (auto _ : state) {
    size_t bytes = 0;
    if (records[next].GetResult(&bytes, true) != 0 || bytes != kFrameBytes) {
      state.SkipWithError("short frame");
      break;
    }
    benchmark::DoNotOptimize(frames[next].data());
    start(next);
    next = (next + 1) % depth;
  }
  c.file->CancelAll();
  for (auto& r : records) r.Wait(-1);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(kFrameBytes));
  state.counters["frames_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DevhostFrameDelivery)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainMemcpyOfAFrame(benchmark::State& state) {
  std::vector<uint8_t> from(kFrameBytes, 0x5A), to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(kFrameBytes));
}
BENCHMARK(BM_PlainMemcpyOfAFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace usb_e2e

BENCHMARK_MAIN();
