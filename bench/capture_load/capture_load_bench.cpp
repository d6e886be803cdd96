// Captures over the chain on a loaded machine: a simulated HALVIK in a real orva-devhost process,
// its channel in this process, and busy loops on twice as many threads as the machine has cores
// for the whole run. Each iteration is one capture, rolled (20 ms frames, the roll from rest to
// lift) or flat (100 ms frames of the whole sensor). Reported: the captures that delivered every
// image, the frame ends the transport missed, and the frame lateness as the host's transport sees
// it (the time between two frame ends beyond the frame times they span: median, 99th percentile
// and worst) beside the frame time. ORVA_LOAD_CAPTURES sets N (default 8); ORVA_LOAD_THREADS the
// busy threads (default twice the cores, 0 for a quiet run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channel/IChannel.h"
#include "devhost_chain.h"
#include "devhost_daemon/ctl_client.h"
#include "device/Device.h"
#include "device_io/Device_Usb.h"
#include "image/ImageContainer.h"
#include "scanner/EnumNames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWaitMs = 30000;

int envOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Spins on threads of their own while it lives.
class BusyLoops {
 public:
  explicit BusyLoops(int threads) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
      });
  }
  ~BusyLoops() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// A capture that never returns (the chain hangs) ends the run with what was measured so far: the
// process cannot take the hung threads back.
class Watchdog {
 public:
  Watchdog(const char* name, int limitMs) : name_(name), limit_(limitMs) {
    thread_ = std::thread([this] { watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Start(int64_t capture, std::string progress) {
    std::lock_guard<std::mutex> guard(lock_);
    capture_ = capture;
    progress_ = std::move(progress);
    since_ = Clock::now();
    running_ = true;
  }
  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!wake_.wait_for(guard, std::chrono::seconds(1), [this] { return done_; }))
      if (running_ && Clock::now() - since_ > std::chrono::milliseconds(limit_)) {
        std::fprintf(stderr, "%s: capture %lld did not return within %d ms; so far: %s\n", name_,
                     static_cast<long long>(capture_), limit_, progress_.c_str());
        std::fflush(stderr);
        std::_Exit(2);
      }
  }
  const char* name_;
  const int limit_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false, running_ = false;
  int64_t capture_ = 0;
  std::string progress_;
  Clock::time_point since_;
  std::thread thread_;
};

// The transport with a log of the frame ends the acquisition thread saw.
class TimedTransport : public device_io::Device_Usb {
 public:
  using Device_Usb::Device_Usb;
  struct End {
    Clock::time_point at;
    int last;    // buffer of the newest frame
    int result;  // of the wait
  };
  int WaitforImageEnd(int stream) override {
    const int result = Device_Usb::WaitforImageEnd(stream);
    const int last = result == 0 ? GetLastNumber(stream) : -1;
    std::lock_guard<std::mutex> guard(lock_);
    ends_.push_back({Clock::now(), last, result});
    return result;
  }
  std::vector<End> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<End> taken;
    taken.swap(ends_);
    return taken;
  }

 private:
  std::mutex lock_;
  std::vector<End> ends_;
};

struct Scanner {
  bench_devhost::DevhostChain devhost;
  std::unique_ptr<TimedTransport> transport;
  std::unique_ptr<ORVA::Device> device;
  ORVA::IChannel* channel = nullptr;

