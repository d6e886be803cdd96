#pragma once
// A timing record of a step operation; when it goes away with measurements it writes one line
// at the timing level of the process-wide "ORVA_Channel" trace channel.
#include <cstdint>
#include <string>

class TraceChannel;

namespace ORVA {

// The process-wide trace channel "ORVA_Channel" (mask from "TTrace.ini", 0 by default).
TraceChannel& OrvaChannelTrace();

class TimeProfile {
 public:
  explicit TimeProfile(std::string name);
  ~TimeProfile();
  TimeProfile(const TimeProfile&) = delete;
  TimeProfile& operator=(const TimeProfile&) = delete;

  void Add(double milliseconds);

  const std::string& GetName() const { return name_; }
  int64_t GetCount() const { return count_; }
  double GetSumMs() const { return sumMs_; }
  double GetMinMs() const { return minMs_; }
  double GetMaxMs() const { return maxMs_; }
  // The report line, empty when nothing was measured.
  std::string Report() const;

 private:
  std::string name_;
  int64_t count_ = 0;
  double sumMs_ = 0.0;
  double minMs_ = 1.7976931348623157e308;
  double maxMs_ = 2.2250738585072014e-308;
};

}  // namespace ORVA
