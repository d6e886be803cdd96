// The USB capture thread on 3008 x 2208 frames from a simulated scanner behind the real driver
// (devhost in this process, the transport through the platform layer as ever): its own CPU time
// per frame, and the frame rate it holds. Paced at the fastest frame time (8 ms) the transport
// must keep 125 frames/s with every frame end seen; unpaced shows how much faster it could go.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "devhost_daemon/server.h"
#include "device_io/Device_Usb.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "sim/models.h"

namespace {

constexpr int kStream = 0;
constexpr int kBuffers = 16;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The capture thread's own CPU time, summed over its runs.
class TimedTransport : public device_io::Device_Usb {
 public:
  using Device_Usb::Device_Usb;
  void CaptureThread(int stream) override {
    double start = threadCpuSeconds();
    Device_Usb::CaptureThread(stream);
    cpu_ += threadCpuSeconds() - start;
  }
  double cpu() const { return cpu_; }

 private:
  double cpu_ = 0;  // read after the thread was joined
};

struct Chain {
  std::string runtime;
  std::unique_ptr<devhost_daemon::Server> server;
  sim::Model paced, unpaced;

  Chain() {
    char dir[] = "/tmp/orva-bench-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    runtime = dir;
    setenv("ORVA_RUNTIME_DIR", runtime.c_str(), 1);
    server = std::make_unique<devhost_daemon::Server>();
    server->Start();
    paced = unpaced = *sim::FindModel("HALVIK_12");
    unpaced.geometry.frameTime = 0;
  }
  ~Chain() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
  }
  std::string Plug(const sim::Model& model, const std::string& serial) {
    sim::ScannerConfig config;
    config.model = &model;
    config.serial = serial;
    config.statePath = runtime + "/" + serial + ".state";
    std::string why = server->scanners().Plug(config);
    if (!why.empty()) throw std::runtime_error(why);
    auto entry = server->scanners().Find(serial);
    for (const auto& i : server->host().Interfaces(device_io::kUsbDeviceInterfaceClass))
      if (i.device == entry->device) return i.path;
    throw std::runtime_error("no interface");
  }
};

Chain& chain() {
  static Chain c;
  return c;
}

void BM_EndlessCapture(benchmark::State& state) {
  const bool pacedRun = state.range(0) != 0;
  Chain& c = chain();
  static int plugged = 0;
  std::string path = c.Plug(pacedRun ? c.paced : c.unpaced, "CAPBENCH" + std::to_string(plugged++));
  TimedTransport device(path);
  if (device.Init() != 0 ||
      device.Config(kStream, device_io::CONFIG_QUERY_GEOMETRY | device_io::CONFIG_ALLOCATE_BUFFERS,
                    kBuffers) != 0) {
    state.SkipWithError("open or config failed");
    return;
  }
  if (device.AcquireEndless(kStream) != 0 || device.WaitforImageEnd(kStream) != 0) {
    state.SkipWithError("capture did not start");
    return;
  }
  int64_t frames = 0, unseen = 0;
  int last = device.GetLastNumber(kStream);
  for (auto _ : state) {
    if (device.WaitforImageEnd(kStream) != 0) {
      state.SkipWithError("a frame end was missed");
      break;
    }
    int now = device.GetLastNumber(kStream);
    // Frames that completed without a wait of their own (the caller was late, not the transport).
    unseen += (now - last + kBuffers) % kBuffers - 1;
    last = now;
    ++frames;
  }
  device.StopAcqusition(kStream);
  device.ReleaseBuffers(kStream);
  device.Exit();
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["capture_cpu_ms_per_frame"] = frames ? device.cpu() * 1e3 / double(frames) : 0;
  state.counters["unseen_frames"] = double(unseen);
}
BENCHMARK(BM_EndlessCapture)
    ->ArgName("paced")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(500)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
