// Costs on the trace and lock paths: a named mutex round trip, a semaphore unit out of 3000, the
// window lookup a disconnected trace channel makes per record, and one record-sized mailslot write.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/mailslot.h"
#include "platform/named_mutex.h"
#include "platform/named_semaphore.h"
#include "platform/window_marker.h"

namespace {

void BM_NamedMutexWaitRelease(benchmark::State& state) {
  platform::NamedMutex m = platform::NamedMutex::Create("BenchMutex", false);
  for (auto _ : state) {
    m.Wait(platform::kInfinite);
    m.Release();
  }
}
BENCHMARK(BM_NamedMutexWaitRelease);

void BM_SemaphoreUnitOf3000(benchmark::State& state) {
  platform::NamedSemaphore s = platform::NamedSemaphore::Create("BenchC3Enable", 3000, 3000);
  // Half the units taken, so the search has held ranges to pass.
  for (int i = 0; i < 1500; ++i) s.Wait(0);
  for (auto _ : state) {
    s.Wait(0);
    s.Release(1);
  }
}
BENCHMARK(BM_SemaphoreUnitOf3000);

void BM_WindowLookup(benchmark::State& state) {
  platform::WindowMarker marker;
  if (state.range(0)) marker = platform::WindowMarker::Create("ZtqTraceWindow");
  for (auto _ : state) benchmark::DoNotOptimize(platform::FindWindowClass("ZtqTraceWindow"));
}
BENCHMARK(BM_WindowLookup)->Arg(0)->Arg(1);

void BM_MailslotRecordWrite(benchmark::State& state) {
  platform::MailslotServer server = platform::MailslotServer::Create("BenchSlot");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<uint8_t> msg;
    while (!stop) server.Read(&msg, 50);
  });
  platform::MailslotClient client = platform::MailslotClient::Open("\\\\.\\mailslot\\BenchSlot");
  std::vector<uint8_t> record(2 * (1024 + 80), 0x41);  // one full chunk with its prefix, UTF-16LE
  for (auto _ : state) client.Write(record.data(), record.size());
  stop = true;
  reader.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(record.size()));
}
BENCHMARK(BM_MailslotRecordWrite);

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "orva-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  setenv("ORVA_RUNTIME_DIR", dir.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
