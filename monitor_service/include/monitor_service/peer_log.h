#pragma once
// PeerLog: the event log's lines that what a peer does can cause. The log lives in the runtime
// folder and nothing trims it, so no user may write to it at will: a line of one kind and user is
// written the first time, then at most once an interval, carrying the count of such events since
// the line before ("...; 37 refused since the last such line").
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace monitor_service {

class PeerLog {
 public:
  PeerLog(std::function<void(const std::string&)> write, int intervalMs);

  // One event. `line` names the user where there is one and is the same for every event of its
  // kind and user: lines that differ are counted apart. `counted` names the events in the count.
  void Event(const std::string& line, const char* counted);

 private:
  struct Unlogged {
    std::chrono::steady_clock::time_point lastLine;
    std::uint64_t count = 0;
  };
  const std::function<void(const std::string&)> write_;
  const std::chrono::milliseconds interval_;
  std::mutex lock_;
  std::map<std::string, Unlogged> pending_;
};

}  // namespace monitor_service
