/*
 * Measures the time between construction and destruction with the performance counter, prints it
 * and adds it to an optional total. Without a channel, a named timer sets up a temporary one;
 * without either it prints nothing.
 */
#include "foundation/ScopeTimer.h"

#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"
#include "platform/clock.h"

namespace {
int64_t Now() {
  int64_t ticks = 0;
  platform::QueryPerformanceCounter(&ticks);
  return ticks;
}
}  // namespace

ScopeTimer::ScopeTimer(const char* name, double* accumulator, TraceChannel* channel)
    : startTicks_(Now()), name_(name), accumulator_(accumulator), channel_(channel) {}

ScopeTimer::~ScopeTimer() {
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(&frequency);
  // Computed before any printing, so trace output is not timed. A frequency of 0 gives 0 seconds
  // instead of a division by zero.
  const double seconds =
      frequency > 0 ? static_cast<double>(Now() - startTicks_) / static_cast<double>(frequency) : 0.0;
  if (channel_) {
    channel_->Print(TRACE_TIMING, "  %s: %fs\n", name_ ? name_ : "", seconds);
  } else if (name_) {
    TraceChannel channel;
    CInitTTrace::ConfigureChannel(channel, "ScopeTimer", "ScopeTimer", "", 0);
    channel.Print(TRACE_TIMING, "  %s: %fs\n", name_, seconds);
  }
  if (accumulator_) *accumulator_ += seconds;
}
