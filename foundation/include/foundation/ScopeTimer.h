#pragma once
// Measures the wall time of a scope and writes "  <name>: <seconds>s" at level 128.
#include <cstdint>

class TraceChannel;

class ScopeTimer {
 public:
  // Without a channel, the record goes to a channel configured under category "ScopeTimer".
  // With an accumulator, the seconds are added to it.
  explicit ScopeTimer(const char* name, double* accumulator = nullptr, TraceChannel* channel = nullptr);
  ScopeTimer(const ScopeTimer&) = delete;
  ScopeTimer& operator=(const ScopeTimer&) = delete;
  ~ScopeTimer();

 private:
  int64_t startTicks_;
  const char* name_;
  double* accumulator_;
  TraceChannel* channel_;
};
