// Plavex's resident memory under a long, steady load: a server of its own user on loopback
// (with its own display and tray host) and clients that each open a new connection, send their
// requests, read every reply and close, over and over. Two loads: a hit test on a page with no
// template, and a template loaded, hit and rendered. Every sample (time, resident MB, requests
// answered, the machine's load) is printed as it is taken; the counters give the first and last
// sample and the growth per request after the first two minutes, when the server is warm.
//   ORVA_SOAK_SECONDS  length of each load (default 600)
//   ORVA_SOAK_CLIENTS  clients at once (default 3)
//   ORVA_SOAK_SAMPLE_S seconds between samples (default 30)
#include <benchmark/benchmark.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RequestWriter.h"
#include "TcpClient.h"
#include "plavex_fixture.h"

using namespace plavex_client;
using namespace plavex_e2e;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmSeconds = 120;
constexpr int kWidth = 64, kHeight = 64;
const std::string kNoPageHitReply = "1hitTest() failed: The page is not available. (no URL set)";

int envOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

double loadAverage() {
  double one = -1;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

// One connection's requests; false when a reply was not the one expected.
using Exchange = bool (*)(TcpClient&, const std::string& templateUrl);

bool hitTestWithoutTemplate(TcpClient& client, const std::string&) {
  return client.send(hitTestRequest(kWidth, kHeight, 10, 10, {})) &&
         client.read(kNoPageHitReply.size()) == kNoPageHitReply;
}

bool templateHitAndRender(TcpClient& client, const std::string& url) {
  if (!client.send(loadTemplateRequest(url, {}, 5000)) || client.read(1) != "0") return false;
  const std::string hit = "0target";
  if (!client.send(hitTestRequest(kWidth, kHeight, 10, 10, {})) || client.read(hit.size()) != hit)
    return false;
  if (!client.send(renderRequest(kWidth, kHeight, {}))) return false;
  const std::string image = client.readRenderReply(kWidth, kHeight);
  return image.size() == renderReplySize(kWidth, kHeight) && image[0] == '0';
}

void Soak(benchmark::State& state, Exchange exchange) {
  const int seconds = envOr("ORVA_SOAK_SECONDS", 600);
  const int clients = envOr("ORVA_SOAK_CLIENTS", 3);
  const int sampleSeconds = envOr("ORVA_SOAK_SAMPLE_S", 30);
  const std::string url = writeTemplate(
      "soak.html",
      "<html><head><style>#target{position:absolute;left:0;top:0;width:100%;height:100%;"
      "background:#204060}</style><script>var n=0;function f(){n++;}</script></head>"
      "<body onload='f()'><div id='target'>soak</div><p>the rest of the page</p></body></html>");
  for (auto _ : state) {
    OwnServer own({});
    if (!own.ready()) {
      state.SkipWithError(("the server did not start: " + own.server->log()).c_str());
      break;
    }
    const pid_t pid = own.server->process().pid();
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
      threads.emplace_back([&] {
        while (!stop) {
          TcpClient client;
          const bool ok = client.connect("127.0.0.1", own.port) && exchange(client, url);
          ++(ok ? answered : failed);
        }
      });
    const auto start = Clock::now();
    long firstKb = residentKb(pid), warmKb = -1, lastKb = firstKb;
    long warmAnswered = 0;
    std::printf("%6s %10s %10s %6s\n", "s", "RSS MB", "answered", "load");
    std::printf("%6d %10.1f %10ld %6.1f\n", 0, firstKb / 1024.0, 0L, loadAverage());
    for (int at = sampleSeconds; at <= seconds && own.server->process().running(); at += sampleSeconds) {
      std::this_thread::sleep_until(start + std::chrono::seconds(at));
      lastKb = residentKb(pid);
      const long done = answered;
      if (warmKb < 0 && at >= kWarmSeconds) warmKb = lastKb, warmAnswered = done;
      std::printf("%6d %10.1f %10ld %6.1f\n", at, lastKb / 1024.0, done, loadAverage());
      std::fflush(stdout);
    }
    stop = true;
    for (auto& t : threads) t.join();
    const long late = answered - warmAnswered;
    state.counters["rss_first_MB"] = firstKb / 1024.0;
    state.counters["rss_last_MB"] = lastKb / 1024.0;
    state.counters["answered"] = double(answered);
    state.counters["failed"] = double(failed);
    state.counters["late_B_per_request"] = warmKb >= 0 && late > 0 ? (lastKb - warmKb) * 1024.0 / late : 0;
    const int code = own.server->stop(SIGTERM);
    if (code != 0) state.SkipWithError(("the server ended with " + std::to_string(code)).c_str());
  }
}

}  // namespace

BENCHMARK_CAPTURE(Soak, HitTestsWithoutTemplate, hitTestWithoutTemplate)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Soak, TemplateLoadHitAndRender, templateHitAndRender)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
