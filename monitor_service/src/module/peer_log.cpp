#include "monitor_service/peer_log.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace monitor_service {

PeerLog::PeerLog(std::function<void(const std::string&)> write, int intervalMs)
    : write_(std::move(write)), interval_(intervalMs) {}

PeerLog::~PeerLog() {
  Stop();
}

bool PeerLog::Start() {
  if (writer_.joinable()) return true;
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = false;
  }
  try {
    writer_ = std::thread(&PeerLog::WriterThread, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void PeerLog::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  std::lock_guard<std::mutex> g(lock_);
  for (auto& [line, u] : pending_)
    if (u.count > 0) WriteCount(line, u);
}

void PeerLog::Event(const std::string& line, const char* counted) {
  // Held while the line is written, so that lines of one kind keep the order of their counts.
  std::lock_guard<std::mutex> g(lock_);
  const auto now = Clock::now();
  const bool wasEmpty = pending_.empty();
  const auto found = pending_.find(line);
  Unlogged& u = found == pending_.end() ? pending_[line] : found->second;
  ++u.count;
  if (found != pending_.end() && now - u.lastLine < interval_) return;
  u.counted = counted;
  WriteCount(line, u);
  // Every other kind's interval ends before this one's: the writer waits on no deadline only
  // while nothing is pending.
  if (wasEmpty) changed_.notify_all();
}

void PeerLog::WriteCount(const std::string& line, Unlogged& u) {
  write_(u.count > 1 ? line + "; " + std::to_string(u.count) + " " + u.counted + " since the last such line"
                     : line);
  // From the end of the write, however long it took: lines keep a whole interval apart.
  u.lastLine = Clock::now();
  u.count = 0;
}

PeerLog::Clock::time_point PeerLog::WriteDue(Clock::time_point now) {
  auto next = Clock::time_point::max();
  for (auto it = pending_.begin(); it != pending_.end();) {
    Unlogged& u = it->second;
    if (now - u.lastLine >= interval_) {
      if (u.count == 0) {
        it = pending_.erase(it);  // its next event is a first line again
        continue;
      }
      WriteCount(it->first, u);
    }
    next = std::min(next, u.lastLine + interval_);
    ++it;
  }
  return next;
}

void PeerLog::WriterThread() {
  std::unique_lock<std::mutex> g(lock_);
  while (!stopping_) {
    const auto next = WriteDue(Clock::now());
    if (next == Clock::time_point::max())
      changed_.wait(g, [&] { return stopping_ || !pending_.empty(); });
    else
      changed_.wait_until(g, next, [&] { return stopping_; });
  }
}

}  // namespace monitor_service
