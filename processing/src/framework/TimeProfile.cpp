/*
 * Collects durations in milliseconds and, when the profile object is destroyed, prints one summary
 * line to a trace channel shared by the whole process. A profile that received no samples prints
 * nothing.
 */
#include "processing/TimeProfile.h"

#include <cstdio>

#include "foundation/CInitTTrace.h"
#include "foundation/TraceChannel.h"

namespace ORVA {

TraceChannel& OrvaChannelTrace() {
  static TraceChannel* channel = [] {
    auto* made = new TraceChannel();  // lives as long as the process: profiles report from destructors
    CInitTTrace::ConfigureChannel(*made, "ORVA_Channel", "ORVA_Channel", "", 0);
    return made;
  }();
  return *channel;
}

TimeProfile::TimeProfile(std::string name) : name_(std::move(name)) {}

TimeProfile::~TimeProfile() {
  // The report goes through "%s" so that a percent sign in the name is not taken as a format.
  if (count_ > 0) OrvaChannelTrace().Print(TRACE_TIMING, "%s", Report().c_str());
}

void TimeProfile::Add(double milliseconds) {
  ++count_;
  sumMs_ += milliseconds;
  if (milliseconds < minMs_) minMs_ = milliseconds;
  if (milliseconds > maxMs_) maxMs_ = milliseconds;
}

// Durations 10, 20 and 60 give count=3, avg=30.0ms. The early return for no samples also avoids
// dividing by zero.
std::string TimeProfile::Report() const {
  if (count_ <= 0) return std::string();
  char line[512];
  std::snprintf(line, sizeof line, "'%s' time profile: count=%d, avg=%.1fms, min=%.1fms, max=%.1fms\n",
                name_.c_str(), static_cast<int>(count_), sumMs_ / static_cast<double>(count_), minMs_,
                maxMs_);
  return line;
}

}  // namespace ORVA
