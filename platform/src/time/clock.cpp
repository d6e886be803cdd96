/*
 * Offers Windows-style time queries on top of the POSIX clocks: the monotonic one for counters and
 * ticks, the real-time one for the date and time.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {

bool QueryPerformanceCounter(int64_t* ticks) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // One tick is a nanosecond, which QueryPerformanceFrequency has to match.
  if (ticks) *ticks = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return true;
}

bool QueryPerformanceFrequency(int64_t* ticksPerSecond) {
  if (ticksPerSecond) *ticksPerSecond = 1000000000LL;
  return true;
}

int64_t GetSystemTimeAsFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Counts in units of 100 ns, so a second is 10,000,000 of them.
  return kFileTimeUnixEpoch + static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
}

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction still gives correct shorter
  // intervals.
  return static_cast<uint32_t>(ms);
}

LocalTime GetLocalTime() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm parts{};
  localtime_r(&secs, &parts);
  LocalTime t;
  // tm counts years from 1900 and months from 0.
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.microsecond = static_cast<int>(tv.tv_usec);
  return t;
}

}  // namespace platform
