#pragma once
// The kernel stand-in's manual clock, moved on while a call of the fuzzing thread waits longer
// than a moment: a request the device never answers, or a query that waits for outstanding
// requests, ends by its time-out rather than holding the input for good.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "devhost/host.h"

namespace fuzz_io {

class Ticker {
 public:
  explicit Ticker(devhost::Host& host) : host_(host), thread_([this] { run(); }) {}
  // Around each call that may wait on the clock.
  struct Call {
    explicit Call(Ticker& t) : ticker(t) { ticker.calls_.fetch_add(1); }
    ~Call() { ticker.calls_.fetch_add(1); }
    Ticker& ticker;
  };

 private:
  void run() {
    uint64_t seen = 0;
    int still = 0;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const uint64_t now = calls_.load();
      // An odd count: inside a call.
      still = (now == seen && (now & 1)) ? still + 1 : 0;
      seen = now;
      if (still >= 5) host_.AdvanceClock(1000);
    }
  }
  devhost::Host& host_;
  std::atomic<uint64_t> calls_{0};
  std::thread thread_;
};

}  // namespace fuzz_io