  explicit Scanner(const std::string& scene) {
    const std::string serial = "LOAD01";
    devhost.Plug("ORVAHALVIK_A", serial);
    std::string text;
    if (devhost_daemon::SendControl({"scene", serial, scene}, &text) != 0) throw std::runtime_error(text);
    const std::string path = bench_devhost::DevhostChain::UsbPath(serial);
    transport = std::make_unique<TimedTransport>(path);
    device = std::make_unique<ORVA::Device>(device_io::INTERFACE_USB, path, transport.get());
    // The scanner arrives at devhost's device manager a moment after the plug.
    ORVA::StatusCode init = ORVA::ERR_DEVICE_IO;
    for (int i = 0; i < 100 && (init = device->Init(false, false)) != ORVA::STATUS_OK; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (init != ORVA::STATUS_OK) throw std::runtime_error("Init: " + std::to_string(init));
    if (device->SetActiveChannel(&channel, ORVA::CHANNEL_HALVIK_A) != ORVA::STATUS_OK || !channel)
      throw std::runtime_error("no channel");
  }
  ~Scanner() {
    device->DeActivateChannel();
    device->Exit();
    device.reset();
    transport.reset();
  }
};

// One capture of count images; true when each arrived.
bool captureOnce(ORVA::IChannel* channel, int count) {
  if (channel->StartCapture(static_cast<uint16_t>(count), false) != ORVA::STATUS_OK) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    ok = channel->WaitForImage(kWaitMs, false) == ORVA::STATUS_OK;
    Img8Bit* image = nullptr;
    ImageContainer::ImageInfo info;
    if (ok) ok = channel->GetNextImage(&image, &info, false, true) >= 0 && image;
    if (ok) channel->ReleaseImage(false);
  }
  channel->StopCapture(true);
  return ok;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * double(v.size()))) - (p > 0));
  return v[at];
}

void BM_LoadedCapture(benchmark::State& state, const char* scene, int32_t mode, int count) {
  std::unique_ptr<Scanner> s;
  try {
    s = std::make_unique<Scanner>(scene);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (s->channel->SetCaptureMode(mode, true) != ORVA::STATUS_OK) {
    state.SkipWithError("SetCaptureMode");
    return;
  }
  device_io::ImageInfo geometry;
  s->transport->GetImageInfo(&geometry, 0);
  const double frameMs = geometry.FrameTime;
  const int ring = std::max(1, s->transport->GetBufferCount(0));

  int64_t captures = 0, succeeded = 0, missed = 0, ends = 0;
  std::vector<double> lateness;
  {
    BusyLoops load(envOr("ORVA_LOAD_THREADS", 2 * int(std::thread::hardware_concurrency())));
    Watchdog watchdog(scene, 120000);
    for (auto _ : state) {
      s->transport->Take();
      ++captures;
      watchdog.Start(captures, std::to_string(succeeded) + " of " + std::to_string(captures - 1) +
                                   " succeeded, " + std::to_string(missed) + " frame ends missed");
      if (captureOnce(s->channel, count)) ++succeeded;
      watchdog.Stop();
      const std::vector<TimedTransport::End> log = s->transport->Take();
      for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].result != 0) ++missed;
        // Between two frame ends seen: how much longer it took than the frames it brought.
        if (i == 0 || log[i - 1].result != 0) continue;
        const double gap = std::chrono::duration<double, std::milli>(log[i].at - log[i - 1].at).count();
        const int frames = log[i].result == 0 ? (log[i].last - log[i - 1].last + ring) % ring : 1;
        lateness.push_back(gap - frameMs * std::max(frames, 1));
        ++ends;
      }
    }
  }
  state.counters["captures"] = double(captures);
  state.counters["succeeded"] = double(succeeded);
  state.counters["missed_ends"] = double(missed);
  state.counters["frame_ends"] = double(ends);
  state.counters["frame_ms"] = frameMs;
  state.counters["late_median_ms"] = percentile(lateness, 0.5);
  state.counters["late_p99_ms"] = percentile(lateness, 0.99);
  state.counters["late_worst_ms"] =
      lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end());
}

}  // namespace

int main(int argc, char** argv) {
  const int n = std::max(1, envOr("ORVA_LOAD_CAPTURES", 8));
  // The roll takes its whole plan for one print; a flat capture takes two images.
  benchmark::RegisterBenchmark("halvik_rolled_capture_loaded", BM_LoadedCapture, "roll",
                               int32_t(ORVA::FINGER_ROLL_0500), 1)
      ->Iterations(n)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("halvik_flat_capture_loaded", BM_LoadedCapture, "finger",
                               int32_t(ORVA::FINGER_FLAT_0500), 2)
      ->Iterations(n)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
