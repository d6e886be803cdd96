/*
 * Answers processor questions from platform values that are read once and shared by the whole
 * process. QueryCPUInfo() fills the single Description under its lock and sets read last; field()
 * copies one member out under that lock, running the query first when told to. The feature checks
 * and GetTicksPerSecond() bypass the Description and ask the platform directly.
 */
#include "foundation/CPUInfo.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <sstream>

#include "platform/clock.h"
#include "platform/processor.h"

namespace {

// Longest text value taken (the rest of a 260-character buffer is its terminator).
constexpr size_t kMaxText = 259;

struct Description {
  std::mutex lock;  // concurrent first queries write the same values, but not at the same time
  std::string name;
  std::string vendor;
  uint16_t family = 0;
  uint16_t model = 0;
  uint16_t stepping = 0;
  uint32_t mhz = 0;
  std::atomic<bool> read{false};
};

Description& description() {
  static Description d;
  return d;
}

bool readText(const char* valueName, std::string* out) {
  std::string v;
  // On failure or overlong text, *out keeps its old value.
  if (!platform::GetProcessorValue(valueName, &v) || v.size() > kMaxText) return false;
  *out = v;
  return true;
}

// "<arch> Family 6 Model 158 Stepping 10": the number after each word; 0 where it is missing.
void parseIdentifier(const std::string& id, Description& d) {
  std::istringstream words(id);
  std::string w;
  uint16_t* target = nullptr;
  // A word taken as a number is also tested as a label, so "Family Model 5" gives family 0 and
  // model 5. stoul stops at the first non-digit; text without a leading number, or a number above
  // 65535, gives 0.
  while (words >> w) {
    if (target) {
      unsigned long v = 0;
      try {
        v = std::stoul(w);
      } catch (...) {
        v = 0;
      }
      *target = static_cast<uint16_t>(v > 0xFFFF ? 0 : v);
      target = nullptr;
    }
    if (w == "Family") target = &d.family;
    if (w == "Model") target = &d.model;
    if (w == "Stepping") target = &d.stepping;
  }
}

// One value of the description, after a query when asked for.
template <class T>
T field(CPUInfo& info, T Description::*member, bool query) {
  // The query must come before the guard: it may take the same non-recursive lock, and calling it
  // with the lock held would deadlock.
  if (query) info.QueryCPUInfo();
  Description& d = description();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.*member;
}

}  // namespace

bool CPUInfo::QueryCPUInfo() {
  Description& d = description();
  if (d.read) return true;
  std::lock_guard<std::mutex> guard(d.lock);
  // Checked again because another thread may have finished the query while this one waited for the
  // lock.
  if (d.read) return true;
  try {
    std::string identifier;
    if (!readText(platform::kProcessorNameValue, &d.name)) return false;
    if (!readText(platform::kProcessorVendorValue, &d.vendor)) return false;
    if (!readText(platform::kProcessorIdentifierValue, &identifier)) return false;
    d.family = d.model = d.stepping = 0;
    parseIdentifier(identifier, d);
    uint32_t mhz = 0;
    // The clock rate is optional: without it the query still succeeds and mhz stays 0.
    if (platform::GetProcessorMHz(&mhz)) d.mhz = mhz;
  } catch (const std::exception&) {
    return false;  // not read; a later call tries again
  }
  d.read = true;
  return true;
}

uint32_t CPUInfo::GetTicksPerSecond() {
  int64_t frequency = 0, start = 0, now = 0;
  platform::QueryPerformanceFrequency(&frequency);
  uint32_t ticks = platform::GetTickCount();
  platform::QueryPerformanceCounter(&start);
  // Spins for about one second, since frequency is the performance counter's counts per second;
  // the result is the increase of the tick count over that time.
  do {
    platform::QueryPerformanceCounter(&now);
  } while (now - start < frequency);
  return platform::GetTickCount() - ticks;
}

std::string CPUInfo::GetProcessorName() {
  return field(*this, &Description::name, true);
}
std::string CPUInfo::GetVendor() {
  return field(*this, &Description::vendor, true);
}
uint16_t CPUInfo::GetFamily() {
  return field(*this, &Description::family, true);
}
uint16_t CPUInfo::GetModel() {
  return field(*this, &Description::model, false);
}
uint16_t CPUInfo::GetStepping() {
  return field(*this, &Description::stepping, true);
}

bool CPUInfo::HasMMX() {
  return platform::IsProcessorFeaturePresent(platform::kFeatureMMX);
}
bool CPUInfo::HasSSE() {
  return platform::IsProcessorFeaturePresent(platform::kFeatureSSE);
}
bool CPUInfo::HasSSE2() {
  return platform::IsProcessorFeaturePresent(platform::kFeatureSSE2);
}
bool CPUInfo::Has3DNow() {
  return platform::IsProcessorFeaturePresent(platform::kFeature3DNow);
}
bool CPUInfo::HasSSE3() {
  return platform::IsProcessorFeaturePresent(platform::kFeatureSSE3);
}

bool CPUInfo::CopyProcessorName(std::string* name) {
  Description& d = description();
  std::lock_guard<std::mutex> guard(d.lock);
  if (name) *name = d.name;
  // No query is made here, so false can come with an empty name or with one left by a query that
  // failed later on.
  return d.read;
}

uint32_t CPUInfo::GetMHz() {
  return field(*this, &Description::mhz, true);
}
