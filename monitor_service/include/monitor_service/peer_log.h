#pragma once
// PeerLog: the event log's lines that what a peer does can cause. The log lives in the runtime
// folder and nothing trims it, so no user may write to it at will: a line of one kind and user is
// written the first time, then at most once an interval, carrying the count of such events since
// the line before ("...; 37 refused since the last such line"). A count is written once its
// interval has passed, whether more events come or not, and every count left is written at the
// stop, so that no event goes uncounted.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace monitor_service {

class PeerLog {
 public:
  PeerLog(std::function<void(const std::string&)> write, int intervalMs);
  // Stops, writing what is left.
  ~PeerLog();
  PeerLog(const PeerLog&) = delete;
  PeerLog& operator=(const PeerLog&) = delete;

  // Starts the thread that writes counts as their intervals end. False when it cannot be made:
  // a count then waits for the next event of its kind or for the stop.
  bool Start();
  // Ends that thread and writes every count not written yet. Start and Stop are called from one
  // thread; events may come from any, also during and after the stop.
  void Stop();

  // One event. `line` names the user where there is one and is the same for every event of its
  // kind and user: lines that differ are counted apart. `counted` names the events in the count.
  void Event(const std::string& line, const char* counted);

 private:
  using Clock = std::chrono::steady_clock;
  struct Unlogged {
    Clock::time_point lastLine;
    std::uint64_t count = 0;
    std::string counted;
  };
  // Under the lock: the line that accounts for u's events, and a new interval from its end.
  void WriteCount(const std::string& line, Unlogged& u);
  // Under the lock: writes the counts whose interval has ended and forgets kinds quiet for a whole
  // interval; when the next interval ends (max when nothing is pending).
  Clock::time_point WriteDue(Clock::time_point now);
  void WriterThread();

  const std::function<void(const std::string&)> write_;
  const std::chrono::milliseconds interval_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Unlogged> pending_;
  std::thread writer_;
};

}  // namespace monitor_service
