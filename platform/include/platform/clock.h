#pragma once
// Clocks: the high-resolution performance counter, the system time as a file time, the
// millisecond tick count and the local calendar time.
#include <cstdint>

namespace platform {

// Monotonic ticks; true (the counter is always present here).
bool QueryPerformanceCounter(int64_t* ticks);
// Ticks per second of that counter.
bool QueryPerformanceFrequency(int64_t* ticksPerSecond);

// Current UTC time in 100-ns units since 1601-01-01.
int64_t GetSystemTimeAsFileTime();
// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t GetTickCount();

struct LocalTime {
  int year = 0;    // four digits
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
  int microsecond = 0;
};

// The current local time.
LocalTime GetLocalTime();

}  // namespace platform
