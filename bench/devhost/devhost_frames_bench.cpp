// Frame delivery from devhost to a client: 3008x2208 frames read with the image request through
// the platform layer from a real orva-devhost process, beside a plain memcpy of the same bytes.
// Capture needs 125 frames/s (8 ms frames); the stand-in must manage at least twice that.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devhost_daemon/ctl_client.h"
#include "devhost_daemon/daemon_process.h"
#include "platform/device_interface.h"
#include "usb_client.h"

namespace {

using namespace usb_e2e;

const char kPath[] = "\\\\?\\usb#vid_7a2e&pid_0103#BENCH1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

struct Chain {
  std::string runtime;
  std::unique_ptr<devhost_daemon::DaemonProcess> daemon;
  std::unique_ptr<platform::DeviceFile> file;

  Chain() {
    char dir[] = "/tmp/orva-bench-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    runtime = dir;
    setenv("ORVA_RUNTIME_DIR", runtime.c_str(), 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    daemon = std::make_unique<devhost_daemon::DaemonProcess>(self + "/orva-devhost");
    std::string text;
    if (devhost_daemon::SendControl({"plug", "HALVIK_12", "BENCH1"}, &text) != 0)
      throw std::runtime_error(text);
    if (platform::DeviceFile::Open(kPath, platform::kDeviceRead, &file) != 0)
      throw std::runtime_error("open failed");
    if (Command(*file, "iss 0").error != 0) throw std::runtime_error("iss failed");
  }
  ~Chain() {
    file.reset();
    daemon.reset();
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
  }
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

BENCHMARK_MAIN();
