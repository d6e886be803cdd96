// The firmware command round trip over the real chain: the USB transport in this process, a real
// orva-devhost process with a simulated scanner behind the driver. One command is four exchanges
// with the driver (status, command, status, answer). Beside it, one vendor request alone and a
// raw sequenced-packet ping-pong between two processes with messages of the same sizes, so that
// the cost of the stack above the socket shows. Every figure is per round trip, in microseconds:
// the median and the 99th percentile of 2,000 of them.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devhost_chain.h"
#include "device_io/Device_Usb.h"
#include "device_io/OrvusbProtocol.h"
#include "platform/devhost_wire.h"
#include "platform/device_interface.h"

namespace {

constexpr int kRoundTrips = 2000;
constexpr int kExchangesPerCommand = 4;
constexpr int kWarmUp = 200;
const char kSerial[] = "BENCH1";

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Spread {
  double median = 0;
  double p99 = 0;
};

Spread spreadOf(std::vector<double> samples) {
  Spread s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  s.median = samples[samples.size() / 2];
  s.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return s;
}

// The status read of a command as it crosses the socket: the request and its completion.
std::vector<uint8_t> statusRequestBytes() {
  device_io::ORVUSB_VENDOR_REQUEST block(device_io::VENDOR_REQ_COMMAND, 0, 0, device_io::kCommandStatusSize,
                                         device_io::VENDOR_IN);
  platform::devwire::Message m;
  m.type = platform::devwire::Type::kIoctl;
  m.id = 1;
  m.handle = 1;
  m.code = device_io::IOCTL_ORVUSB_VENDOR_REQUEST;
  m.arg1 = sizeof block.bytes;
  m.arg2 = device_io::kCommandStatusSize;
  m.data.assign(block.bytes, block.bytes + sizeof block.bytes);
  return platform::devwire::Encode(m);
}

std::vector<uint8_t> statusCompletionBytes() {
  platform::devwire::Message m;
  m.type = platform::devwire::Type::kComplete;
  m.id = 1;
  m.flags = 1;
  m.value = device_io::kCommandStatusSize;
  m.data.assign(device_io::kCommandStatusSize, 0);
  return platform::devwire::Encode(m);
}

// A second process that answers every message on a sequenced-packet socket pair.
class PingPong {
 public:
  PingPong() : request_(statusRequestBytes()), reply_(statusCompletionBytes()), in_(64 * 1024) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("socketpair failed");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      ::close(fds[0]);
      for (;;) {
        ssize_t n = ::recv(fds[1], in_.data(), in_.size(), 0);
        if (n <= 0) ::_exit(0);
        if (::send(fds[1], reply_.data(), reply_.size(), MSG_NOSIGNAL) != ssize_t(reply_.size())) ::_exit(1);
      }
    }
    ::close(fds[1]);
    fd_ = fds[0];
    for (int i = 0; i < kWarmUp; ++i)
      if (!RoundTrip()) throw std::runtime_error("ping-pong failed");
  }
  ~PingPong() {
    ::close(fd_);
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  bool RoundTrip() {
    if (::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) != ssize_t(request_.size())) return false;
    return ::recv(fd_, in_.data(), in_.size(), 0) == ssize_t(reply_.size());
  }

 private:
  std::vector<uint8_t> request_, reply_, in_;
  pid_t child_ = -1;
  int fd_ = -1;
};

struct Chain {
  bench_devhost::DevhostChain devhost;
  device_io::Device_Usb transport{bench_devhost::DevhostChain::UsbPath(kSerial)};
  std::unique_ptr<platform::DeviceFile> file;

  Chain() {
    devhost.Plug("HALVIK_12", kSerial);
    if (transport.Init() != 0) throw std::runtime_error("the transport did not open");
    if (platform::DeviceFile::Open(transport.GetPath(), platform::kDeviceRead, &file) != 0)
      throw std::runtime_error("open failed");
    // The first exchanges of fresh threads and buffers are left out of the measure.
    char answer[1024];
    for (int i = 0; i < kWarmUp; ++i)
      if (transport.ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, answer) != 0)
        throw std::runtime_error("the warm-up command failed");
  }
  ~Chain() {
    file.reset();
    transport.Exit();
  }
};

Chain& chain() {
  static Chain c;
  return c;
}

PingPong& pingPong() {
  static PingPong p;
  return p;
}

Spread pingPongSpread() {
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) {
    auto t0 = Clock::now();
    if (!pingPong().RoundTrip()) throw std::runtime_error("ping-pong failed");
    samples.push_back(micros(Clock::now() - t0));
  }
  return spreadOf(samples);
}

void report(benchmark::State& state, const std::vector<double>& samples, int exchanges) {
  Spread s = spreadOf(samples);
  // Taken right after, so that both see the same load on the machine.
  Spread raw = pingPongSpread();
  state.counters["median_us"] = s.median;
  state.counters["p99_us"] = s.p99;
  state.counters["pingpong_us"] = raw.median;
  state.counters["exchange_us"] = s.median / exchanges;
  state.counters["exchange_per_pingpong"] = raw.median > 0 ? s.median / exchanges / raw.median : 0;
}

// A firmware command with a text answer, as the device model sends it.
void BM_FirmwareCommand(benchmark::State& state) {
  Chain& c = chain();
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  char answer[1024];
  for (auto _ : state) {
    uint8_t status = 0;
    auto t0 = Clock::now();
    int result = c.transport.ExecuteCmd("sn", &status, device_io::ANSWER_TEXT, answer);
    samples.push_back(micros(Clock::now() - t0));
    if (result != 0 || std::strcmp(answer, kSerial) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  }
  report(state, samples, kExchangesPerCommand);
}
BENCHMARK(BM_FirmwareCommand)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One vendor request (the command status read) through the platform layer.
void BM_VendorRequest(benchmark::State& state) {
  Chain& c = chain();
  device_io::ORVUSB_VENDOR_REQUEST block(device_io::VENDOR_REQ_COMMAND, 0, 0, device_io::kCommandStatusSize,
                                         device_io::VENDOR_IN);
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  uint8_t status[device_io::kCommandStatusSize];
  for (auto _ : state) {
    size_t bytes = 0;
    auto t0 = Clock::now();
    uint32_t e = c.file->Control(device_io::IOCTL_ORVUSB_VENDOR_REQUEST, block.bytes, sizeof block.bytes,
                                 status, sizeof status, &bytes);
    samples.push_back(micros(Clock::now() - t0));
    if (e != 0 || bytes != sizeof status) {
      state.SkipWithError("the status read failed");
      break;
    }
  }
  report(state, samples, 1);
}
BENCHMARK(BM_VendorRequest)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: one message each way between two processes, nothing above the socket.
void BM_RawSeqpacketPingPong(benchmark::State& state) {
  PingPong& p = pingPong();
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = p.RoundTrip();
    samples.push_back(micros(Clock::now() - t0));
    if (!ok) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  Spread s = spreadOf(samples);
  state.counters["median_us"] = s.median;
  state.counters["p99_us"] = s.p99;
}
BENCHMARK(BM_RawSeqpacketPingPong)->Iterations(kRoundTrips)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
